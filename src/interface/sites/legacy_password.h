#pragma once

// The password of a site in the older version's site list: each byte of the
// UTF-8 password is stored as three decimal digits, the byte combined by
// exclusive or with a character of a fixed 45-character key, starting at
// the key position given by the password's length.

#include <wx/string.h>

#include <optional>

// The plain password; none when the text is not in that form.
std::optional<wxString> DecodeLegacyPassword(const std::string& stored);
// The stored form (for writing test data of the older format).
std::string EncodeLegacyPassword(const wxString& password);
