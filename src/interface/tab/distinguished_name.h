#pragma once

// A certificate's distinguished name ("CN=host,O=Org,OU=a,OU=b") broken into
// the lines the certificate dialog shows: one labelled line per known
// attribute (repeated attributes joined by line breaks, escaped commas
// kept), whatever is left under "Other:".

#include <wx/string.h>

#include <utility>
#include <vector>

// (translated label, value) in the dialog's order; empty values are left out.
std::vector<std::pair<wxString, wxString>> DistinguishedNameLines(const wxString& name);

// A value written as "#", two hex digits of type, two of length and then the
// bytes in hex becomes the printable text of those bytes (bytes outside
// 32..127 and pairs that are not two hex digits are dropped). Any other
// value is returned unchanged.
wxString DecodeDnValue(const wxString& value);
