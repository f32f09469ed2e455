#pragma once

// One blank-separated word of a directory-listing line: a view into the
// characters the line owns. The recognisers ask the same questions of the
// same words again and again, so the decimal tests and value are cached.

#include <wx/string.h>

#include <cstddef>
#include <cstdint>

class CListingToken
{
public:
    CListingToken() = default;
    CListingToken(const wchar_t* data, size_t length)
        : m_data(data)
        , m_length(length)
    {
    }

    // Views other characters, as a new token would, but keeps the storage of
    // the text that GetText() made for reuse.
    void Assign(const wchar_t* data, size_t length);

    const wchar_t* GetData() const { return m_data; }
    size_t GetLength() const { return m_length; }
    bool empty() const { return m_length == 0; }

    // Every character is 0-9 (an empty token counts as all digits).
    bool IsAllDigits() const;
    // Every character is 0-9, a-f or A-F.
    bool IsAllHexDigits() const;
    // At least two characters and the first (last) is a digit: a token of one
    // character never qualifies.
    bool StartsWithDigit() const;
    bool EndsWithDigit() const;

    // The leading run of digits when the token is all digits or starts with a
    // digit, else the trailing run when it ends with a digit, else -1.
    // Values beyond the 64-bit range saturate.
    int64_t ToNumber() const;
    // All characters read as hexadecimal digits; -1 when one is none, 0 for
    // an empty token.
    int64_t ToHexNumber() const;

    // Value of the digits from `start`, stopping at the first non-digit or
    // the end of the range; -1 when the range is empty, runs past the end or
    // does not begin with a digit. A length of -1 means: to the end.
    int64_t NumberAt(size_t start, int length = -1) const;
    // Every character of the range (clipped to the token) is a digit.
    bool DigitsOnlyIn(size_t start, int length = -1) const;

    // First index at or after `start`, or -1.
    int FindChar(wchar_t c, size_t start = 0) const;
    int FindAnyOf(const wchar_t* set, size_t start = 0) const;

    // The character, or 0 at or beyond the end.
    wchar_t CharAt(size_t i) const { return i < m_length ? m_data[i] : 0; }
    wchar_t Last() const { return m_length ? m_data[m_length - 1] : 0; }

    const wxString& GetText() const;
    // The characters from `start` on, `length` of them (-1: to the end).
    wxString Mid(size_t start, int length = -1) const;

    bool operator==(const wchar_t* text) const;
    bool operator!=(const wchar_t* text) const { return !(*this == text); }

private:
    enum Cached : uint8_t
    {
        kUnknown = 0,
        kTrue = 1,
        kFalse = 2
    };

    const wchar_t* m_data{};
    size_t m_length{};

    mutable Cached m_allDigits{kUnknown};
    mutable Cached m_startsWithDigit{kUnknown};
    mutable Cached m_endsWithDigit{kUnknown};
    mutable bool m_numberKnown{};
    mutable int64_t m_number{-1};
    mutable bool m_textKnown{};
    mutable wxString m_text;
};

inline bool IsAsciiDigit(wchar_t c)
{
    return c >= '0' && c <= '9';
}

// Adds a decimal digit to a non-negative value, saturating at the 64-bit
// maximum instead of overflowing.
int64_t AppendDigit(int64_t value, int digit);
