/*
 * MaskSecret replaces every occurrence of the secret with exactly six asterisks, scanning left to
 * right without overlap, so "aaaa" with "aa" gives two masks. An empty secret leaves the text as
 * it is, and characters such as ".*" are matched literally.
 */
#include "secret_mask.h"

#include <gtest/gtest.h>

using ks::launcher::MaskSecret;

namespace {

TEST(SecretMask, EveryOccurrenceIsReplacedAndNothingElse)
{
    const struct
    {
        const char* text;
        const char* secret;
        const char* masked;
    } cases[] = {
        {" h~21~bob~s3cret", "s3cret", " h~21~bob~******"},
        {"pw pw", "pw", "****** ******"},
        {"aaaa", "aa", "************"},
        {"no secret here", "zzz", "no secret here"},
        {"keep", "", "keep"},
        {"a.*b a.*b", ".*", "a******b a******b"},
        {"密码：口令", "口令", "密码：******"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MaskSecret(c.text, c.secret), c.masked) << c.text;
    }
}

}  // namespace
