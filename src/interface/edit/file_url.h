#pragma once

#include <wx/string.h>

// The "file://" URL of a local path: the bytes the path has on the disk
// (the file-name conversion: UTF-8, and the bytes of a name that is no
// valid UTF-8 as they were read), where every byte but the letters, digits
// and "$_-.+!*(),:@&=/" becomes "%" and two lower-case hex digits. Empty
// when the path has no such bytes.
wxString PathToFileUrl(const wxString& path);
