/*
 * ServiceTextToUtf8 passes valid UTF-8 through unchanged and otherwise decodes the bytes as code
 * page 936, writing U+FFFD (EF BF BD) where the bytes form no character. IsValidUtf8 rejects
 * overlong forms, surrogates and cut sequences. CutUtf8 keeps at most the given number of
 * characters.
 */
#include "text_encoding.h"

#include <gtest/gtest.h>

using namespace ks::launcher;

namespace {

TEST(TextEncoding, ServiceTextBecomesUtf8)
{
    const struct
    {
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {"loginSuccess_h_21", "loginSuccess_h_21"},
        {"中文", "中文"},                       // already UTF-8
        {"\xD6\xD0\xCE\xC4", "中文"},           // code page 936
        {"a\xD6", "a\xEF\xBF\xBD"},             // cut in the middle of a character
        {"\xFF", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ServiceTextToUtf8(c.bytes), c.utf8) << c.bytes;
    }
}

TEST(TextEncoding, Utf8ValidityAndCut)
{
    EXPECT_TRUE(IsValidUtf8("a中\xF0\x9F\x98\x80"));
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(IsValidUtf8("\xE4\xB8"));          // cut short
    EXPECT_EQ(CutUtf8("ab中文", 3), "ab中");
    EXPECT_EQ(CutUtf8("ab", 5), "ab");
    // Each invalid byte counts as one character, so a cut to 2 keeps both 0xFF bytes and drops
    // "z".
    EXPECT_EQ(CutUtf8("\xFF\xFFz", 2), "\xFF\xFF");
}

}  // namespace
