/*
 * These tests check how CSizeFormatBase turns byte counts into text. In unit formats, rounding
 * always goes up and a size equal to the divider stays in the smaller unit. Exact byte counts are
 * grouped only when both the option and the caller allow it, and the grouping and decimal
 * separators are process-wide values that SetUp resets before every test. Further cases cover how
 * unit names follow the base and the format option, and how FormatWithOptions reads format,
 * grouping and decimal places from the options. A hand-built .mo catalogue checks that plural
 * forms use a count that keeps the last nine digits.
 */
#include "engine/size_format_base.h"
#include "engine/support/memory_options.h"

#include <gtest/gtest.h>

#include <wx/arrstr.h>
#include <wx/translation.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using ks::test::CMemoryOptions;
using F = CSizeFormatBase;

class SizeFormat : public ::testing::Test
{
protected:
    // The separators are static state, and one test changes them, so each test starts again from
    // "," for grouping and "." for decimals.
    void SetUp() override { CSizeFormatBase::SetSeparators(",", "."); }

    CMemoryOptions options;
};

struct FormatCase
{
    int64_t size;
    CSizeFormatBase::_format format;
    int places;
    const char* expected;
};

TEST_F(SizeFormat, UnitFormatsRoundUpNeverDown)
{
    // 1572864 is exactly 1.5 * 1048576, which gives 1.5 in IEC. In decimal it is 1.572864 MB,
    // rounded up to 1.6, 1.58 or 1.573. 1025 / 1024 = 1.00098 becomes 1.1, or 2 with no places.
    // 2^63-1 is just under 8 EiB, and 9.2234 EB rounds up to 9.3 or 9.224. 1234567890123 becomes
    // 1.24 TB.
    const FormatCase cases[] = {
        // size, format, decimal places, text
        {1572864, F::SIZE_FORMAT_IEC, 1, "1.5 MiB"},
        {1572864, F::SIZE_FORMAT_BINARY_SHORT, 1, "1.5 MB"},
        {1572864, F::SIZE_FORMAT_DECIMAL, 1, "1.6 MB"},  // 1 MB 572 thousandths, and a rest
        {1572864, F::SIZE_FORMAT_DECIMAL, 2, "1.58 MB"},
        {1572864, F::SIZE_FORMAT_DECIMAL, 3, "1.573 MB"},
        {1572864, F::SIZE_FORMAT_DECIMAL, 7, "1.6 MB"},  // unknown places count as one
        {1572864, F::SIZE_FORMAT_DECIMAL, 0, "2 MB"},
        {1025, F::SIZE_FORMAT_IEC, 1, "1.1 KiB"},
        {1025, F::SIZE_FORMAT_IEC, 0, "2 KiB"},
        {1024, F::SIZE_FORMAT_IEC, 1, "1024 B"},  // equal to the divider stays in bytes
        {1024, F::SIZE_FORMAT_IEC, 0, "1024 B"},
        {1000, F::SIZE_FORMAT_DECIMAL, 1, "1000 B"},
        {0, F::SIZE_FORMAT_IEC, 1, "0 B"},
        {-5, F::SIZE_FORMAT_IEC, 1, "0 B"},
        {1000000, F::SIZE_FORMAT_DECIMAL, 1, "1000.0 KB"},
        {1048576, F::SIZE_FORMAT_IEC, 2, "1024.00 KiB"},
        // 1023 KiB and 1023 bytes: 1000 thousandths overflow into the size
        {1048575, F::SIZE_FORMAT_IEC, 1, "1024.0 KiB"},
        {1048575, F::SIZE_FORMAT_IEC, 2, "1024.00 KiB"},
        {1048575, F::SIZE_FORMAT_IEC, 3, "1024.000 KiB"},
        {1048577, F::SIZE_FORMAT_IEC, 1, "1024.1 KiB"},
        {1049601, F::SIZE_FORMAT_IEC, 1, "1.1 MiB"},  // a byte below the remainder still counts
        {1073741824, F::SIZE_FORMAT_IEC, 1, "1024.0 MiB"},
        {1073741825, F::SIZE_FORMAT_IEC, 1, "1024.1 MiB"},
        {std::numeric_limits<int64_t>::max(), F::SIZE_FORMAT_IEC, 1, "8.0 EiB"},
        {std::numeric_limits<int64_t>::max(), F::SIZE_FORMAT_DECIMAL, 1, "9.3 EB"},
        {std::numeric_limits<int64_t>::max(), F::SIZE_FORMAT_DECIMAL, 3, "9.224 EB"},
        {1234567890123, F::SIZE_FORMAT_DECIMAL, 2, "1.24 TB"},
    };
    for (const auto& c : cases) {
        // The second call swaps both the suffix and the separator flags and must give the same
        // text.
        EXPECT_EQ(F::Format(options, c.size, false, c.format, true, c.places), c.expected)
            << c.size << " in format " << c.format << " with " << c.places << " places";
        // The suffix and the separator change nothing in unit formats.
        EXPECT_EQ(F::Format(options, c.size, true, c.format, false, c.places), c.expected);
    }
}

