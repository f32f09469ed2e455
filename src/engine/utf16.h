#pragma once

// Text measured and ordered the way UTF-16 sees it. wxString holds code
// points here, while stored formats count UTF-16 code units and orders follow
// UTF-16 code units (characters beyond U+FFFF sort before U+E000..U+FFFF).

#include <wx/string.h>

#include <cstddef>

// Number of UTF-16 code units of the text.
size_t Utf16Length(const wxString& text);

// Moves `pos` (an index into `text`) forward over `units` UTF-16 code units.
// False, with `pos` unchanged, when the text ends first or the step would end
// between the two halves of a surrogate pair.
bool AdvanceUtf16Units(const wxString& text, size_t& pos, size_t units);

// <0, 0 or >0, comparing UTF-16 code units; a proper prefix comes first.
int CompareUtf16(const wxString& a, const wxString& b);

// The same after lower-casing each character by the Unicode tables, whatever
// the process locale is.
int CompareUtf16NoCase(const wxString& a, const wxString& b);

wxUniChar FoldCase(wxUniChar c);
