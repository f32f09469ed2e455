/*
 * Checks how SanitizeLocalFileName cleans a local file name under each pairing of the filter
 * switch and the replacement text. Each row sets both options on the shared test options before
 * cleaning. It then checks the result and that IsPlainLocalName accepts it.
 */
#include "engine/local/local_target_name.h"
#include "interface/tab/local_file_name_cleaning.h"
#include "queue_test_support.h"

#include <gtest/gtest.h>

namespace {

class LocalFileNameCleaning : public ::testing::Test
{
protected:
    ks::test::QueueOptions options_;
};

TEST_F(LocalFileNameCleaning, NamesByFilterAndReplacement)
{
    // A one-character string holding NUL; in a char literal the NUL would end the string.
    const wxString nul(wxUniChar(0));
    const struct
    {
        int filter;               // option 115
        const char* replacement;  // option 116
        wxString name;
        wxString cleaned;
    } cases[] = {
        {1, "_", "a:b?c", "a_b_c"},
        {1, "_", "\"*/:<>?\\|", "_________"},
        {1, "_", "tab\there", "tab_here"},
        {1, "_", "bell\x07", "bell_"},
        {1, "_", "plain name.txt", "plain name.txt"},
        {1, "", "a:b?c", "abc"},
        {1, "", "line\nfeed", "linefeed"},
        {1, "-", "a/b", "a-b"},
        {1, ".", "a:b", "a.b"},
        {1, "/", "a:b", "a_b"},   // "/" never replaces anything
        {0, "_", "a:b?c\\d", "a:b?c\\d"},
        {0, "_", "a/b", "a_b"},   // "/" passes never, filter or not
        {0, "", "a/b", "ab"},
        {0, "_", "a" + nul + "b", "a_b"},
        {1, "_", "", "_"},
        {1, "_", ".", "_"},
        {1, "_", "..", "_"},
        {0, "_", "..", "_"},
        {1, "-", ".", "-"},
        {1, ".", ":", "_"},      // would give "."
        {1, ".", "::", "_"},     // would give ".."
        {1, "", "/", "_"},
        {1, "", "?", "_"},
        {0, "", "/", "_"},
        {1, "/", "", "_"},
        {1, ":", "..", "_"},     // the filter would replace ":" on its own
        {0, ":", "..", ":"},
        {1, "", "...", "..."},
    };
    // E.g. {1, "", "?", "_"}: removing "?" would leave an empty name, so "_" is given instead.
    for (const auto& c : cases) {
        options_->SetIntOption(OPTION_INVALID_CHAR_REPLACE_ENABLE, c.filter);
        options_->SetStringOption(OPTION_INVALID_CHAR_REPLACE, wxString::FromUTF8(c.replacement));
        const wxString cleaned = SanitizeLocalFileName(c.name);
        EXPECT_EQ(cleaned, c.cleaned) << "name \"" << c.name.utf8_string() << "\" filter " << c.filter
                                      << " replacement \"" << c.replacement << "\"";
        // Every cleaned name, including the fallback "_", must pass as a plain local name.
        EXPECT_TRUE(IsPlainLocalName(cleaned)) << cleaned.utf8_string();
    }
}

}  // namespace
