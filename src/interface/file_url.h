#pragma once

#include <wx/string.h>

// The "file://" URL of a local path: the path's UTF-8 bytes, where every byte
// but the letters, digits and "$_-.+!*(),:@&=/" becomes "%" and two
// lower-case hex digits. Empty when the path has no UTF-8 form.
wxString PathToFileUrl(const wxString& path);
