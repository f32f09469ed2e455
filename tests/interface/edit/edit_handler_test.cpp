// The handler of files opened in other programs, without a window: names of
// the local copies, the commands and argument vectors the settings give,
// the program started with the file as one argument, and the entries'
// life without uploads (those run through the queue, in the gui tests).

#include "interface/edit/edit_handler.h"

#include "edit_test_support.h"
#include "interface/edit/edit_file_name.h"
#include "interface/edit/file_url.h"
#include "interface/edit/open_command.h"
#include "queue_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using ks::test::EditDesktop;
using ks::test::SetEditOptions;
using ks::test::WriteTextFile;

std::vector<std::string> Utf8(const std::vector<wxString>& args)
{
    std::vector<std::string> out;
    for (const wxString& arg : args) {
        out.push_back(arg.utf8_string());
    }
    return out;
}

class EditHandlerTest : public ::testing::Test
{
protected:
    // Creates the handler anew for every case. The assertion stops a case before handler_ could be
    // used as a null pointer.
    void SetUp() override
    {
        handler_ = CEditHandler::Create();
        ASSERT_NE(handler_, nullptr);
    }
    // Releases whatever handler Get() returns rather than handler_, then handles events still
    // queued from the case, so none of them carry over into the next case.
    void TearDown() override
    {
        if (CEditHandler::Get()) {
            CEditHandler::Get()->Release();
        }
        ks::test::ProcessPendingEvents();
    }

    // Each distinct host name gives a distinct server. The name cases below rely on this to open
    // the same remote name more than once.
    CServer Server(const wxString& host) const { return ks::test::MakeServer(host); }

    // A placeholder program that exists (never started by these cases).
    static std::string ExistingProgram()
    {
        // The folder name used here ends up with a blank in the path, so any command naming this
        // program must quote it. Mode 0755 makes the file count as an existing executable.
        const std::string path = ks::test::MakeTempDir("programs") + "/my editor";
        WriteTextFile(path, "#!/bin/false\n");
        chmod(path.c_str(), 0755);
        return path;
    }

    // As a member, this is constructed before SetUp runs and destroyed after TearDown, so it spans
    // the whole case.
    ks::test::QueueOptions options_;
    CEditHandler* handler_{};
};

