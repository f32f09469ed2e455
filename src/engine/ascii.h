#pragma once

#include <wx/string.h>

// Lower-cases A-Z whatever the process locale says; the dotted capital I
// (U+0130) and the dotless small i (U+0131) become "i".
void MakeLowerAscii(wxString& text);

// Value of a hexadecimal digit 0-9, a-f, A-F. The caller checks the digit.
int HexDigitValue(wxUniChar c);
