#include "ksputtygen/key_file_format.h"

#include "platform/base64.h"
#include "ksputtygen/openssh_key.h"
#include "ksputtygen/ssh_wire.h"

namespace ks::keygen {
namespace {

constexpr const char* kOpenSshBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr const char* kOpenSshEnd = "-----END OPENSSH PRIVATE KEY-----";

bool Contains(const std::string& text, const char* what)
{
    return text.find(what) != std::string::npos;
}

}  // namespace

std::string OpenSshKeyBody(const std::string& text)
{
    size_t begin = text.find(kOpenSshBegin);
    size_t end = text.find(kOpenSshEnd);
    if (begin == std::string::npos || end == std::string::npos || end < begin) {
        return {};
    }
    begin += std::string(kOpenSshBegin).size();
    auto body = platform::Base64Decode(std::string_view(text).substr(begin, end - begin));
    return body ? *body : std::string();
}

KeyFileInfo InspectKeyFile(const std::string& text)
{
    KeyFileInfo info;
    if (Contains(text, kOpenSshBegin)) {
        std::string body = OpenSshKeyBody(text);
        std::string_view magic(kOpenSshMagic, sizeof kOpenSshMagic);
        if (body.compare(0, magic.size(), magic) != 0) {
            return info;
        }
        WireReader reader(std::string_view(body).substr(magic.size()));
        auto cipher = reader.String();
        if (!cipher) {
            return info;
        }
        info.kind = KeyFileKind::OpenSsh;
        info.encrypted = *cipher != "none";
    } else if (Contains(text, "-----BEGIN RSA PRIVATE KEY-----") || Contains(text, "-----BEGIN EC PRIVATE KEY-----") ||
               Contains(text, "-----BEGIN DSA PRIVATE KEY-----")) {
        info.kind = KeyFileKind::Pem;
        info.encrypted = Contains(text, "Proc-Type: 4,ENCRYPTED");
    } else if (Contains(text, "-----BEGIN PRIVATE KEY-----")) {
        info.kind = KeyFileKind::Pkcs8;
    } else if (Contains(text, "-----BEGIN ENCRYPTED PRIVATE KEY-----")) {
        info.kind = KeyFileKind::Pkcs8;
        info.encrypted = true;
    }
    return info;
}

}  // namespace ks::keygen
