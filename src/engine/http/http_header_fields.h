#pragma once

// The pieces of an HTTP response header that a download reads. Names and
// the coding names are compared ignoring the case of ASCII letters, whatever
// the process locale; numbers are refused rather than allowed to overflow.

#include <wx/string.h>

#include <cstddef>
#include <cstdint>

enum class HttpStatusLine
{
    valid,
    // Not "HTTP/1." at all, or too little of a response.
    invalid_response,
    // No three-digit code from 100 to 599 after the version.
    invalid_code
};

// A complete status line without its CR LF; `received` is the number of
// bytes at hand from the line's start on (the line, its CR LF and whatever
// followed in the same reads), of which a response has at least 16. The
// code is the three digits after the version, whatever follows them;
// `code` gets it.
HttpStatusLine ParseHttpStatusLine(const char* line, size_t length, size_t received, int& code);

// "Name: value" into its name and its value without the blanks and tabs
// around it. False for a line without a colon.
bool SplitHttpHeaderLine(const wxString& line, wxString& name, wxString& value);

// Equal but for the case of ASCII letters.
bool EqualsAsciiNoCase(const wxString& text, const char* other);

// A decimal number of digits only, at most 2^63 - 1.
bool ParseHttpDecimal(const wxString& text, int64_t& value);

// The hexadecimal size at the start of a chunk-size line (up to ";", a blank
// or the line's end; nothing at all is 0). False for another character or a
// size above 2^63 - 1.
bool ParseHttpChunkSize(const char* line, size_t length, int64_t& size);

// The first byte position of a "Content-Range" value "bytes FIRST-LAST/TOTAL"
// (TOTAL may be "*"); false when the value is not of that form or its last
// position lies before its first.
bool ParseHttpContentRangeStart(const wxString& value, int64_t& first);
