/*
 * Encodes the text's UTF-8 bytes with the platform Base64 helper.
 */
#include "engine/base64.h"

#include "platform/base64.h"

wxString EncodeBase64(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return wxString::FromAscii(ks::platform::Base64Encode(std::string_view(utf8.data(), utf8.length())).c_str());
}
