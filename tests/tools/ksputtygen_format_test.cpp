// Key-file formats: telling them apart without a password, and OpenSSH's
// container written and read back.

#include <gtest/gtest.h>

#include "platform/base64.h"
#include "ksputtygen/key_file_format.h"
#include "ksputtygen/openssh_key.h"
#include "ksputtygen/ssh_wire.h"

namespace ks::keygen {
namespace {

std::string OpenSshText(const std::string& cipher)
{
    WireWriter body;
    body.Raw(std::string_view(kOpenSshMagic, sizeof kOpenSshMagic));
    body.String(cipher);
    body.String(cipher == "none" ? "none" : "bcrypt");
    body.String("");
    body.Uint32(1);
    return "-----BEGIN OPENSSH PRIVATE KEY-----\n" + platform::Base64Encode(body.Bytes()) +
           "\n-----END OPENSSH PRIVATE KEY-----\n";
}

TEST(KeyFileFormat, KindAndProtectionFromTheTextAlone)
{
    struct Case
    {
        std::string text;
        KeyFileKind kind;
        bool encrypted;
    };
    const Case cases[] = {
        {OpenSshText("none"), KeyFileKind::OpenSsh, false},
        {OpenSshText("aes256-ctr"), KeyFileKind::OpenSsh, true},
        {"-----BEGIN RSA PRIVATE KEY-----\nMIIB\n-----END RSA PRIVATE KEY-----\n", KeyFileKind::Pem, false},
        {"-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\nMIIB\n"
         "-----END RSA PRIVATE KEY-----\n",
         KeyFileKind::Pem, true},
        {"-----BEGIN EC PRIVATE KEY-----\nMHc\n-----END EC PRIVATE KEY-----\n", KeyFileKind::Pem, false},
        {"-----BEGIN PRIVATE KEY-----\nMC4\n-----END PRIVATE KEY-----\n", KeyFileKind::Pkcs8, false},
        {"-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIG\n-----END ENCRYPTED PRIVATE KEY-----\n", KeyFileKind::Pkcs8, true},
        {"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI comment\n", KeyFileKind::NotAKey, false},
        {"-----BEGIN OPENSSH PRIVATE KEY-----\nbm90IGEga2V5\n-----END OPENSSH PRIVATE KEY-----\n",
         KeyFileKind::NotAKey, false},
        {"", KeyFileKind::NotAKey, false},
    };
    for (const auto& c : cases) {
        KeyFileInfo info = InspectKeyFile(c.text);
        EXPECT_EQ(info.kind, c.kind) << c.text;
        EXPECT_EQ(info.encrypted, c.encrypted) << c.text;
    }
}

TEST(OpenSshKey, WrittenContainerReadsBack)
{
    KeyMaterial key;
    key.type = "ssh-ed25519";
    WireWriter pub;
    pub.String("ssh-ed25519");
    pub.String(std::string(32, '\x11'));
    key.publicBlob = pub.Bytes();
    WireWriter priv;
    priv.String(std::string(32, '\x11'));
    priv.String(std::string(64, '\x22'));
    key.privateFields = priv.Bytes();
    key.comment = "me@host";

    std::string text = WriteOpenSshKey(key);
    EXPECT_EQ(text.rfind("-----BEGIN OPENSSH PRIVATE KEY-----\n", 0), 0u);
    for (size_t start = text.find('\n') + 1, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        EXPECT_LE(end - start, 70u);
    }
    KeyFileInfo info = InspectKeyFile(text);
    EXPECT_EQ(info.kind, KeyFileKind::OpenSsh);
    EXPECT_FALSE(info.encrypted);

    std::string error;
    auto back = ReadOpenSshKey(text, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->type, key.type);
    EXPECT_EQ(back->publicBlob, key.publicBlob);
    EXPECT_EQ(back->privateFields, key.privateFields);
    EXPECT_EQ(back->comment, key.comment);
}

TEST(OpenSshKey, ProtectedOrDamagedContainersAreRefused)
{
    std::string error;
    EXPECT_FALSE(ReadOpenSshKey(OpenSshText("aes256-ctr"), error));
    EXPECT_EQ(error, "The key is password protected");
    EXPECT_FALSE(ReadOpenSshKey(OpenSshText("none"), error));   // no key after the count
}

TEST(SshWire, MpintsAreMinimalAndPositive)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {std::string("\x00\x00\x01", 3), std::string("\x00\x00\x00\x01\x01", 5)},
        {"\x80", std::string("\x00\x00\x00\x02\x00\x80", 6)},
        {std::string("\x00", 1), std::string("\x00\x00\x00\x00", 4)},
        {"\x7f\xff", std::string("\x00\x00\x00\x02\x7f\xff", 6)},
    };
    for (const auto& c : cases) {
        WireWriter w;
        w.Mpint(c.in);
        EXPECT_EQ(w.Bytes(), c.out);
    }
}

}  // namespace
}  // namespace ks::keygen
