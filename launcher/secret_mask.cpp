/*
 * Replaces each occurrence of a secret in a text with the log's mask, scanning from left to right.
 */
#include "secret_mask.h"

#include "launcher_texts.h"

namespace ks::launcher {

std::string MaskSecret(const std::string& text, const std::string& secret)
{
    if (secret.empty()) {
        return text;
    }
    std::string out;
    size_t pos = 0;
    while (true) {
        const size_t found = text.find(secret, pos);
        if (found == std::string::npos) {
            break;
        }
        out.append(text, pos, found - pos);
        out += texts::kPasswordMask;
        // The search resumes after the match, so matches never overlap: "aaa" with secret "aa"
        // gives the mask followed by "a".
        pos = found + secret.size();
    }
    out.append(text, pos, std::string::npos);
    return out;
}

}  // namespace ks::launcher
