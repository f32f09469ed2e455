/*
 * Checks GetFallbackLocale by following it from a code until it returns an empty string, then
 * compares the whole chain of codes with the expected one.
 */
#include "interface/app/locale_fallback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Chain(const std::string& code)
{
    std::vector<std::string> chain;
    // The chain starts at the first fallback, not at the code itself; a fallback leading back to
    // an earlier code would keep this loop going forever.
    for (wxString next = GetFallbackLocale(code); !next.empty(); next = GetFallbackLocale(next)) {
        chain.push_back(next.utf8_string());
    }
    return chain;
}

TEST(LocaleFallback, Chains)
{
    // Lookups are exact, so "EN", the empty string, a full code like "de_DE" and an unknown one
    // like "zh_CN" all have no fallback.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"en", {"en_US", "en_GB", "C"}},
        {"en_US", {"en_GB", "C"}},
        {"de", {"de_DE"}},
        {"fr", {"fr_FR"}},
        {"ka", {"ka_GE"}},
        {"tr", {"tr_TR"}},
        {"de_DE", {}},
        {"C", {}},
        {"EN", {}},  // exact, case-sensitive
        {"", {}},
        {"zh_CN", {}},
    };
    for (const auto& [code, chain] : cases) {
        EXPECT_EQ(Chain(code), chain) << code;
    }
}

}  // namespace
