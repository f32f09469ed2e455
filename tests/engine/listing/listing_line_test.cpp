/*
 * Tests how a listing line is cut into tokens and what a token reports about its text.
 * CListingLine splits at runs of blanks and tabs. TokenAt fills a caller's CListingToken with one
 * word, or with the rest of the line from that word, and a token offset shifts which word is index
 * 0. A token then answers digit tests, gives decimal and hex values and numbers at a position, and
 * searches for characters.
 */
#include "engine/listing/listing_line.h"
#include "engine/listing/listing_token.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads tokens until TokenAt fails, copying each into a std::wstring so whole lists can be
// compared.
std::vector<std::wstring> AllTokens(CListingLine& line)
{
    std::vector<std::wstring> tokens;
    CListingToken token;
    for (size_t i = 0; line.TokenAt(i, token); ++i) {
        tokens.emplace_back(token.GetData(), token.GetLength());
    }
    return tokens;
}

std::wstring Text(const CListingToken& token)
{
    return std::wstring(token.GetData(), token.GetLength());
}

TEST(ListingLine, TokensSplitAtRunsOfBlanksAndTabs)
{
    CListingLine line(L"a  b\t\tc \t d");
    EXPECT_EQ(AllTokens(line), (std::vector<std::wstring>{L"a", L"b", L"c", L"d"}));

    // A line cut from a listing never starts with a blank; one that does has
    // an empty first token.
    CListingLine leading(L" x y");
    EXPECT_EQ(AllTokens(leading), (std::vector<std::wstring>{L"", L"x", L"y"}));
}

TEST(ListingLine, TrailingBlanksMakeNoTokenAndStayOutOfTheRest)
{
    CListingLine plain(L"one two three");
    // In every test here the second argument equals the count of blanks that end the text: three
    // for " \t ".
    CListingLine blanks(L"one two three \t ", 3);
    EXPECT_EQ(AllTokens(plain), AllTokens(blanks));

    // With the third argument set, TokenAt gives the text from that word to the end, minus the
    // trailing blanks.
    CListingToken rest;
    ASSERT_TRUE(blanks.TokenAt(1, rest, true));
    EXPECT_EQ(Text(rest), L"two three");
    ASSERT_TRUE(blanks.TokenAt(2, rest, true));
    EXPECT_EQ(Text(rest), L"three");
    EXPECT_FALSE(blanks.TokenAt(3, rest, true));

    // Keeping the leading blanks skips exactly one separator and keeps the
    // trailing blanks.
    CListingLine mlsd(L"type=file;   spaced name  ", 2);
    ASSERT_TRUE(mlsd.TokenAt(1, rest, true, true));
    EXPECT_EQ(Text(rest), L"  spaced name  ");
    // One blank and nothing after it, so there is no word 1.
    CListingLine bare(L"type=file; ", 1);
    EXPECT_FALSE(bare.TokenAt(1, rest, true, true));
}

TEST(ListingLine, AReusedTokenForgetsWhatItViewedBefore)
{
    // One token object asked for one word after another, as the recognisers
    // do: its text, digit tests and value are those of the word it views now.
    CListingLine line(L"1234 name  0x1f ");
    CListingToken token;
    ASSERT_TRUE(line.TokenAt(0, token));
    EXPECT_EQ(token.GetText(), wxString(L"1234"));
    EXPECT_TRUE(token.IsAllDigits());
    EXPECT_EQ(token.ToNumber(), 1234);

    ASSERT_TRUE(line.TokenAt(1, token));
    EXPECT_EQ(token.GetText(), wxString(L"name"));
    EXPECT_FALSE(token.IsAllDigits());
    EXPECT_FALSE(token.StartsWithDigit());
    EXPECT_EQ(token.ToNumber(), -1);

    ASSERT_TRUE(line.TokenAt(2, token));
    EXPECT_TRUE(token.StartsWithDigit());
    EXPECT_FALSE(token.EndsWithDigit());
    // Decimal reading stops at the x, so 0x1f reads 0.
    EXPECT_EQ(token.ToNumber(), 0);
    EXPECT_EQ(token.GetText(), wxString(L"0x1f"));

    // An empty view has empty text, not the last word's, and answers as a
    // new empty token does.
    token.Assign(nullptr, 0);
    const CListingToken fresh;
    EXPECT_TRUE(token.GetText().empty());
    EXPECT_EQ(token.IsAllDigits(), fresh.IsAllDigits());
    EXPECT_EQ(token.ToNumber(), fresh.ToNumber());
}

