/*
 * Converts between wxString names and the byte names that system calls take, through one shared
 * UTF-8 converter that maps invalid bytes to private-use characters.
 */
#include "engine/local/local_file_name.h"

#include <wx/strconv.h>

namespace {

const wxMBConvUTF8& FileNameConv()
{
    static const wxMBConvUTF8 conv(wxMBConvUTF8::MAP_INVALID_UTF8_TO_PUA);
    return conv;
}

}  // namespace

bool EncodeFileName(const wxString& name, std::string& bytes)
{
    if (name.find(wxUniChar(0)) != wxString::npos) {
        return false;
    }
    const wxScopedCharBuffer buffer = name.mb_str(FileNameConv());
    // An empty result for a non-empty name means the conversion failed.
    if (!name.empty() && buffer.length() == 0) {
        return false;
    }
    bytes.assign(buffer.data(), buffer.length());
    return true;
}

wxString DecodeFileName(const char* bytes)
{
    return wxString(bytes, FileNameConv());
}
