#pragma once

// How both helper programs show an SSH key: its type and its SHA-256
// fingerprint, as "ssh-ed25519 SHA256:<base64>".

#include <string>

#include <libssh/libssh.h>

namespace ks::tools {

std::string KeyFingerprintText(ssh_key key);

}  // namespace ks::tools
