/*
 * Tests the platform Base64 helpers: encoding then decoding must return every input, including
 * empty and binary strings. Lenient and strict decoding are then compared on malformed text, where
 * only the lenient decoder accepts whitespace and missing padding.
 */
#include "platform/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using ks::platform::Base64Decode;
using ks::platform::Base64DecodeStrict;
using ks::platform::Base64Encode;

TEST(Base64, RoundTrip)
{
    // Lengths 0 to 6 cover each padding case: no '=', two '=' or one '='.
    for (const std::string& s : std::initializer_list<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xff\x80", 3)}) {
        auto back = Base64Decode(Base64Encode(s));
        ASSERT_TRUE(back) << s;
        EXPECT_EQ(*back, s);
        EXPECT_EQ(Base64DecodeStrict(Base64Encode(s)), s);
    }
    EXPECT_EQ(Base64Encode("foobar"), "Zm9vYmFy");
    // Five bytes leave two over, so one '=' pads the last group.
    EXPECT_EQ(Base64Encode("fooba"), "Zm9vYmE=");
}

struct DecodeCase
{
    const char* text;
    // std::nullopt means that decoder must reject the text.
    std::optional<std::string> lenient;
    std::optional<std::string> strict;
};

TEST(Base64, LenientAndStrictDecoding)
{
    const DecodeCase cases[] = {
        {"Zm9v\nYmE=", "fooba", std::nullopt},  // line breaks only in key files
        {"Zm9v YmE=", "fooba", std::nullopt},
        {"Zm9v!", std::nullopt, std::nullopt},
        {"Zg==Zg", std::nullopt, std::nullopt},  // data after padding
        {"Zg=A", std::nullopt, std::nullopt},
        {"Zm9", "fo", std::nullopt},             // padding left out
        {"Zg==", "f", "f"},
        {"Zm8=", "fo", "fo"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Decode(c.text), c.lenient) << c.text;
        EXPECT_EQ(Base64DecodeStrict(c.text), c.strict) << c.text;
    }
}

}  // namespace
