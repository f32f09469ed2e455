// The settings pages' checks that need no window: typed numbers against
// their ranges, the FTP proxy's login presets, the new-connection choice of
// "Already connected choice", the stored date and time formats and the
// replacement character.

#include "interface/settings/options_page_checks.h"

#include <gtest/gtest.h>

namespace {

// Each row gives a text, a range and the answers expected from the signed and the unsigned check.
// A leading minus passes only the signed one ("-1", "-0"). Both refuse an empty text, a lone
// minus, spaces, a plus sign, hex, full-width digits and numbers too long for 64 bits.
TEST(OptionsPageChecks, NumbersInRange)
{
    const struct
    {
        const char* text;
        long long min;
        long long max;
        bool integer;
        bool unsignedInteger;
    } cases[] = {
        {"0", 0, 99, true, true},
        {"99", 0, 99, true, true},
        {"100", 0, 99, false, false},
        {"-1", -5, 5, true, false},
        {"-0", 0, 0, true, false},
        {"", 0, 99, false, false},
        {"-", 0, 99, false, false},
        {" 5", 0, 99, false, false},
        {"5 ", 0, 99, false, false},
        {"+5", 0, 99, false, false},
        {"5x", 0, 99, false, false},
        {"0x10", 0, 99, false, false},
        {"007", 0, 99, true, true},
        {"65535", 1, 65535, true, true},
        {"65536", 1, 65535, false, false},
        {"99999999999999999999999", 0, 2147483647, false, false},
        {"-99999999999999999999999", -5, 5, false, false},
        {"１２", 0, 99, false, false},  // full-width digits
    };
    for (const auto& c : cases) {
        const wxString text = wxString::FromUTF8(c.text);
        // Both checks get the same UTF-8 converted text and range, so a row shows exactly where
        // the two differ.
        EXPECT_EQ(IsIntegerInRange(text, c.min, c.max), c.integer) << c.text;
        EXPECT_EQ(IsUnsignedInRange(text, c.min, c.max), c.unsignedInteger) << c.text;
    }
}

// Presets 1 to 3 share the lines around the host step and differ only in how the host is named
// (user@host, SITE or OPEN). Any other number gives an empty text.
TEST(OptionsPageChecks, FtpProxyPresets)
{
    EXPECT_EQ(FtpProxyLoginPreset(1), wxS("USER %s\nPASS %w\nUSER %u@%h\nPASS %p\nACCT %a"));
    EXPECT_EQ(FtpProxyLoginPreset(2), wxS("USER %s\nPASS %w\nSITE %h\nUSER %u\nPASS %p\nACCT %a"));
    EXPECT_EQ(FtpProxyLoginPreset(3), wxS("USER %s\nPASS %w\nOPEN %h\nUSER %u\nPASS %p\nACCT %a"));
    EXPECT_EQ(FtpProxyLoginPreset(4), wxString());
}

// Option values 0 and 1 both load as selection 0; 2 and 3 load as 1 and 2. On saving, selection 0
// keeps bit 0 of the current value (current 3 gives 1, current 2 gives 0), and -1 gives 0 here.
TEST(OptionsPageChecks, NewConnectionChoice)
{
    // Loading: bit 1 clear asks, whatever the last answer in bit 0.
    const struct
    {
        int option;
        int selection;
    } loads[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}};
    for (const auto& l : loads) {
        EXPECT_EQ(NewConnectionChoiceFromOption(l.option), l.selection) << l.option;
    }
    // Saving: asking keeps the last answer as the question's preselection.
    const struct
    {
        int selection;
        int current;
        int option;
    } saves[] = {{0, 0, 0}, {0, 1, 1}, {0, 3, 1}, {0, 2, 0}, {1, 1, 2}, {2, 0, 3}, {-1, 3, 0}};
    for (const auto& s : saves) {
        EXPECT_EQ(NewConnectionOptionFromChoice(s.selection, s.current), s.option)
            << s.selection << " from " << s.current;
    }
    // Loading and saving unchanged keeps every value the choice can show.
    for (int value : {0, 1, 2, 3}) {
        // A round trip through the choice leaves each of the four values as it was, bit 0
        // included.
        EXPECT_EQ(NewConnectionOptionFromChoice(NewConnectionChoiceFromOption(value), value), value);
    }
}

// The first character picks the kind: "1" is ISO and "2" is custom with the rest as its text.
// Anything else is the system default, including an empty text and "12". For example, "2%d.%m.%Y "
// gives the custom text "%d.%m.%Y " with its trailing space.
TEST(OptionsPageChecks, StoredTimeFormats)
{
    const struct
    {
        const char* stored;
        TimeFormatKind kind;
        const char* custom;
    } cases[] = {
        {"", TimeFormatKind::system_default, ""},
        {"0", TimeFormatKind::system_default, ""},
        {"3", TimeFormatKind::system_default, ""},
        {"1", TimeFormatKind::iso, ""},
        {"12", TimeFormatKind::system_default, ""},
        {"2", TimeFormatKind::custom, ""},
        {"2%d.%m.%Y ", TimeFormatKind::custom, "%d.%m.%Y "},
    };
    for (const auto& c : cases) {
        const wxString stored = wxString::FromUTF8(c.stored);
        const TimeFormatKind kind = TimeFormatKindOf(stored);
        EXPECT_EQ(kind, c.kind) << c.stored;
        if (kind == TimeFormatKind::custom) {
            EXPECT_EQ(TimeFormatCustomText(stored), wxString::FromUTF8(c.custom)) << c.stored;
            // Rebuilding a custom value from its text must give back the exact stored string.
            EXPECT_EQ(TimeFormatValue(kind, TimeFormatCustomText(stored)), stored) << "saved unchanged";
        }
    }
    // The kinds other than custom ignore the text and store only their digit.
    EXPECT_EQ(TimeFormatValue(TimeFormatKind::system_default, wxS("%H")), wxS("0"));
    EXPECT_EQ(TimeFormatValue(TimeFormatKind::iso, wxS("%H")), wxS("1"));
}

// The list shows the nine characters separated by spaces. Each is refused as a replacement, while
// an empty text, '_', '-' and a non-ASCII letter are accepted.
TEST(OptionsPageChecks, ReplacementCharacter)
{
    EXPECT_EQ(InvalidFileNameCharacters(), wxS("\\ / : * ? \" < > |"));
    for (wxUniChar c : wxString(wxS("\\/:*?\"<>|"))) {
        // The cast is only for the failure message; all nine characters are ASCII.
        EXPECT_FALSE(IsAllowedReplacement(wxString(c))) << static_cast<char>(c.GetValue());
    }
    for (const char* allowed : {"", "_", "-", "ä"}) {
        EXPECT_TRUE(IsAllowedReplacement(wxString::FromUTF8(allowed))) << allowed;
    }
}

}  // namespace
