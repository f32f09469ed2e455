#pragma once

// Reads PEM (PKCS#1 RSA, SEC1 EC) and PKCS#8 private keys, plain or
// password protected, through GnuTLS, and turns them into the wire fields
// of OpenSSH's container. RSA, ECDSA (P-256, P-384, P-521) and Ed25519.

#include <optional>
#include <string>

#include "ksputtygen/openssh_key.h"

namespace ks::keygen {

std::optional<KeyMaterial> ReadPemKey(const std::string& text, const std::string& password, std::string& error);

}  // namespace ks::keygen
