#pragma once

// The icon of a file type at a given size, found by the file's name alone
// (the file need not exist): the desktop icon theme's icon of the type GIO
// guesses, else the icon the framework's MIME types name, else the theme's
// generic file picture.

#include <wx/bitmap.h>
#include <wx/string.h>

wxBitmap FileTypeIcon(const wxString& fileName, int edge);
