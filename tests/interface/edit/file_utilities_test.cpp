/*
 * Tests the helpers that connect local files to the desktop: percent-encoding paths into file
 * URLs, handing folders to the file manager, finding the download folder, splitting commands, PATH
 * lookup, the system's association, and renaming local files. Starting programs and showing
 * message boxes go through replaceable hooks. Each case installs a recording hook and restores the
 * previous one at its end, so no process starts and no dialog appears. Folders and settings come
 * from the test environment's HOME, XDG_CONFIG_HOME and XDG_DATA_HOME, and the cases write into
 * them.
 */
#include "engine/local/local_file_system.h"
#include "interface/app/message_box.h"
#include "interface/edit/file_url.h"
#include "interface/edit/open_in_file_manager.h"
#include "interface/edit/program_lookup.h"
#include "interface/edit/system_association.h"
#include "interface/update/download_dir.h"
#include "interface/views/local/rename_local_file.h"

#include "interface_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using ks::test::WriteFile;

// Shorthand that turns UTF-8 test text into a wxString.
wxString U(const std::string& utf8)
{
    return wxString::FromUTF8(utf8);
}

TEST(PathToFileUrl, EncodesEveryOtherByteWithTwoHexDigits)
{
    const struct
    {
        std::string path;
        std::string url;
    } cases[] = {
        {"/home/user/My Files", "file:///home/user/My%20Files"},
        {"/tmp/\xC3\xA4", "file:///tmp/%c3%a4"},
        {"/it's", "file:///it%27s"},
        {"/a\tb\nc", "file:///a%09b%0ac"},
        {"/what?x=1#top%", "file:///what%3fx=1%23top%25"},
        {"/back\\slash", "file:///back%5cslash"},
        {"/$_-.+!*(),:@&=/", "file:///$_-.+!*(),:@&=/"},
        {"/", "file:///"},
        {"relative", "file:///relative"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathToFileUrl(U(c.path)).utf8_string(), c.url) << c.path;
    }
    // A lone surrogate has no UTF-8 form.
    wxString broken = wxS("/a");
    broken += wxUniChar(0xD800);
    // With no UTF-8 form there is nothing to encode, and the empty result signals failure.
    EXPECT_TRUE(PathToFileUrl(broken).empty());
}

TEST(OpenInFileManager, HandsTheDirectorysUrlToTheDesktop)
{
    ks::test::EnsureWx();
    std::vector<std::vector<std::string>> handed;
    bool answer = true;
    // The hook records the argument vector instead of starting anything, and returns `answer` as
    // the start's result.
    const DesktopStartHook previous = SetDesktopStartHook([&](const std::vector<std::string>& argv) {
        handed.push_back(argv);
        return answer;
    });
    EXPECT_TRUE(OpenInFileManager(U("/home/x y/\xC3\xA4")));
    EXPECT_TRUE(OpenInFileManager(wxS("/")));
    // When the hook reports failure, OpenInFileManager returns false too.
    answer = false;
    EXPECT_FALSE(OpenInFileManager(wxS("/tmp")));
    wxString broken = wxS("/a");
    broken += wxUniChar(0xD800);
    // The broken path never reaches the hook, so `handed` ends up with three entries for four
    // calls.
    EXPECT_FALSE(OpenInFileManager(broken));
    SetDesktopStartHook(previous);

    const std::vector<std::vector<std::string>> expected = {
        {"gio", "open", "file:///home/x%20y/%c3%a4"},
        {"gio", "open", "file:///"},
        {"gio", "open", "file:///tmp"},
    };
    EXPECT_EQ(handed, expected);
}

