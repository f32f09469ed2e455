#include "interface/sites/site_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Utf8(const std::vector<wxString>& names)
{
    std::vector<std::string> out;
    for (const wxString& name : names) {
        out.push_back(name.utf8_string());
    }
    return out;
}

TEST(SitePath, UnescapeByTable)
{
    const struct
    {
        const char* path;  // without the root digit
        bool ok;
        std::vector<std::string> names;
    } cases[] = {
        {"/a/b", true, {"a", "b"}},
        {"", false, {}},                                // "0" alone
        {"/", false, {}},                               // only slashes
        {"///", false, {}},
        {"//a///b/", true, {"a", "b"}},                 // doubled and trailing slashes vanish
        {"/a\\/b", true, {"a/b"}},                      // escaped slash
        {"/a\\\\/b", true, {"a\\", "b"}},               // escaped backslash, then a separator
        {"/a\\\\\\/b", true, {"a\\/b"}},
        {"/a\\", false, {}},                            // trailing lone backslash
        {"/a/b\\\\", true, {"a", "b\\"}},
        // A backslash before an ordinary character is dropped and stays
        // pending: it escapes the next slash or backslash, and is
        // malformed when nothing comes.
        {"/a\\xb", false, {}},
        {"/a\\x/b", true, {"ax/b"}},
        {"/a\\x\\b", true, {"ax\\b"}},
        {"/a\\x\\/b", true, {"ax\\", "b"}},
        {"/\\/", true, {"/"}},
        {"/ spaced name /x", true, {" spaced name ", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<wxString> names{"stale"};
        EXPECT_EQ(CSiteManager::UnescapeSitePath(wxString::FromUTF8(c.path), names), c.ok);
        if (c.ok) {
            EXPECT_EQ(Utf8(names), c.names);
        }
    }
}

TEST(SitePath, NamesSurviveEscapeAndUnescape)
{
    const std::vector<std::vector<wxString>> lists = {
        {"plain"},
        {"a/b", "c\\d"},
        {"\\", "/", "\\\\//"},
        {"ends with \\"},
        {"folder", "site/with/slashes", "bookmark\\"},
        {wxString::FromUTF8("晨帆 & Co"), "x"},
    };
    for (const auto& names : lists) {
        const wxString path = CSiteManager::BuildPath('0', names);
        SCOPED_TRACE(path.utf8_string());
        EXPECT_TRUE(path.StartsWith("0/"));
        std::vector<wxString> back;
        ASSERT_TRUE(CSiteManager::UnescapeSitePath(path.Mid(1), back));
        EXPECT_EQ(back, names);
    }
    EXPECT_EQ(CSiteManager::EscapeSegment("a\\b/c"), "a\\\\b\\/c");
    EXPECT_EQ(CSiteManager::BuildPath('1', {"x/y", "z"}), "1/x\\/y/z");
}

}  // namespace
