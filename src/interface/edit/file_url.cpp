/*
 * Builds a file URL from a local path. The path is converted to its on-disk bytes, and every byte
 * outside a fixed set of letters, digits and punctuation is percent-escaped with lower-case hex.
 */
#include "interface/edit/file_url.h"

#include "engine/local/local_file_name.h"

#include <cstring>

namespace {

bool CopiedAsItIs(unsigned char c)
{
    // The `c != 0` test is needed because strchr would match the set's terminating null for a zero
    // byte.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && std::strchr("$_-.+!*(),:@&=/", c) != nullptr);
}

// Whether every character is a Unicode scalar value; the framework's
// conversion would write a lone surrogate as bytes no UTF-8 reader accepts.
bool HasUtf8Form(const wxString& path)
{
    for (const wxUniChar c : path) {
        const auto value = c.GetValue();
        if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

wxString PathToFileUrl(const wxString& path)
{
    std::string bytes;
    if (!HasUtf8Form(path) || !EncodeFileName(path, bytes)) {
        return wxString();
    }
    static const char hex[] = "0123456789abcdef";
    std::string encoded;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (CopiedAsItIs(c)) {
            encoded += static_cast<char>(c);
        }
        else {
            encoded += '%';
            // Example: byte 0xC3 gives "%c3", with the high nibble 12 and the low nibble 3 each
            // indexing the table.
            encoded += hex[c >> 4];
            encoded += hex[c & 0xf];
        }
    }
    if (encoded.empty() || encoded[0] != '/') {
        encoded.insert(0, "/");
    }
    return wxString::FromUTF8("file://" + encoded);
}
