#pragma once

// The next language code to try when a language cannot be set ("en" tries
// "en_US", then "en_GB", then "C"); empty when the chain ends.

#include <wx/string.h>

wxString GetFallbackLocale(const wxString& code);
