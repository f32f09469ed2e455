/*
 * Keeps one listing line and cuts it into tokens only as far as a caller asks. Token spans are
 * offsets into m_text, added by CutUpTo from m_parsePos and reused by later TokenAt calls. The
 * token offset set on the line is added to every index TokenAt is given. Assign swaps in new text
 * and resets the spans, the parse position and the offset together, since old spans would point
 * into the wrong text.
 */
#include "engine/listing/listing_line.h"

namespace {

bool IsSeparator(wchar_t c)
{
    return c == ' ' || c == '\t';
}

}  // namespace

// The trailing blank count is capped at the text length, so the end computed in TokenAt cannot
// underflow.
CListingLine::CListingLine(std::wstring text, size_t trailingBlanks)
    : m_text(std::move(text))
    , m_trailingBlanks(trailingBlanks < m_text.size() ? trailingBlanks : m_text.size())
{
}

void CListingLine::Assign(const wchar_t* text, size_t length, size_t trailingBlanks)
{
    m_text.assign(text, length);
    m_trailingBlanks = trailingBlanks < length ? trailingBlanks : length;
    m_tokenOffset = 0;
    m_tokens.clear();
    m_parsePos = 0;
}

bool CListingLine::CutUpTo(size_t n)
{
    // Already cut this far: nothing to do.
    if (n < m_tokens.size()) {
        return true;
    }
    const size_t len = m_text.size();
    if (m_tokens.empty()) {
        // Enough for the lines of nearly every format in one allocation.
        m_tokens.reserve(16);
    }
    while (m_tokens.size() <= n) {
        if (m_parsePos >= len) {
            return false;
        }
        const size_t start = m_parsePos;
        // Leading separators are not skipped, so a line that starts with a blank gets an empty
        // first token of length 0.
        while (m_parsePos < len && !IsSeparator(m_text[m_parsePos])) {
            ++m_parsePos;
        }
        m_tokens.push_back({start, m_parsePos - start});
        // Separators after each token are skipped right away, so trailing blanks never produce an
        // extra empty token.
        while (m_parsePos < len && IsSeparator(m_text[m_parsePos])) {
            ++m_parsePos;
        }
    }
    return true;
}

bool CListingLine::TokenAt(size_t n, CListingToken& token, bool restOfLine, bool keepLeadingBlanks)
{
    n += m_tokenOffset;
    const wchar_t* data = m_text.data();
    if (!restOfLine) {
        if (!CutUpTo(n)) {
            return false;
        }
        token.Assign(data + m_tokens[n].start, m_tokens[n].length);
        return true;
    }
    if (!keepLeadingBlanks) {
        if (!CutUpTo(n)) {
            return false;
        }
        const size_t start = m_tokens[n].start;
        const size_t end = m_text.size() - m_trailingBlanks;
        // A rest that lies entirely in the trailing blanks comes back empty rather than failing.
        token.Assign(data + start, end > start ? end - start : 0);
        return true;
    }
    // The start comes from the end of token n-1 plus the one separator after it, so extra blanks
    // before token n are kept.
    const size_t before = n ? n - 1 : 0;
    if (!CutUpTo(before)) {
        return false;
    }
    const size_t start = m_tokens[before].start + m_tokens[before].length + 1;
    if (start >= m_text.size()) {
        return false;
    }
    token.Assign(data + start, m_text.size() - start);
    return true;
}

CListingLine CListingLine::JoinedWith(const CListingLine& other) const
{
    std::wstring text;
    text.reserve(m_text.size() + 1 + other.m_text.size());
    text += m_text;
    text += L' ';
    text += other.m_text;
    // The joined text ends with `other`, so its trailing blank count still applies.
    return CListingLine(std::move(text), other.m_trailingBlanks);
}
