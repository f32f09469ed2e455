#include "ksputtygen/openssh_key.h"

#include <cstdint>
#include <vector>

#include <sys/random.h>

#include "platform/base64.h"
#include "ksputtygen/key_file_format.h"
#include "ksputtygen/ssh_wire.h"

namespace ks::keygen {
namespace {

// How many wire strings (mpints count as strings) follow the type name in
// the private part of each key type.
int PrivateFieldCount(std::string_view type)
{
    if (type == "ssh-rsa") {
        return 6;   // n, e, d, iqmp, p, q
    }
    if (type.substr(0, 11) == "ecdsa-sha2-") {
        return 3;   // curve, public point, private scalar
    }
    if (type == "ssh-ed25519") {
        return 2;   // public key, private key with public key
    }
    return -1;
}

uint32_t RandomCheck()
{
    uint32_t value = 0;
    if (getrandom(&value, sizeof value, 0) != sizeof value) {
        value = 0x4b657374;
    }
    return value;
}

}  // namespace

std::optional<KeyMaterial> ReadOpenSshKey(const std::string& text, std::string& error)
{
    std::string body = OpenSshKeyBody(text);
    std::string_view magic(kOpenSshMagic, sizeof kOpenSshMagic);
    if (body.compare(0, magic.size(), magic) != 0) {
        error = "Not an OpenSSH private key";
        return std::nullopt;
    }
    WireReader reader(std::string_view(body).substr(magic.size()));
    auto cipher = reader.String();
    auto kdf = reader.String();
    auto kdfOptions = reader.String();
    auto count = reader.Uint32();
    if (!cipher || !kdf || !kdfOptions || !count) {
        error = "Damaged key file";
        return std::nullopt;
    }
    if (*cipher != "none") {
        error = "The key is password protected";
        return std::nullopt;
    }
    if (*count != 1) {
        error = "Key files with more than one key are not supported";
        return std::nullopt;
    }
    auto publicBlob = reader.String();
    auto privateSection = reader.String();
    if (!publicBlob || !privateSection) {
        error = "Damaged key file";
        return std::nullopt;
    }
    WireReader priv(*privateSection);
    auto check1 = priv.Uint32();
    auto check2 = priv.Uint32();
    auto type = priv.String();
    if (!check1 || !check2 || *check1 != *check2 || !type) {
        error = "Damaged key file";
        return std::nullopt;
    }
    int fields = PrivateFieldCount(*type);
    if (fields < 0) {
        error = "Unsupported key type " + std::string(*type);
        return std::nullopt;
    }
    size_t fieldsStart = priv.Position(*privateSection);
    for (int i = 0; i < fields; ++i) {
        if (!priv.String()) {
            error = "Damaged key file";
            return std::nullopt;
        }
    }
    size_t fieldsEnd = priv.Position(*privateSection);
    auto comment = priv.String();
    if (!comment) {
        error = "Damaged key file";
        return std::nullopt;
    }
    KeyMaterial key;
    key.type = std::string(*type);
    key.publicBlob = std::string(*publicBlob);
    key.privateFields = std::string(privateSection->substr(fieldsStart, fieldsEnd - fieldsStart));
    key.comment = std::string(*comment);
    return key;
}

std::string WriteOpenSshKey(const KeyMaterial& key)
{
    WireWriter priv;
    uint32_t check = RandomCheck();
    priv.Uint32(check);
    priv.Uint32(check);
    priv.String(key.type);
    priv.Raw(key.privateFields);
    priv.String(key.comment);
    // Pad to the cipher block size ("none": 8) with 1, 2, 3, ...
    for (char pad = 1; priv.Bytes().size() % 8 != 0; ++pad) {
        priv.Raw(std::string(1, pad));
    }

    WireWriter body;
    body.Raw(std::string_view(kOpenSshMagic, sizeof kOpenSshMagic));
    body.String("none");
    body.String("none");
    body.String("");
    body.Uint32(1);
    body.String(key.publicBlob);
    body.String(priv.Bytes());

    std::string encoded = platform::Base64Encode(body.Bytes());
    std::string text = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    for (size_t i = 0; i < encoded.size(); i += 70) {
        text += encoded.substr(i, 70) + "\n";
    }
    text += "-----END OPENSSH PRIVATE KEY-----\n";
    return text;
}

}  // namespace ks::keygen
