#pragma once

// One line of a directory listing, cut into blank- and tab-separated tokens
// on demand: asking for token n cuts only as far as token n.

#include "engine/listing/listing_token.h"

#include <string>
#include <vector>

class CListingLine
{
public:
    // `trailingBlanks`: how many blanks and tabs end the text (the byte
    // stream counts them while cutting lines; 0 for lines added whole).
    explicit CListingLine(std::wstring text, size_t trailingBlanks = 0);

    CListingLine(const CListingLine&) = delete;
    CListingLine& operator=(const CListingLine&) = delete;

    // Another line in this object's storage (which is kept for reuse).
    void Assign(const wchar_t* text, size_t length, size_t trailingBlanks);

    const std::wstring& GetText() const { return m_text; }

    // Added to every index asked for (1 while a line from the SFTP program is
    // read, whose first token is the modification time).
    void SetTokenOffset(size_t offset) { m_tokenOffset = offset; }

    // Token n (after adding the offset). With `restOfLine` the token runs from
    // token n to the end of the line, less its trailing blanks. With
    // `keepLeadingBlanks` too it starts right after the one separator that
    // follows token n-1 and runs to the very end of the line.
    bool TokenAt(size_t n, CListingToken& token, bool restOfLine = false, bool keepLeadingBlanks = false);

    // This line, one blank, and `other`, with the other's trailing blanks.
    CListingLine JoinedWith(const CListingLine& other) const;

    CListingLine(CListingLine&&) = default;

private:
    struct t_span
    {
        size_t start;
        size_t length;
    };

    bool CutUpTo(size_t n);

    std::wstring m_text;
    size_t m_trailingBlanks;
    size_t m_tokenOffset{};
    std::vector<t_span> m_tokens;
    size_t m_parsePos{};
};