TEST(OpenInFileManager, AFolderWhoseNameIsNoUtf8OpensThatFolder)
{
    ks::test::EnsureWx();
    const std::string parent = ks::test::MakeTempDir("bytes");
    // "café" in Latin-1, a blank and a byte that UTF-8 never has.
    ASSERT_EQ(mkdir((parent + "/caf\xe9 \xff").c_str(), 0755), 0);
    // The name as the local views read it.
    CLocalFileSystem fs;
    // Reads the name back through CLocalFileSystem, so the wxString holds non-UTF-8 bytes in
    // whatever form that layer gives them.
    ASSERT_TRUE(fs.BeginFindFiles(wxString::FromUTF8(parent + "/"), false));
    wxString name;
    ASSERT_TRUE(fs.GetNextFile(name));

    std::vector<std::string> handed;
    const DesktopStartHook previous = SetDesktopStartHook([&](const std::vector<std::string>& argv) {
        handed = argv;
        return true;
    });
    // The UTF-8 parent joined with that name must map back to the original bytes.
    EXPECT_TRUE(OpenInFileManager(wxString::FromUTF8(parent + "/") + name));
    SetDesktopStartHook(previous);
    ASSERT_EQ(handed.size(), 3u);
    // The bytes 0xe9 and 0xff become %e9 and %ff, and the blank becomes %20. The parent path is
    // expected to need no encoding.
    EXPECT_EQ(handed[2], "file://" + parent + "/caf%e9%20%ff");

    // The URL's path, decoded, is the folder on the disk.
    std::string path;
    // Strips the scheme, leaving a path that starts with "/".
    const std::string url = handed[2].substr(std::strlen("file://"));
    for (size_t i = 0; i < url.size(); ++i) {
        // Decodes each "%XX" sequence. A "%" without two characters after it is copied as it is.
        if (url[i] == '%' && i + 2 < url.size()) {
            path += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
            i += 2;
        }
        else {
            path += url[i];
        }
    }
    struct stat st {};
    // A stat on the decoded bytes proves that the URL names the folder created above.
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(GetDownloadDir, DesktopDownloadDirectoryElseDocumentsElseHome)
{
    ks::test::EnsureWx();
    const std::string home = std::getenv("HOME");
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    // Before any user-dirs.dirs exists, the answer is the home folder, with a trailing "/".
    EXPECT_EQ(GetDownloadDir().GetPath().utf8_string(), home + "/");

    const struct
    {
        std::string file;
        std::string dir;
    } cases[] = {
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Down loads\"\n", home + "/Down loads/"},
        {"XDG_DOWNLOAD_DIR=\"/srv/shared \\\"dl\\\"\"\n", "/srv/shared \"dl\"/"},
        {"XDG_DOWNLOAD_DIR=\"relative/dl\"\n", home + "/"},
        {"XDG_DOWNLOAD_DIR=$HOME/unquoted\n", home + "/"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", home + "/Papers/"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\nXDG_DOWNLOAD_DIR=\"/srv/dl\"\n", "/srv/dl/"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\nXDG_DOWNLOAD_DIR=\"relative/dl\"\n", home + "/Papers/"},
    };
    // Each case overwrites the file, and every call reads it again. From the cases: "$HOME" is
    // expanded and escaped quotes are unescaped. A relative or unquoted value is ignored. The
    // download folder wins over the documents folder, and an invalid download entry falls back to
    // documents.
    for (const auto& c : cases) {
        WriteFile(config + "/user-dirs.dirs", c.file);
        EXPECT_EQ(GetDownloadDir().GetPath().utf8_string(), c.dir) << c.file;
    }
}

TEST(UnquoteCommand, SplitsProgramAndArguments)
{
    const struct
    {
        std::string command;
        // When true, a comma or "#" outside quotes ends the program part, and the blanks after it
        // are dropped. When false, a comma is an ordinary character.
        bool dde;
        // False for a quote left open. The command is then returned unchanged and the arguments
        // empty.
        bool ok;
        std::string program;
        std::string arguments;
    } cases[] = {
        {"\"/opt/my editor/ed\" -n file", false, true, "/opt/my editor/ed", "-n file"},
        {"/usr/bin/gedit   --new-window %f", false, true, "/usr/bin/gedit", "--new-window %f"},
        {"ed", false, true, "ed", ""},
        {"", false, true, "", ""},
        {"'it''s' x", false, true, "it's", "x"},
        {"\"say \"\"hi\"\"\" x", false, true, "say \"hi\"", "x"},
        {"\"a'b\" c", false, true, "a'b", "c"},
        {"'a\"b' c", false, true, "a\"b", "c"},
        {"pre\"fix mid\"post arg", false, true, "prefix midpost", "arg"},
        {"prog,topic", true, true, "prog", "topic"},
        {"prog#  item", true, true, "prog", "item"},
        {"\"my,prog\",topic", true, true, "my,prog", "topic"},
        {"prog,topic", false, true, "prog,topic", ""},
        {"\"/a b -x", false, false, "\"/a b -x", ""},
        {"'a''", false, false, "'a''", ""},
    };
    for (const auto& c : cases) {
        wxString command = U(c.command);
        // Starts as "stale" to show that every call overwrites the arguments, even when it fails.
        wxString arguments = wxS("stale");
        EXPECT_EQ(UnquoteCommand(command, arguments, c.dde), c.ok) << c.command;
        EXPECT_EQ(command.utf8_string(), c.program) << c.command;
        EXPECT_EQ(arguments.utf8_string(), c.arguments) << c.command;
    }
}