TEST_F(EditHandlerTest, TemporaryNames)
{
    // The expected names below are built as dir plus the file name, so this folder path already
    // ends with its separator.
    const wxString dir = handler_->GetLocalDirectory();
    ASSERT_FALSE(dir.empty());
    const CServerPath path(wxS("/pub"), UNIX);
    // Turns on replacement of characters a local name cannot hold, using "_". The "a:b?c.txt" and
    // ".." cases depend on it.
    COptions::Get()->SetIntOption(OPTION_INVALID_CHAR_REPLACE_ENABLE, 1);
    COptions::Get()->SetStringOption(OPTION_INVALID_CHAR_REPLACE, wxS("_"));

    // What fits beside the folder's path in 255 characters.
    const size_t room = 255 - dir.size();
    // With 300 characters, the stem is longer than the room left beside any folder path, so every
    // case using it must be cut.
    const wxString longStem(wxS('a'), 300);

    // Taken names get " 2", " 3" and so on before the last dot; a leading dot is not an extension.
    // For "too long, taken", " 2" uses 2 characters and ".txt" 4, so with a 40-character folder
    // room is 215 and the stem keeps 209 characters.
    const struct
    {
        const char* description;
        std::vector<wxString> opened;  // remote names opened before, one server each
        std::vector<wxString> stale;   // files left in the folder
        wxString name;
        wxString expected;  // the copy's name
    } cases[] = {
        {"a free name", {}, {}, wxS("report.txt"), wxS("report.txt")},
        {"the second server", {wxS("report.txt")}, {}, wxS("report.txt"), wxS("report 2.txt")},
        {"the third server", {wxS("report.txt"), wxS("report.txt")}, {}, wxS("report.txt"), wxS("report 3.txt")},
        {"a leading dot", {wxS(".profile")}, {}, wxS(".profile"), wxS(".profile 2")},
        {"two dots", {wxS("archive.tar.gz")}, {}, wxS("archive.tar.gz"), wxS("archive.tar 2.gz")},
        {"no dot", {wxS("Makefile")}, {}, wxS("Makefile"), wxS("Makefile 2")},
        {"a stale file no entry uses", {}, {wxS("notes.txt")}, wxS("notes.txt"), wxS("notes.txt")},
        {"characters a local name cannot hold", {}, {}, wxS("a:b?c.txt"), wxS("a_b_c.txt")},
        {"a name that is a folder's", {}, {}, wxS(".."), wxS("_")},
        {"too long with an extension", {}, {}, longStem + wxS(".txt"), longStem.Left(room - 4) + wxS(".txt")},
        {"too long without a dot", {}, {}, longStem, longStem.Left(room)},
        {"too long, taken", {longStem + wxS(".txt")}, {}, longStem + wxS(".txt"),
         longStem.Left(room - 2 - 4) + wxS(" 2.txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // Clears the entries of the previous case, so the only taken names are the ones this case
        // opens.
        handler_->RemoveAll(true);
        // Every earlier entry gets its own host, because the same remote file on one server is
        // accepted only once.
        int server = 0;
        for (const wxString& name : c.opened) {
            wxString file = name;
            // AddFile replaces `file` with the local copy's full path. Writing to that path makes
            // the name taken on disk as well as in the handler's entries.
            ASSERT_TRUE(handler_->AddFile(CEditHandler::remote, file, path,
                                          Server(wxString::Format(wxS("host%d"), ++server))));
            WriteTextFile(file.utf8_string(), "copy");
        }
        for (const wxString& name : c.stale) {
            WriteTextFile((dir + name).utf8_string(), "stale");
        }
        wxString file = c.name;
        // Opens the same remote name from yet another server, so it gets a suffixed name unless
        // the name is free.
        ASSERT_TRUE(handler_->AddFile(CEditHandler::remote, file, path, Server(wxS("other"))));
        EXPECT_EQ(file, dir + c.expected);
        // A stale file with no entry does not block the name. The copy's path is reused and the
        // old file is removed.
        EXPECT_FALSE(wxFileExists(file)) << "a stale copy is deleted";
    }

    // Multi-byte names stay within 255 bytes, whatever the characters' count.
    const wxString wide = wxString::FromUTF8("报告") + wxString(wxS('x'), 10);
    wxString many;
    // Stops at the first length of 400 bytes or more. That is 25 pieces, exactly 400 bytes.
    while (many.utf8_str().length() < 400) {
        many += wide;
    }
    // The lower bound of 250 allows for a cut that stops before a character it cannot take whole.
    // The ".txt" extension must survive the cut.
    const wxString truncated = TruncateEditFileName(wxS("/d/"), many + wxS(".txt"), 255);
    EXPECT_LE(truncated.utf8_str().length(), 255u);
    EXPECT_GT(truncated.utf8_str().length(), 250u);
    EXPECT_TRUE(truncated.EndsWith(wxS(".txt")));
    // The byte limit also holds for a name with no dot, and with a limit other than 255.
    EXPECT_LE(TruncateEditFileName(wxS("/d/"), many, 253).utf8_str().length(), 253u);
    // When the extension alone exceeds the limit, nothing usable is left, and the result is an
    // empty string.
    EXPECT_EQ(TruncateEditFileName(wxS("/d/"), wxS("a.") + longStem, 255), wxString())
        << "an extension that alone does not fit";
}

TEST_F(EditHandlerTest, TheSameRemoteFileIsAddedOnce)
{
    const CServerPath path(wxS("/pub"), UNIX);
    wxString first = wxS("a.txt");
    ASSERT_TRUE(handler_->AddFile(CEditHandler::remote, first, path, Server(wxS("h"))));
    wxString again = wxS("a.txt");
    // Same folder, name and server as the first entry: it is refused.
    EXPECT_FALSE(handler_->AddFile(CEditHandler::remote, again, path, Server(wxS("h"))));
    wxString otherPath = wxS("a.txt");
    // A different remote folder makes it a different file, which then needs a different local
    // name.
    EXPECT_TRUE(handler_->AddFile(CEditHandler::remote, otherPath, CServerPath(wxS("/other"), UNIX), Server(wxS("h"))));
    EXPECT_NE(first, otherPath);
    // With these filter arguments, both entries are counted.
    EXPECT_EQ(handler_->GetFileCount(CEditHandler::none, CEditHandler::unknown), 2);
}

TEST_F(EditHandlerTest, OpenCommandBySettings)
{
    // The recorder's desktop entry is the system default for text files, with "%f" after the
    // program.
    EditDesktop desktop("%f");
    const std::string program = ExistingProgram();
    const wxString quoted = wxS("\"") + wxString::FromUTF8(program) + wxS("\"");
    const wxString recorder = wxString::FromUTF8(ks::test::RecordingEditor());
    const wxString missing = wxS("/nonexistent/editor");

    const struct
    {
        const char* description;
        // From the cases: a leading "0" means none, "1" means the system's text editor, and "2" is
        // followed by a command. A string without the digit, the old form, is the whole command.
        wxString defaultEditor;  // 84
        int alwaysDefault;       // 85
        int inherit;             // 86
        // One "extension command" pair per line, separated by "\n" or "\r\n". "/" is the key for
        // names without a dot and "." for names with only a leading dot.
        wxString custom;         // 87
        wxString file;
        // The file is quoted after commands from the settings and the association, but bare after
        // the system's text editor. An empty string means no program was found.
        wxString command;  // expected
        bool exists;
    } cases[] = {
        {"custom by extension", wxS("0"), 0, 1, wxS("txt ") + quoted + wxS(" -n"), wxS("/w/a.txt"),
         quoted + wxS(" -n \"/w/a.txt\""), true},
        {"custom keys are case-sensitive", wxS("0"), 0, 0, wxS("TXT ") + quoted, wxS("/w/a.txt"), wxString(), false},
        {"a name without a dot uses \"/\"", wxS("0"), 0, 0, wxS("txt x\r\n/ ") + quoted, wxS("/w/Makefile"),
         quoted + wxS(" \"/w/Makefile\""), true},
        {"a leading dot uses \".\"", wxS("0"), 0, 0, wxS(". ") + quoted + wxS("\n/ x"), wxS("/w/.bashrc"),
         quoted + wxS(" \"/w/.bashrc\""), true},
        {"a custom program that is missing is named alone", wxS("0"), 0, 1, wxS("txt ") + missing + wxS(" -a"),
         wxS("/w/a.txt"), missing, false},
        {"the system's association", wxS("0"), 0, 1, wxString(), wxS("/w/a b.txt"),
         recorder + wxS(" \"/w/a b.txt\""), true},
        {"without the system's associations", wxS("0"), 0, 0, wxString(), wxS("/w/a.txt"), wxString(), false},
        {"the default editor, new form", wxS("2") + quoted + wxS(" --new"), 0, 0, wxString(), wxS("/w/a.bin"),
         quoted + wxS(" --new \"/w/a.bin\""), true},
        {"the default editor, old form", quoted, 0, 0, wxString(), wxS("/w/a.bin"), quoted + wxS(" \"/w/a.bin\""),
         true},
        {"the default editor missing", wxS("2") + missing, 0, 0, wxString(), wxS("/w/a.bin"), missing, false},
        {"the system's text editor", wxS("1"), 0, 0, wxString(), wxS("/w/a.bin"), recorder + wxS(" /w/a.bin"), true},
        {"always the default editor", wxS("2") + quoted, 1, 1, wxS("txt /nonexistent/x"), wxS("/w/a.txt"),
         quoted + wxS(" \"/w/a.txt\""), true},
        {"always the default editor, and none", wxS("0"), 1, 1, wxS("txt ") + quoted, wxS("/w/a.txt"), wxString(),
         false},
        {"a quote left open", wxS("2\"/bin/true -x"), 0, 0, wxString(), wxS("/w/a.bin"), wxString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        SetEditOptions(c.defaultEditor, c.alwaysDefault, c.inherit, c.custom);
        // Starts opposite to the expected value, so a match proves GetOpenCommand wrote the flag.
        // The flag is only checked when a command came back.
        bool exists = !c.exists;
        EXPECT_EQ(handler_->GetOpenCommand(c.file, exists), c.command);
        if (!c.command.empty()) {
            EXPECT_EQ(exists, c.exists);
        }
    }
}

TEST(EditOpenCommand, ArgumentVectors)
{
    // Quotes, "$" and ";" are in the name, so each vector must carry it as one untouched argument,
    // never split or expanded.
    const std::string file = "/w/a \"b\" $HOME; rm x.txt";
    const wxString path = wxString::FromUTF8(file);
    // Blanks, quotes and ";" are encoded with lowercase hex, while "$" stays as it is.
    const std::string url = "file:///w/a%20%22b%22%20$HOME%3b%20rm%20x.txt";
    const struct
    {
        const char* description;
        bool desktop;
        const char* command;
        std::vector<std::string> argv;  // the program's path is checked apart
    } cases[] = {
        {"a program and arguments", false, "/bin/true -a --b=c", {"/bin/true", "-a", "--b=c", file}},
        {"quoted program and arguments", false, "\"/bin/true\" \"one arg\" 'two \"x\"'",
         {"/bin/true", "one arg", "two \"x\"", file}},
        {"a program from PATH", false, "true", {"", file}},
        {"a desktop entry naming the file by %f", true, "/bin/true --open %f", {"/bin/true", "--open", file}},
        {"by %U", true, "/bin/true %U", {"/bin/true", url}},
        {"within a token", true, "/bin/true --file=%f", {"/bin/true", "--file=" + file}},
        {"not at all", true, "/bin/true -x", {"/bin/true", "-x", file}},
        {"other field codes go", true, "/bin/true %i %c %% %F", {"/bin/true", "%", file}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        const OpenCommand command = c.desktop ? DesktopOpenCommand(wxString::FromUTF8(c.command), path, true)
                                              : UserOpenCommand(wxString::FromUTF8(c.command), path);
        EXPECT_TRUE(command.programExists);
        std::vector<std::string> argv = Utf8(command.argv);
        ASSERT_EQ(argv.size(), c.argv.size());
        // An empty expected program means a PATH lookup. The result only needs to be absolute; it
        // is then cleared so the rest of the vector can be compared.
        if (c.argv[0].empty()) {
            EXPECT_EQ(argv[0].front(), '/') << "looked up in PATH: " << argv[0];
            argv[0].clear();
        }
        EXPECT_EQ(argv, c.argv);
    }
}

TEST_F(EditHandlerTest, TheProgramGetsTheFileAsOneArgument)
{
    // The Exec line uses both %U and %f, so one start must carry the file both as a URL and as a
    // path.
    EditDesktop desktop("%U --then %f");
    // Associations are inherited and there are no custom ones, so the desktop entry above is what
    // gets started.
    SetEditOptions(wxS("0"), 0, 1, wxString());
    const std::string dir = ks::test::MakeTempDir("local files");
    const std::string file = dir + "/a \"b\" $HOME.txt";
    WriteTextFile(file, "text");
    wxString name = wxString::FromUTF8(file);
    // A local entry needs no server path or server. Adding it starts the program right away.
    ASSERT_TRUE(handler_->AddFile(CEditHandler::local, name, CServerPath(), CServer()));
    // Polls for up to 30 seconds, because the program runs detached.
    const auto records = desktop.WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], (std::vector<std::string>{PathToFileUrl(name).utf8_string(), "--then", file}));
    // After starting the program, the entry stays in the edit state, with no upload involved.
    EXPECT_EQ(handler_->GetFileState(name), CEditHandler::edit);
}

}  // namespace
