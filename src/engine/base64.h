#pragma once

// Base64 of a text, as HTTP Basic authorisation needs it.

#include <wx/string.h>

// The UTF-8 bytes of the text in standard Base64 (RFC 4648, "=" padding).
wxString EncodeBase64(const wxString& text);
