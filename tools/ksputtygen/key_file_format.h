#pragma once

// What kind of private key a file holds, told from its text alone (no
// password needed): OpenSSH's own format, which needs no conversion, or PEM
// (PKCS#1, SEC1) and PKCS#8, which do; and whether it is password protected.

#include <string>

namespace ks::keygen {

enum class KeyFileKind { NotAKey, OpenSsh, Pem, Pkcs8 };

struct KeyFileInfo
{
    KeyFileKind kind = KeyFileKind::NotAKey;
    bool encrypted = false;
};

KeyFileInfo InspectKeyFile(const std::string& text);

// The bytes between the armour lines of an OpenSSH key, base64-decoded;
// empty when the text holds none.
std::string OpenSshKeyBody(const std::string& text);

}  // namespace ks::keygen
