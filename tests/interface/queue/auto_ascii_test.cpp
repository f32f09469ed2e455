/*
 * Unit tests for the escaped extension list, VMS revision stripping and the automatic ASCII/binary
 * choice. The decoder and encoder are checked on their own and as a round trip. The AutoAscii
 * tests set transfer options through the fixture's options, rebuild the cached extension list with
 * ReloadAsciiExtensionList, then ask IsAsciiRemoteFile or IsAsciiLocalFile, so each decision
 * depends on a reload after the options change.
 */
#include "interface/queue/ascii_extension_list.h"
#include "interface/queue/auto_ascii.h"
#include "interface/views/vms_revision.h"
#include "queue_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Turns the decoded wxStrings into UTF-8 std::strings so gtest can compare them with the literal
// expectations and print them on failure.
std::vector<std::string> Utf8(const std::vector<wxString>& entries)
{
    std::vector<std::string> out;
    for (const wxString& e : entries) {
        out.push_back(e.utf8_string());
    }
    return out;
}

TEST(AsciiExtensionList, DecodesLeftToRightWithBackslashEscapes)
{
    const struct
    {
        const char* stored;
        std::vector<std::string> entries;
    } cases[] = {
        {"c|a\\|b|x\\\\y", {"c", "a|b", "x\\y"}},
        {"a||b", {"a", "b"}},
        {"|a", {"a"}},
        {"a|", {"a", ""}},
        {"", {""}},
        {"a\\\\|b", {"a\\", "b"}},  // an entry ending in a backslash
        {"a\\|b", {"a|b"}},
        {"a\\", {"a\\"}},           // a backslash at the very end stands for itself
        {"\\\\\\|", {"\\|"}},
        {"txt|TXT|x", {"txt", "TXT", "x"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8(DecodeAsciiExtensionList(wxString::FromUTF8(c.stored))), c.entries) << c.stored;
    }
}

TEST(AsciiExtensionList, EncodesSoThatDecodingGivesTheEntriesBack)
{
    EXPECT_EQ(EncodeAsciiExtensionList({"c", "a|b", "x\\y"}), "c|a\\|b|x\\\\y");
    // The lists include lone backslashes and bars, a trailing empty entry and non-ASCII text; each
    // must survive encoding followed by decoding unchanged.
    const std::vector<std::vector<wxString>> lists = {
        {"a\\", "b"}, {"\\", "|", "\\|"}, {"txt"}, {"a", ""}, {wxString::FromUTF8("ä\\ö|ü")},
    };
    for (const auto& list : lists) {
        EXPECT_EQ(DecodeAsciiExtensionList(EncodeAsciiExtensionList(list)), list)
            << EncodeAsciiExtensionList(list).utf8_string();
    }
}

TEST(StripVMSRevision, OnlyADigitRevisionAfterTheFirstCharacterGoes)
{
    const struct
    {
        const char* name;
        const char* stripped;
    } cases[] = {
        {"FILE.TXT;12", "FILE.TXT"}, {"FILE.TXT;", "FILE.TXT;"}, {"FILE.TXT;1A", "FILE.TXT;1A"}, {";1", ";1"},
        {"A;B;3", "A;B"},            {"A;3;B", "A;3;B"},         {"plain", "plain"},            {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StripVMSRevision(c.name), c.stripped) << c.name;
    }
}

class AutoAscii : public ::testing::Test
{
protected:
    // Rebuilds the list from the current options, so each test starts from a list that matches
    // them.
    void SetUp() override { ReloadAsciiExtensionList(); }

    ks::test::QueueOptions options_;
};

TEST_F(AutoAscii, DecisionsForNamesByTheOptions)
{
    const struct
    {
        int mode;        // option 45
        const char* extensions;  // option 46, null: the default list
        int noExtension;  // option 47
        int dotFiles;     // option 48
        const char* name;
        ServerType type;
        bool ascii;
    } cases[] = {
        {0, nullptr, 1, 1, "README.TXT", UNIX, true},
        {0, nullptr, 1, 1, "photo.jpg", UNIX, false},
        {0, nullptr, 1, 1, "Makefile", UNIX, true},
        {0, nullptr, 0, 1, "Makefile", UNIX, false},
        {0, nullptr, 1, 1, ".bashrc", UNIX, true},
        {0, nullptr, 1, 0, ".bashrc", UNIX, false},
        {0, nullptr, 1, 1, ".hidden.jpg", UNIX, true},  // the dot rule wins
        {0, nullptr, 1, 1, "ends.", UNIX, false},
        {1, nullptr, 0, 0, "photo.jpg", UNIX, true},
        {1, nullptr, 0, 0, "Makefile", UNIX, true},
        {2, nullptr, 1, 1, "notes.txt", UNIX, false},
        {2, nullptr, 1, 1, ".bashrc", UNIX, false},
        {2, nullptr, 1, 1, "Makefile", UNIX, false},
        {0, nullptr, 1, 1, "NOTES.TXT;12", VMS, true},
        {0, nullptr, 1, 1, "NOTES.TXT;12", UNIX, false},
        {0, nullptr, 0, 1, "MAKEFILE;3", VMS, false},
        {0, "a\\|b|x", 1, 1, "file.a|b", UNIX, true},
        {0, "a\\|b|x", 1, 1, "file.a", UNIX, false},
        {0, "", 1, 1, "notes.txt", UNIX, false},
        {0, "", 1, 1, "noext", UNIX, true},
        {0, "ÄRGER|txt", 1, 1, "x.ärger", UNIX, true},
        {0, "txt", 1, 1, "x.TxT", UNIX, true},
        {0, "i", 1, 1, "x.I", UNIX, true},
    };
    for (const auto& c : cases) {
        options_->SetIntOption(OPTION_ASCIIBINARY, c.mode);
        options_->SetIntOption(OPTION_ASCIINOEXT, c.noExtension);
        options_->SetIntOption(OPTION_ASCIIDOTFILE, c.dotFiles);
        if (c.extensions) {
            options_->SetStringOption(OPTION_ASCIIFILES, wxString::FromUTF8(c.extensions));
        }
        // The new options take effect only after this reload (see TheListChangesOnlyWithAReload).
        ReloadAsciiExtensionList();
        EXPECT_EQ(IsAsciiRemoteFile(wxString::FromUTF8(c.name), c.type), c.ascii)
            << c.name << " mode " << c.mode << " list " << (c.extensions ? c.extensions : "(default)");
        if (c.extensions) {
            options_->SetStringOption(OPTION_ASCIIFILES, COptions::Get()->GetStringOption(OPTION_ASCIIFILES));
        }
    }
}

TEST_F(AutoAscii, LocalNamesAreJudgedAfterTheirLastSlash)
{
    // Only the part after the last '/' is judged, so a directory's extension doesn't count. On
    // UNIX a backslash is part of the name.
    EXPECT_TRUE(IsAsciiLocalFile("/home/user.jpg/notes.txt", UNIX));
    EXPECT_FALSE(IsAsciiLocalFile("/home/user.txt/photo.jpg", UNIX));
    EXPECT_TRUE(IsAsciiLocalFile("/home/dir.jpg/Makefile", UNIX));
    EXPECT_FALSE(IsAsciiLocalFile("/home/x\\a.txt.jpg", UNIX)) << "a backslash is part of the name";
}

TEST_F(AutoAscii, TheListChangesOnlyWithAReload)
{
    EXPECT_TRUE(IsAsciiRemoteFile("a.txt", UNIX));
    options_->SetStringOption(OPTION_ASCIIFILES, "jpg");
    // The option changed, but the cached list still holds txt until the reload.
    EXPECT_TRUE(IsAsciiRemoteFile("a.txt", UNIX));
    ReloadAsciiExtensionList();
    EXPECT_FALSE(IsAsciiRemoteFile("a.txt", UNIX));
    EXPECT_TRUE(IsAsciiRemoteFile("a.JPG", UNIX));
}

}  // namespace