TEST_F(SizeFormat, ExactBytesAreGroupedWhenBothOptionAndCallerAllowIt)
{
    struct Case
    {
        int64_t size;
        bool suffix;
        int option;
        bool separator;
        const char* expected;
    };
    // Grouping appears only when both option and separator are 1 and true. "byte" is singular only
    // for 1. The int64 minimum is grouped behind its sign, like -1,234.
    const Case cases[] = {
        {1234567, true, 1, true, "1,234,567 bytes"},
        {1234567, false, 1, true, "1,234,567"},
        {1234567, true, 1, false, "1234567 bytes"},
        {1234567, true, 0, true, "1234567 bytes"},
        {1, true, 1, true, "1 byte"},
        {0, true, 1, true, "0 bytes"},
        {999, false, 1, true, "999"},
        {1000, false, 1, true, "1,000"},
        {-1234, false, 1, true, "-1,234"},
        {-123, false, 1, true, "-123"},
        {1000000000, true, 1, true, "1,000,000,000 bytes"},
        {std::numeric_limits<int64_t>::min(), false, 1, true, "-9,223,372,036,854,775,808"},
    };
    for (const auto& c : cases) {
        options.SetIntOption(OPTION_SIZE_USETHOUSANDSEP, c.option);
        EXPECT_EQ(F::Format(options, c.size, c.suffix, F::SIZE_FORMAT_BYTES, c.separator, 1), c.expected);
    }
}

TEST_F(SizeFormat, FormatNumberGroupsByOptionUnlessTheCallerForbidsIt)
{
    const bool yes = true, no = false;
    // With no flag given, grouping follows OPTION_SIZE_USETHOUSANDSEP. A false flag forbids
    // grouping, but a true flag cannot turn it on once the option is 0.
    EXPECT_EQ(F::FormatNumber(options, 1234567), "1,234,567");
    EXPECT_EQ(F::FormatNumber(options, 1234567, &yes), "1,234,567");
    EXPECT_EQ(F::FormatNumber(options, 1234567, &no), "1234567");
    options.SetIntOption(OPTION_SIZE_USETHOUSANDSEP, 0);
    EXPECT_EQ(F::FormatNumber(options, 1234567, &yes), "1234567");
}

TEST_F(SizeFormat, TheLocaleSeparatorsAreUsed)
{
    CSizeFormatBase::SetSeparators(".", ",");
    EXPECT_EQ(F::Format(options, 1572864, false, F::SIZE_FORMAT_IEC, true, 1), "1,5 MiB");
    EXPECT_EQ(F::FormatNumber(options, 1234567), "1.234.567");

    // A locale without a grouping character groups nothing; one whose decimal
    // separator cannot be read shows ".".
    CSizeFormatBase::SetSeparators("", "");
    EXPECT_EQ(F::Format(options, 1572864, false, F::SIZE_FORMAT_IEC, true, 1), "1.5 MiB");
    EXPECT_EQ(F::FormatNumber(options, 1234567), "1234567");

    // A grouping separator of several UTF-8 bytes is inserted whole between each group of three
    // digits.
    CSizeFormatBase::SetSeparators(wxString::FromUTF8("\xE2\x80\xAF"), ",");
    EXPECT_EQ(F::FormatNumber(options, 1234567), wxString::FromUTF8("1\xE2\x80\xAF" "234\xE2\x80\xAF" "567"));
}

TEST_F(SizeFormat, UnitsFollowBaseAndFormatOption)
{
    struct Case
    {
        int format_option;
        int power;
        int base;
        const char* expected;
    };
    // With base 1000, the decimal names come whatever the option is. With base 1024, only option 2
    // gives names without the "i".
    const Case cases[] = {
        {0, 1, 1024, "KiB"}, {1, 2, 1024, "MiB"}, {2, 3, 1024, "GB"}, {3, 4, 1024, "TiB"},
        {0, 5, 1000, "PB"},  {2, 6, 1000, "EB"},  {1, 6, 1024, "EiB"},
    };
    for (const auto& c : cases) {
        options.SetIntOption(OPTION_SIZE_FORMAT, c.format_option);
        EXPECT_EQ(F::GetUnit(options, c.power, c.base), c.expected);
    }
    options.SetIntOption(OPTION_SIZE_FORMAT, 0);
    // FormatUnit does not scale: 12345 stays 12345 and is grouped, and the power only picks the
    // unit.
    EXPECT_EQ(F::FormatUnit(options, 12345, 1), "12,345 KiB");
    EXPECT_EQ(F::FormatUnit(options, 100, 2, 1000), "100 MB");
}

TEST_F(SizeFormat, FormatWithOptionsReadsFormatSeparatorAndPlaces)
{
    struct Case
    {
        int format;
        int separator;
        int places;
        bool suffix;
        const char* expected;
    };
    // Format option 0 writes exact bytes and 1 writes IEC. Option 2 rounds 1.5 up to "2 MB" with
    // no places, and option 3 gives decimal 1.573 MB with three places.
    const Case cases[] = {
        {0, 1, 1, true, "1,572,864 bytes"},
        {0, 0, 1, false, "1572864"},
        {1, 1, 2, false, "1.50 MiB"},
        {2, 1, 0, false, "2 MB"},
        {3, 1, 3, false, "1.573 MB"},
    };
    for (const auto& c : cases) {
        options.SetIntOption(OPTION_SIZE_FORMAT, c.format);
        options.SetIntOption(OPTION_SIZE_USETHOUSANDSEP, c.separator);
        options.SetIntOption(OPTION_SIZE_DECIMALPLACES, c.places);
        EXPECT_EQ(F::FormatWithOptions(options, 1572864, c.suffix), c.expected);
    }
}