// PATH holds a folder with files without an execute bit before the one with
// the programs; the working directory is never searched.
TEST(ProgramLookup, FindsExecutableFilesOnly)
{
    const std::string plain = ks::test::MakeTempDir("plain");
    const std::string bin = ks::test::MakeTempDir("bin");
    // "tool" exists in both folders. The non-executable copy in `plain` comes first in PATH, yet
    // the copy in `bin` must be the one found.
    for (const char* name : {"tool", "only-plain"}) {
        WriteFile(plain + "/" + name, "#!/bin/sh\n");
        chmod((plain + "/" + name).c_str(), 0644);
    }
    WriteFile(bin + "/tool", "#!/bin/sh\n");
    chmod((bin + "/tool").c_str(), 0755);
    WriteFile(bin + "/user-only", "#!/bin/sh\n");
    // Execute permission for the owner alone is enough.
    chmod((bin + "/user-only").c_str(), 0700);
    // A folder has execute bits, but it must not count as a program.
    fs::create_directory(bin + "/folder");
    fs::current_path(plain);
    // PATH starts with "." while the working directory is `plain`.
    setenv("PATH", (".:" + plain + ":" + bin).c_str(), 1);

    const struct
    {
        std::string program;
        bool found;
        std::string result;
    } cases[] = {
        {"tool", true, bin + "/tool"},
        {"user-only", true, bin + "/user-only"},
        {"only-plain", false, "only-plain"},
        {"folder", false, "folder"},
        {"missing", false, "missing"},
        {"/anywhere/at/all", true, "/anywhere/at/all"},
    };
    for (const auto& c : cases) {
        wxString program = U(c.program);
        EXPECT_EQ(FindProgramInPath(program), c.found) << c.program;
        // When nothing is found, the name is left as given.
        EXPECT_EQ(program.utf8_string(), c.result) << c.program;
    }
    // With PATH unset, not even "tool" is found.
    unsetenv("PATH");
    wxString program = wxS("tool");
    EXPECT_FALSE(FindProgramInPath(program));

    // ProgramExists checks the given path only: it must be a file with an execute bit, not a
    // folder, a missing path or an empty name.
    EXPECT_TRUE(ProgramExists(U(bin + "/tool")));
    EXPECT_TRUE(ProgramExists(U(bin + "/user-only")));
    EXPECT_FALSE(ProgramExists(U(plain + "/tool")));
    EXPECT_FALSE(ProgramExists(U(bin + "/folder")));
    EXPECT_FALSE(ProgramExists(U(bin + "/missing")));
    EXPECT_FALSE(ProgramExists(wxString()));
}

// The desktop's default application for text files, set in the test's own
// XDG folders.
TEST(GetSystemAssociation, DesktopDefaultApplicationsCommand)
{
    ks::test::EnsureWx();
    const std::string bin = ks::test::MakeTempDir("my bin");
    WriteFile(bin + "/viewer", "#!/bin/sh\n");
    chmod((bin + "/viewer").c_str(), 0755);
    const std::string apps = std::string(std::getenv("XDG_DATA_HOME")) + "/applications";
    fs::create_directories(apps);
    // The Exec line quotes the program, because "my bin" contains a blank.
    WriteFile(apps + "/ks-viewer.desktop", "[Desktop Entry]\nType=Application\nName=KS Viewer\nExec=\"" + bin +
                                               "/viewer\" --view %f\nMimeType=text/plain;\n");
    WriteFile(std::string(std::getenv("XDG_CONFIG_HOME")) + "/mimeapps.list",
              "[Default Applications]\ntext/plain=ks-viewer.desktop\n");

    bool exists = false;
    // Returns the Exec line as written, with %f still in it, and sets exists because the viewer is
    // executable.
    EXPECT_EQ(GetSystemAssociation(wxS("notes.txt"), exists).utf8_string(), "\"" + bin + "/viewer\" --view %f");
    EXPECT_TRUE(exists);

    // For names with no association here, the result is empty and exists keeps whatever value it
    // had before.
    for (bool before : {true, false}) {
        exists = before;
        EXPECT_TRUE(GetSystemAssociation(wxS("README"), exists).empty());
        EXPECT_EQ(exists, before);
        EXPECT_TRUE(GetSystemAssociation(wxS("data.kszzq"), exists).empty());
        EXPECT_EQ(exists, before);
    }
}

class RenameLocalFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ks::test::EnsureWx();
        dir_ = ks::test::MakeTempDir("rename");
        // Records every box and answers wxOK, so no dialog is shown. TearDown restores the
        // previous hook.
        previous_ = SetMessageBoxHook([this](const wxString& message, const wxString& caption, long style) {
            boxes_.push_back({caption.utf8_string(), message.utf8_string(), style});
            return wxOK;
        });
    }
    void TearDown() override { SetMessageBoxHook(previous_); }

    // Passes the folder without a trailing "/", while the first case passes one, so both forms are
    // exercised.
    bool Rename(const std::string& from, const std::string& to)
    {
        return RenameLocalFile(nullptr, U(dir_), U(from), U(to));
    }

    struct Box
    {
        std::string caption;
        std::string text;
        long style;
    };
    std::string dir_;
    std::vector<Box> boxes_;
    MessageBoxHook previous_;
};

TEST_F(RenameLocalFileTest, RenamesAndCutsLongNamesToWholeCharacters)
{
    WriteFile(dir_ + "/a", "A");
    EXPECT_TRUE(RenameLocalFile(nullptr, U(dir_ + "/"), wxS("a"), wxS("b c")));
    EXPECT_EQ(ks::test::ReadFile(dir_ + "/b c"), "A");

    WriteFile(dir_ + "/long", "L");
    // A name of 300 bytes is cut to 255.
    EXPECT_TRUE(Rename("long", std::string(300, 'x')));
    EXPECT_EQ(ks::test::ReadFile(dir_ + "/" + std::string(255, 'x')), "L");

    // 200 two-byte characters: 255 bytes would end inside the 128th.
    std::string umlauts;
    for (int i = 0; i < 200; ++i) {
        umlauts += "\xC3\xA4";
    }
    WriteFile(dir_ + "/wide", "W");
    EXPECT_TRUE(Rename("wide", umlauts));
    // The cut stops at 254 bytes, which is 127 whole characters.
    EXPECT_EQ(ks::test::ReadFile(dir_ + "/" + umlauts.substr(0, 254)), "W");
    // Cutting a name shows no message box.
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(RenameLocalFileTest, InvalidCharacterIsRefusedWithItsBox)
{
    WriteFile(dir_ + "/a", "A");
    // Each forbidden character is refused, including "/".
    for (const char* name : {"a?b", "x:y", "p|q", "back\\slash", "sub/dir"}) {
        EXPECT_FALSE(Rename("a", name)) << name;
    }
    // Each refusal shows one box, with the same caption and text.
    ASSERT_EQ(boxes_.size(), 5u);
    EXPECT_EQ(boxes_[0].caption, "Invalid filename");
    EXPECT_EQ(boxes_[0].text, "Filenames may not contain any of the following characters: / \\ : * ? \" < > |");
    EXPECT_TRUE(boxes_[0].style & wxICON_EXCLAMATION);
    EXPECT_EQ(ks::test::ReadFile(dir_ + "/a"), "A");
}

// An existing file or folder is never replaced; a vanished source is
// reported. Each shows the system's own error text.
TEST_F(RenameLocalFileTest, FailuresShowTheSystemsErrorText)
{
    WriteFile(dir_ + "/a", "A");
    WriteFile(dir_ + "/b", "B");
    fs::create_directory(dir_ + "/d1");
    fs::create_directory(dir_ + "/d2");
    WriteFile(dir_ + "/d2/keep", "K");

    // The target is an existing file, a folder that holds a file, and a folder respectively, and
    // the last source does not exist.
    EXPECT_FALSE(Rename("a", "b"));
    EXPECT_FALSE(Rename("d1", "d2"));
    EXPECT_FALSE(Rename("a", "d2"));
    EXPECT_FALSE(Rename("gone", "new"));
    const std::string exists_text = std::strerror(EEXIST);
    ASSERT_EQ(boxes_.size(), 4u);
    // In all three refusals over existing targets the text is EEXIST's, even for a file onto a
    // folder or a folder onto a folder.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(boxes_[i].text, exists_text) << i;
        EXPECT_TRUE(boxes_[i].style & wxICON_ERROR);
    }
    EXPECT_EQ(boxes_[3].text, std::strerror(ENOENT));
    // None of the failed renames changed any file or folder.
    EXPECT_EQ(ks::test::ReadFile(dir_ + "/a"), "A");
    EXPECT_EQ(ks::test::ReadFile(dir_ + "/b"), "B");
    EXPECT_EQ(ks::test::ReadFile(dir_ + "/d2/keep"), "K");
    EXPECT_TRUE(fs::is_directory(dir_ + "/d1"));
    EXPECT_FALSE(fs::exists(dir_ + "/new"));
}

}  // namespace
