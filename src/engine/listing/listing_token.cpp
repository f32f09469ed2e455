/*
 * Implements the questions the listing recognisers ask of a token, which views characters it does
 * not own. The first const call stores each cached answer in a mutable field, and Assign() clears
 * them, so a token reused for another word starts fresh. ToNumber() builds on the cached digit
 * tests. Decimal and hexadecimal values saturate at the 64-bit maximum instead of overflowing.
 */
#include "engine/listing/listing_token.h"

#include <cwchar>
#include <limits>

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

bool IsHexDigit(wchar_t c)
{
    return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Only called on characters IsHexDigit() accepted. It tests from 'a' down because 'a' > 'A' > '0'
// in code order, so 'c' gives 12, 'C' gives 12 and '7' gives 7.
int HexValue(wchar_t c)
{
    if (c >= 'a') {
        return c - 'a' + 10;
    }
    if (c >= 'A') {
        return c - 'A' + 10;
    }
    return c - '0';
}

}  // namespace

int64_t AppendDigit(int64_t value, int digit)
{
    // Checks before multiplying: with value 922337203685477580, digit 7 still fits (giving the
    // maximum itself), while digit 8 would exceed it and yields the maximum.
    if (value > (kMax - digit) / 10) {
        return kMax;
    }
    return value * 10 + digit;
}

bool CListingToken::IsAllDigits() const
{
    // An empty token never enters the loop and so counts as all digits.
    if (m_allDigits == kUnknown) {
        m_allDigits = kTrue;
        for (size_t i = 0; i < m_length; ++i) {
            if (!IsAsciiDigit(m_data[i])) {
                m_allDigits = kFalse;
                break;
            }
        }
    }
    return m_allDigits == kTrue;
}

bool CListingToken::IsAllHexDigits() const
{
    for (size_t i = 0; i < m_length; ++i) {
        if (!IsHexDigit(m_data[i])) {
            return false;
        }
    }
    return true;
}

bool CListingToken::StartsWithDigit() const
{
    if (m_startsWithDigit == kUnknown) {
        m_startsWithDigit = (m_length >= 2 && IsAsciiDigit(m_data[0])) ? kTrue : kFalse;
    }
    return m_startsWithDigit == kTrue;
}

bool CListingToken::EndsWithDigit() const
{
    if (m_endsWithDigit == kUnknown) {
        m_endsWithDigit = (m_length >= 2 && IsAsciiDigit(m_data[m_length - 1])) ? kTrue : kFalse;
    }
    return m_endsWithDigit == kTrue;
}

int64_t CListingToken::ToNumber() const
{
    if (m_numberKnown) {
        return m_number;
    }
    m_numberKnown = true;
    // "7" and "" go through IsAllDigits (giving 7 and 0), "12ab" takes the leading run 12, "ab34"
    // takes the trailing run 34, and "a" gives -1.
    if (IsAllDigits() || StartsWithDigit()) {
        int64_t value = 0;
        for (size_t i = 0; i < m_length && IsAsciiDigit(m_data[i]); ++i) {
            value = AppendDigit(value, m_data[i] - '0');
        }
        m_number = value;
    }
    else if (EndsWithDigit()) {
        size_t start = m_length;
        while (start > 0 && IsAsciiDigit(m_data[start - 1])) {
            --start;
        }
        int64_t value = 0;
        for (size_t i = start; i < m_length; ++i) {
            value = AppendDigit(value, m_data[i] - '0');
        }
        m_number = value;
    }
    else {
        m_number = -1;
    }
    return m_number;
}

int64_t CListingToken::ToHexNumber() const
{
    int64_t value = 0;
    for (size_t i = 0; i < m_length; ++i) {
        if (!IsHexDigit(m_data[i])) {
            return -1;
        }
        const int digit = HexValue(m_data[i]);
        // The same saturating step as AppendDigit(), in base 16.
        value = value > (kMax - digit) / 16 ? kMax : value * 16 + digit;
    }
    return value;
}

int64_t CListingToken::NumberAt(size_t start, int length) const
{
    if (start >= m_length) {
        return -1;
    }
    size_t end = m_length;
    if (length >= 0) {
        // A length of 0, or a range past the end, is refused; otherwise reading stops at the range
        // end. For "123456", NumberAt(2, 2) reads "34" and gives 34.
        if (length == 0 || start + static_cast<size_t>(length) > m_length) {
            return -1;
        }
        end = start + static_cast<size_t>(length);
    }
    if (!IsAsciiDigit(m_data[start])) {
        return -1;
    }
    int64_t value = 0;
    for (size_t i = start; i < end && IsAsciiDigit(m_data[i]); ++i) {
        value = AppendDigit(value, m_data[i] - '0');
    }
    return value;
}

bool CListingToken::DigitsOnlyIn(size_t start, int length) const
{
    size_t end = m_length;
    // A range that runs past the token is clipped to its end; a start at or past the end checks
    // nothing and yields true.
    if (length >= 0 && start + static_cast<size_t>(length) < m_length) {
        end = start + static_cast<size_t>(length);
    }
    for (size_t i = start; i < end; ++i) {
        if (!IsAsciiDigit(m_data[i])) {
            return false;
        }
    }
    return true;
}

int CListingToken::FindChar(wchar_t c, size_t start) const
{
    for (size_t i = start; i < m_length; ++i) {
        if (m_data[i] == c) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int CListingToken::FindAnyOf(const wchar_t* set, size_t start) const
{
    for (size_t i = start; i < m_length; ++i) {
        // A NUL character is skipped, because wcschr() would match the set's own terminator.
        if (m_data[i] && std::wcschr(set, m_data[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void CListingToken::Assign(const wchar_t* data, size_t length)
{
    m_data = data;
    m_length = length;
    m_allDigits = kUnknown;
    m_startsWithDigit = kUnknown;
    m_endsWithDigit = kUnknown;
    m_numberKnown = false;
    m_number = -1;
    m_textKnown = false;
}

const wxString& CListingToken::GetText() const
{
    if (!m_textKnown) {
        m_textKnown = true;
        // The storage may still hold the text of what the token viewed before.
        if (m_length) {
            m_text.assign(m_data, m_length);
        }
        else {
            m_text.clear();
        }
    }
    return m_text;
}

wxString CListingToken::Mid(size_t start, int length) const
{
    if (start >= m_length) {
        return wxString();
    }
    size_t count = m_length - start;
    if (length >= 0 && static_cast<size_t>(length) < count) {
        count = static_cast<size_t>(length);
    }
    return wxString(m_data + start, count);
}

bool CListingToken::operator==(const wchar_t* text) const
{
    const size_t len = std::wcslen(text);
    // An empty text equals only an empty token, and then m_data is not read.
    return len == m_length && (!len || std::wmemcmp(text, m_data, len) == 0);
}