// A catalogue whose plural rule looks at the last digits (as in Russian),
// built in memory as a .mo file.
class PluralCatalogue final : public wxTranslationsLoader
{
public:
    // Builds the catalogue anew on each load. The empty original carries the header with charset
    // and plural rule. Its one translated string holds embedded null bytes, so both texts are
    // built with explicit lengths: "%s byte" plus a null plus "%s bytes" is 16 bytes, and the
    // three forms make 21.
    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString&) override
    {
        const std::vector<std::pair<std::string, std::string>> strings = {
            {"", "Content-Type: text/plain; charset=UTF-8\n"
                 "Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : "
                 "n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);\n"},
            {std::string("%s byte\0%s bytes", 16), std::string("%s one\0%s few\0%s many", 21)},
        };
        std::string mo = BuildMo(strings);
        return wxMsgCatalog::CreateFromData(wxScopedCharBuffer::CreateOwned(Copy(mo), mo.size()), domain);
    }
    wxArrayString GetAvailableTranslations(const wxString&) const override
    {
        wxArrayString langs;
        langs.push_back("ru");
        return langs;
    }

private:
    static char* Copy(const std::string& s)
    {
        // malloc is used because wxScopedCharBuffer::CreateOwned takes ownership of the buffer and
        // releases it with free.
        char* p = static_cast<char*>(malloc(s.size()));
        memcpy(p, s.data(), s.size());
        return p;
    }

    // Appends v as four bytes, lowest byte first.
    static void Put32(std::string& out, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) {
            out += static_cast<char>((v >> (8 * i)) & 0xff);
        }
    }

    static std::string BuildMo(const std::vector<std::pair<std::string, std::string>>& strings)
    {
        // The header is 7 words (28 bytes). Each table entry holds a length and an offset, 8 bytes
        // per string. With n = 2, the original table sits at 28, the translations at 44, and the
        // string data starts at 60.
        const uint32_t n = static_cast<uint32_t>(strings.size());
        const uint32_t originals = 28, translations = originals + 8 * n;
        uint32_t offset = translations + 8 * n;
        std::string header, tables, data;
        // The .mo magic number, then revision 0, the count, the two table offsets, a hash table
        // size of 0, and its offset.
        Put32(header, 0x950412de);
        Put32(header, 0);
        Put32(header, n);
        Put32(header, originals);
        Put32(header, translations);
        Put32(header, 0);
        Put32(header, offset);
        std::string origTable, transTable;
        // Pass 0 writes the original strings and pass 1 the translations. Each text is
        // null-terminated and advances the offset by its size plus 1, so the offsets match where
        // data places it.
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& s : strings) {
                const std::string& text = pass ? s.second : s.first;
                Put32(pass ? transTable : origTable, static_cast<uint32_t>(text.size()));
                Put32(pass ? transTable : origTable, offset);
                data += text;
                data += '\0';
                offset += static_cast<uint32_t>(text.size()) + 1;
            }
        }
        return header + origTable + transTable + data;
    }
};

TEST_F(SizeFormat, ThePluralFormFollowsTheLastNineDigits)
{
    auto* translations = new wxTranslations;
    // wxTranslations::Set takes ownership of the object; Set(nullptr) at the end removes it so
    // later tests format untranslated.
    wxTranslations::Set(translations);
    translations->SetLoader(new PluralCatalogue);
    translations->SetLanguage("ru");
    ASSERT_TRUE(translations->AddCatalog("kestrelon"));

    struct Case
    {
        int64_t size;
        const char* expected;
    };
    // Counts above 1,000,000,000 are reduced to 1,000,000,000 plus the last nine digits, which
    // keeps n%10 and n%100 for the rule. 4294967297 = 2^32 + 1 becomes 1,294,967,297, which ends
    // in 7 and so is "many", where a 32-bit cut would have given 1 and "one".
    const Case cases[] = {
        {1, "1 one"},
        {3, "3 few"},
        {11, "11 many"},
        {1000000000, "1,000,000,000 many"},         // counted as itself
        {1000000001, "1,000,000,001 one"},          // as 1,000,000,001
        {2000000001, "2,000,000,001 one"},          // also as 1,000,000,001
        {5000000003, "5,000,000,003 few"},          // as 1,000,000,003
        {4294967297, "4,294,967,297 many"},         // as 1,294,967,297, not as 1
    };
    for (const auto& c : cases) {
        EXPECT_EQ(F::Format(options, c.size, true, F::SIZE_FORMAT_BYTES, true, 1), c.expected);
    }
    wxTranslations::Set(nullptr);
}

}  // namespace
