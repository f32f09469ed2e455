#include "common/key_text.h"

namespace ks::tools {

std::string KeyFingerprintText(ssh_key key)
{
    unsigned char* hash = nullptr;
    size_t length = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK) {
        return {};
    }
    char* fingerprint = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    ssh_clean_pubkey_hash(&hash);
    std::string text = ssh_key_type_to_char(ssh_key_type(key));
    if (fingerprint) {
        text += ' ';
        text += fingerprint;
        ssh_string_free_char(fingerprint);
    }
    return text;
}

}  // namespace ks::tools
