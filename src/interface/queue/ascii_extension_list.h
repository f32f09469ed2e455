#pragma once

// The stored form of the list of extensions that are transferred as ASCII
// (option "Auto Ascii files"): the entries joined by "|", a "\" in front of
// every "|" and "\" that belongs to an entry. The settings page that edits
// the list and the ASCII decision that reads it both go through these two
// functions, so the list a user edits is the list the transfers follow.

#include <wx/string.h>

#include <vector>

// Left to right, a "\" takes the next character as it is (a "\" at the very
// end stands for itself). Separators in front of an entry add nothing, so
// "a||b" holds a and b; the last entry is always added, so "a|" ends with an
// empty entry and "" is one empty entry.
std::vector<wxString> DecodeAsciiExtensionList(const wxString& text);

wxString EncodeAsciiExtensionList(const std::vector<wxString>& entries);
