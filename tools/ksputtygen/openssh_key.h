#pragma once

// OpenSSH's private-key container "openssh-key-v1" (unencrypted), read and
// written here; the layout is the one OpenSSH documents in PROTOCOL.key.

#include <optional>
#include <string>

namespace ks::keygen {

inline constexpr char kOpenSshMagic[] = "openssh-key-v1";   // with its NUL: 15 bytes

// One key in the wire forms the container stores.
struct KeyMaterial
{
    std::string type;            // "ssh-rsa", "ecdsa-sha2-nistp256", "ssh-ed25519", ...
    std::string publicBlob;      // the public key blob
    std::string privateFields;   // the private fields that follow the type name
    std::string comment;
};

// The key of an unencrypted container; nullopt with a reason otherwise.
std::optional<KeyMaterial> ReadOpenSshKey(const std::string& text, std::string& error);

// The armoured file text of an unencrypted container with the one key.
std::string WriteOpenSshKey(const KeyMaterial& key);

}  // namespace ks::keygen