TEST(ListingLine, TokenOffsetHidesLeadingTokens)
{
    CListingLine line(L"1577836800 name with blanks");
    // The number becomes hidden, leaving three visible words, so index 3 is past the end.
    line.SetTokenOffset(1);
    CListingToken token;
    ASSERT_TRUE(line.TokenAt(0, token));
    EXPECT_EQ(Text(token), L"name");
    ASSERT_TRUE(line.TokenAt(1, token, true));
    EXPECT_EQ(Text(token), L"with blanks");
    EXPECT_FALSE(line.TokenAt(3, token));
    line.SetTokenOffset(0);
    ASSERT_TRUE(line.TokenAt(0, token));
    EXPECT_EQ(Text(token), L"1577836800");
}

TEST(ListingLine, JoinedWithKeepsTheSecondLinesTrailingBlanks)
{
    CListingLine first(L"LONGNAME.TXT;1");
    CListingLine second(L"5 25-DEC-2020  ", 2);
    // One blank goes between the texts and the second line's two trailing blanks stay; the rest
    // token then leaves them out.
    CListingLine joined = first.JoinedWith(second);
    EXPECT_EQ(joined.GetText(), L"LONGNAME.TXT;1 5 25-DEC-2020  ");
    CListingToken rest;
    ASSERT_TRUE(joined.TokenAt(0, rest, true));
    EXPECT_EQ(Text(rest), L"LONGNAME.TXT;1 5 25-DEC-2020");
}

struct NumberCase
{
    const wchar_t* text;
    bool allDigits;
    bool startsWithDigit;
    bool endsWithDigit;
    int64_t number;
    int64_t hex;
};

TEST(ListingToken, DigitTestsAndValues)
{
    // An empty token counts as all digits and reads 0. A single digit is all digits yet neither
    // starts nor ends with one. Decimal reading takes leading digits (12ab gives 12) or trailing
    // ones (group123 gives 123), and gives -1 when there are none. Both readings stop at INT64_MAX
    // for the 23-digit row.
    const NumberCase cases[] = {
        {L"", true, false, false, 0, 0},
        {L"7", true, false, false, 7, 7},
        {L"1234", true, true, true, 1234, 0x1234},
        {L"12ab", false, true, false, 12, 0x12ab},
        {L"group123", false, false, true, 123, -1},
        {L"abc", false, false, false, -1, 0xabc},
        {L"x", false, false, false, -1, -1},
        {L"99999999999999999999999", true, true, true, INT64_MAX, INT64_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "token " << wxString(c.text));
        const CListingToken token(c.text, wcslen(c.text));
        EXPECT_EQ(token.IsAllDigits(), c.allDigits);
        EXPECT_EQ(token.StartsWithDigit(), c.startsWithDigit);
        EXPECT_EQ(token.EndsWithDigit(), c.endsWithDigit);
        EXPECT_EQ(token.ToNumber(), c.number);
        EXPECT_EQ(token.ToHexNumber(), c.hex);
    }
}

TEST(ListingToken, RangesAndSearches)
{
    const wchar_t* text = L"ab12cd34";
    const CListingToken token(text, 8);
    // NumberAt reads digits from a position, up to a count when one is given: 12 from 2, or 1 with
    // a count of one. It gives -1 at a letter, at the end, or when the count runs past the end.
    EXPECT_EQ(token.NumberAt(2), 12);
    EXPECT_EQ(token.NumberAt(2, 1), 1);
    EXPECT_EQ(token.NumberAt(0), -1);
    EXPECT_EQ(token.NumberAt(6, 5), -1);  // runs past the end
    EXPECT_EQ(token.NumberAt(8), -1);
    EXPECT_TRUE(token.DigitsOnlyIn(2, 2));
    EXPECT_FALSE(token.DigitsOnlyIn(2, 3));
    // DigitsOnlyIn clips its range to the token, and an empty range counts as holding only digits.
    EXPECT_TRUE(token.DigitsOnlyIn(6, 10));  // clipped to the token
    EXPECT_TRUE(token.DigitsOnlyIn(3, 0));
    EXPECT_EQ(token.FindChar('c'), 4);
    EXPECT_EQ(token.FindChar('c', 5), -1);
    EXPECT_EQ(token.FindAnyOf(L"dc3"), 4);
    EXPECT_EQ(token.CharAt(7), '4');
    EXPECT_EQ(token.CharAt(8), 0);
    EXPECT_EQ(token.GetText(), wxString("ab12cd34"));
    EXPECT_TRUE(CListingToken().GetText().empty());
}

}  // namespace
