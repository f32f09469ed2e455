#pragma once

// Local file names are byte strings; the engine holds them as wxString. The
// bytes are read as UTF-8, and bytes that are no valid UTF-8 map to private
// characters and back, so every name the file system gives can be opened,
// listed and deleted again.

#include <wx/string.h>

#include <string>

// False when the name holds a NUL character (no file has such a name).
bool EncodeFileName(const wxString& name, std::string& bytes);

wxString DecodeFileName(const char* bytes);
