// The SFTP page of the settings dialog: key files added, converted and
// refused through the real key-file program, and the reply parsing, the
// end and the stall of a key program that misbehaves on request (a
// stand-in that records every line it receives).

#include "settings_test_support.h"

#include "engine/option_index.h"
#include "interface/app/file_chooser.h"
#include "interface/settings/optionspage_connection_sftp.h"
#include "support/peer_process.h"

#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>

namespace {

using ks::test::AskGui;
using ks::test::ClickControl;
using ks::test::OnGuiThread;
using ks::test::RunProgram;
using ks::test::WhileShown;

class SettingsSftpGui : public ks::test::SettingsGui
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first because it brings up the GUI session and COptions, which the
        // resource loading and the options set later depend on.
        SettingsGui::SetUp();
        // The password prompt.
        static bool loaded = false;
        if (!loaded) {
            loaded = true;
            ks::test::GuiSession::LoadResources(ks::test::SourceDir() + "/resources/xrc/dialogs.xrc");
        }
        // Each test gets its own directory, so the log read by Received and FixturePid holds only
        // what this test's key program wrote.
        dir_ = ks::test::MakeTempDir("keys");
        log_ = dir_ + "/received";
        script_ = dir_ + "/script";
        // Overwriting the variables points the key program, started after this with the test's
        // environment, at this test's log and script instead of an earlier test's.
        setenv("KS_KEY_FIXTURE_LOG", log_.c_str(), 1);
        setenv("KS_KEY_FIXTURE_SCRIPT", script_.c_str(), 1);
    }
    void TearDown() override
    {
        // The hook and the clock are cleared before the base teardown. The lambdas tests install
        // capture locals such as `chosen` and `now` by reference, and those locals are gone once
        // the test body ends.
        SetFileChooserHook({});
        COptionsPageConnectionSFTP::SetReplyClock({});
        SettingsGui::TearDown();
    }

    // The SFTP program's path: the key program is looked for beside it.
    static void UseKeyProgramIn(const std::string& dir)
    {
        // Only the folder of this path is used to find the key program. KeyProgramThatCannotStart
        // shows that a bare name with no folder cannot start it.
        COptions::Get()->SetStringOption(OPTION_ZOVOZO_PATH, wxString::FromUTF8(dir + "/zovozo"));
    }
    // Each line of the script answers one command the key program receives, in the order they
    // arrive.
    void Script(const std::string& lines) const { ks::test::WriteFile(script_, lines); }
    // The lines the stand-in received, after the line with its pid.
    std::vector<std::string> Received() const
    {
        std::vector<std::string> lines;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) {
            // rfind at position 0 is a prefix test: any line starting with "pid " is skipped
            // wherever it sits in the log.
            if (line.rfind("pid ", 0) != 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    // Reads the log's first two words, "pid" and the number. It gives -1 when the log is missing
    // or empty, because the failed stream never assigns `pid`. It gives 0 when the second word is
    // not a number, since a failed number read stores zero.
    pid_t FixturePid() const
    {
        std::ifstream in(log_);
        std::string word;
        pid_t pid = -1;
        in >> word >> pid;
        return pid;
    }
    // Appending "-f <dir>/<name>" makes ssh-keygen write the key into the test directory. `argv`
    // is taken by value, so the caller's list stays untouched. A failed run is only flagged, and
    // the path is returned anyway.
    std::string MakeKey(const std::string& name, std::vector<std::string> argv) const
    {
        const std::string key = dir_ + "/" + name;
        argv.push_back("-f");
        argv.push_back(key);
        const auto result = RunProgram(argv);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return key;
    }

    // Finds the page by its XRC panel name among the children of ID_PAGEPANEL. It returns nullptr
    // when no child matches, and callers dereference the result directly.
    static COptionsPage* SftpPage(const CSettingsDialog& dialog)
    {
        for (wxWindow* page : dialog.FindWindow(XRCID("ID_PAGEPANEL"))->GetChildren()) {
            if (page->GetName() == wxS("ID_SETTINGS_CONNECTION_SFTP")) {
                return dynamic_cast<COptionsPage*>(page);
            }
        }
        return nullptr;
    }
    // Presses a button of the page by its command (GUI thread).
    static void Press(const CSettingsDialog& dialog, const char* name)
    {
        // ProcessEvent hands the event straight to the button's handler, so a press needs neither
        // X input nor focus and cannot be lost the way a click can.
        wxWindow* button = SftpPage(dialog)->FindWindow(XRCID(name));
        wxCommandEvent event(wxEVT_BUTTON, button->GetId());
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    }
    static wxListCtrl* Keys(const CSettingsDialog& dialog)
    {
        return dynamic_cast<wxListCtrl*>(SftpPage(dialog)->FindWindow(XRCID("ID_KEYS")));
    }
    // Each row as "path|comment|data" (GUI thread).
    static std::vector<std::string> Rows(const CSettingsDialog& dialog)
    {
        std::vector<std::string> rows;
        wxListCtrl* keys = Keys(dialog);
        // Columns 0, 1 and 2 are joined with "|", so rows from RepliesOfAMisbehavingKeyProgram
        // compare as "path|comment|data".
        for (long i = 0; i < keys->GetItemCount(); ++i) {
            rows.push_back((keys->GetItemText(i, 0) + "|" + keys->GetItemText(i, 1) + "|" + keys->GetItemText(i, 2))
                               .utf8_string());
        }
        return rows;
    }
    // Each recorded box becomes "caption: text", in the order the boxes were shown.
    static std::vector<std::string> Texts(const ks::test::MessageBoxRecorder& recorder)
    {
        std::vector<std::string> texts;
        for (const auto& box : recorder.boxes) {
            texts.push_back(box.caption + ": " + box.text);
        }
        return texts;
    }

    std::string dir_;
    std::string log_;
    std::string script_;
};

// Stored keys load silently through a key program whose replies come with
// junk, blank lines and both line ends; what the program cannot deliver
// leaves the list, and option 32 stays when the program has gone.
TEST_F(SettingsSftpGui, RepliesOfAMisbehavingKeyProgram)
{
    // Each key costs five commands, and `ok` holds one reply for each: the file check, the
    // encryption check, the load, the comment and the data. Every reply ends in "|", so `ok + ok`
    // serves two keys. The last two replies become the row's comment ("a comment") and data ("the
    // data").
    const std::string ok = "00\\n|00\\n|0\\n|0a comment\\n|0the data\\n|";
    const struct
    {
        const char* name;
        std::string stored;
        std::string script;  // replies, "|" between commands
        std::vector<std::string> rows;
        std::vector<std::string> boxes;
        std::string saved;
    } cases[] = {
        {"plain", "/k/a", ok, {"/k/a|a comment|the data"}, {}, "/k/a"},
        // The rest of a reply's read is dropped with the reply.
        {"junk, blank lines and CR LF", "/k/a",
         "junk\\n\\n\\r\\n#\\n00\\r\\n|x\\n00\\n|\\n0\\r\\n|0c\\n0ignored\\n|0d\\n|", {"/k/a|c|d"}, {}, "/k/a"},
        {"two keys, runs of separators", "\n/k/a\n\n/k/b\n", ok + ok,
         {"/k/a|a comment|the data", "/k/b|a comment|the data"}, {}, "/k/a\n/k/b"},
        {"a duplicate dropped silently", "/k/a\n/k/a", ok + ok, {"/k/a|a comment|the data"}, {}, "/k/a"},
        {"a lone 0 is not loadable", "/k/a\n/k/b", "0\\n|" + ok, {"/k/b|a comment|the data"}, {}, "/k/b"},
        {"error code", "/k/a", "2no key here\\n|", {}, {}, ""},
        {"conversion needed: not silently", "/k/a", "01\\n|", {}, {}, ""},
        {"protected: not silently", "/k/a", "00\\n|01\\n|", {}, {}, ""},
        {"load refused", "/k/a", "00\\n|00\\n|2bad\\n|", {}, {}, ""},
        // The program has gone: the list is not stored.
        {"early exit", "/k/a\n/k/b", "00\\n|EXIT|", {}, {"Command failed: Could not get reply from ksputtygen."},
         "/k/a\n/k/b"},
    };
    UseKeyProgramIn(KS_KEY_FIXTURE_DIR);
    // Each case gets a fresh script, stored list, recorder and dialog. The dialog's creation alone
    // must load the keys, raise any boxes and leave the rows that are checked.
    for (const auto& c : cases) {
        std::string script = c.script;
        // Turning "|" into a line feed gives the script one line per command. The backslash-n
        // sequences inside a reply stay as literal characters for the key program to turn into
        // line ends.
        for (char& ch : script) {
            if (ch == '|') {
                ch = '\n';
            }
        }
        Script(script);
        // Worked case "a lone 0 is not loadable": /k/a's first reply is "0" instead of "00", so
        // /k/a is left out. The next five lines are a full `ok` for /k/b, so one row remains and
        // "/k/b" is saved.
        COptions::Get()->SetStringOption(OPTION_SFTP_KEYFILES, wxString::FromUTF8(c.stored));
        ks::test::MessageBoxRecorder recorder;
        CSettingsDialog dialog(*context_);
        ASSERT_TRUE(dialog.Create(frame_)) << c.name;
        EXPECT_EQ(Rows(dialog), c.rows) << c.name;
        EXPECT_EQ(Texts(recorder), c.boxes) << c.name;
        // SavePage writes the page's list back to OPTION_SFTP_KEYFILES. In "early exit", that list
        // is still the stored "/k/a\n/k/b" although no row was shown.
        SftpPage(dialog)->SavePage();
        EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_SFTP_KEYFILES).utf8_string(), c.saved) << c.name;
    }
}

TEST_F(SettingsSftpGui, WhatTheKeyProgramIsAsked)
{
    UseKeyProgramIn(KS_KEY_FIXTURE_DIR);
    // The same five replies as `ok`, with the line feeds written directly instead of through "|".
    Script("00\\n\n00\\n\n0\\n\n0c\\n\n0d\\n\n");
    // The path holds a non-ASCII character and a space. Received must show it unchanged after
    // "file " on a single line.
    COptions::Get()->SetStringOption(OPTION_SFTP_KEYFILES, wxS("/k/键 a"));
    ks::test::MessageBoxRecorder recorder;
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    // Per key, the commands arrive in the order file, encrypted, load, comment, data.
    EXPECT_EQ(Received(), (std::vector<std::string>{"file /k/键 a", "encrypted", "load", "comment", "data"}));
    EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"/k/键 a|c|d"}));
    EXPECT_TRUE(recorder.boxes.empty());
}

// An empty list starts no program; without a folder in the SFTP program's
// path the program cannot start, once, and the stored list stays.
TEST_F(SettingsSftpGui, KeyProgramThatCannotStart)
{
    UseKeyProgramIn(KS_KEY_FIXTURE_DIR);
    {
        COptions::Get()->SetStringOption(OPTION_SFTP_KEYFILES, wxString());
        CSettingsDialog dialog(*context_);
        ASSERT_TRUE(dialog.Create(frame_));
        // Only a started key program writes the log, so a missing log shows that no program was
        // started for an empty list.
        EXPECT_FALSE(std::ifstream(log_).good()) << "started without a key";
        SftpPage(dialog)->SavePage();
        EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_SFTP_KEYFILES), wxString());
    }
    const std::string stored = "/k/a\n/k/b";
    // One program name is bare and the other is a quoted path into a missing folder. Both must
    // give a single error box for two stored keys, so the start is tried only once.
    for (const char* program : {"zovozo", "\"/no/such/folder/zovozo\""}) {
        COptions::Get()->SetStringOption(OPTION_ZOVOZO_PATH, wxString::FromUTF8(program));
        COptions::Get()->SetStringOption(OPTION_SFTP_KEYFILES, wxString::FromUTF8(stored));
        ks::test::MessageBoxRecorder recorder;
        CSettingsDialog dialog(*context_);
        ASSERT_TRUE(dialog.Create(frame_));
        EXPECT_EQ(Texts(recorder), (std::vector<std::string>{
                                       "Error starting program: ksputtygen could not be started.\nPlease make sure "
                                       "this executable exists in the same directory as the main Kestrelon "
                                       "executable."}))
            << program;
        EXPECT_TRUE(Rows(dialog).empty());
        SftpPage(dialog)->SavePage();
        // Although no rows were shown, saving keeps the stored list exactly as it was.
        EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_SFTP_KEYFILES).utf8_string(), stored);
    }
}

// A key program that stops answering is ended after the reply time-out
// (on a clock the test drives) and counts as gone.
TEST_F(SettingsSftpGui, StalledKeyProgramIsEnded)
{
    UseKeyProgramIn(KS_KEY_FIXTURE_DIR);
    // After the first reply, the key program stops answering.
    Script("00\\n\nSTALL\n");
    auto now = std::chrono::steady_clock::now();
    // Each read of the clock moves it one second forward, so the reply time-out passes after a
    // handful of reads without any real waiting. `now` is captured by reference and is reset in
    // TearDown.
    COptionsPageConnectionSFTP::SetReplyClock([&now] { return now += std::chrono::seconds(1); });
    COptions::Get()->SetStringOption(OPTION_SFTP_KEYFILES, wxS("/k/a\n/k/b"));
    ks::test::MessageBoxRecorder recorder;
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    EXPECT_EQ(Texts(recorder), (std::vector<std::string>{"Command failed: Could not get reply from ksputtygen."}));
    const pid_t pid = FixturePid();
    ASSERT_GT(pid, 0);
    // Signal 0 only checks whether the process exists. A process that has ended but was not yet
    // waited for still counts as existing, so -1 here means it was both ended and reaped.
    EXPECT_EQ(kill(pid, 0), -1) << "the stalled program still runs";
    // errno is checked right after the failed kill, before any other call can overwrite it.
    EXPECT_EQ(errno, ESRCH);
    EXPECT_TRUE(Rows(dialog).empty());
    SftpPage(dialog)->SavePage();
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_SFTP_KEYFILES), wxS("/k/a\n/k/b"));
}

// A key path or a password holding a line feed never reaches the program.
TEST_F(SettingsSftpGui, LineBreaksRefusedBeforeSending)
{
    UseKeyProgramIn(KS_KEY_FIXTURE_DIR);
    Script("00\\n\n01\\n\n");
    // The hook takes paths from the front of `chosen`: the first Add gets a path with a line feed
    // and an extra command after it, the second gets /k/b.
    std::vector<std::string> chosen = {"/k/a\nwrite /k/stolen", "/k/b"};
    SetFileChooserHook([&](wxWindow*, const FileChoice&) {
        const std::string path = chosen.front();
        chosen.erase(chosen.begin());
        return wxString::FromUTF8(path);
    });
    ks::test::MessageBoxRecorder recorder;
    // Answering yes accepts the conversion question raised by the "01" reply to the encryption
    // check, which leads to the password prompt.
    recorder.answer = wxYES;
    COptions::Get()->SetStringOption(OPTION_SFTP_KEYFILES, wxString());
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    const std::string failure = WhileShown([&] { dialog.ShowModal(); }, [&] {
        const std::string window = Display().FindWindow("^Settings$");
        Select(dialog, "SFTP");
        OnGuiThread([&] { Press(dialog, "ID_ADDKEY"); });
        // The first box is the refusal of the path with the line feed, shown before anything is
        // sent.
        ASSERT_TRUE(WaitUntil([&] { return recorder.boxes.size() == 1; }));
        OnGuiThread([&] { Press(dialog, "ID_ADDKEY"); });
        const std::string prompt = Display().FindWindow("^Password required$");
        OnGuiThread([] {
            if (auto* field = dynamic_cast<wxTextCtrl*>(ks::test::TopControl("ID_STRING_PW"))) {
                field->SetValue(wxS("pw\nwrite /k/stolen"));
            }
        });
        ClickControl(prompt, "wxID_OK");
        // The three boxes are the first refusal, the conversion question for /k/b, and the refusal
        // of the password that holds a line feed.
        ASSERT_TRUE(WaitUntil([&] { return recorder.boxes.size() == 3; }));
        ClickControl(window, "wxID_CANCEL");
    });
    ASSERT_EQ(failure, "");
    const std::string refusal =
        "Command failed: The file name or password contains a line break and cannot be passed to ksputtygen.";
    EXPECT_EQ(Texts(recorder),
              (std::vector<std::string>{refusal,
                                        "Convert keyfile: The file '/k/b' is password protected. Password protected "
                                        "keyfiles are not supported by Kestrelon yet.\nWould you like to convert it "
                                        "into an unprotected file?",
                                        refusal}));
    // Only /k/b's two commands reached the program: neither the refused path nor the password line
    // was sent.
    EXPECT_EQ(Received(), (std::vector<std::string>{"file /k/b", "encrypted"}));
    EXPECT_TRUE(Rows(dialog).empty());
}

// The real key program: an OpenSSH key added, a PEM key converted after
// the question, a protected key converted after its password, a duplicate
// refused after the dialogue; the stored list loads silently next time.
TEST_F(SettingsSftpGui, KeysThroughTheRealKeyProgram)
{
    UseKeyProgramIn(KS_KEY_PROGRAM_DIR);
    // `-N ""` creates the key without a passphrase. The non-ASCII comment must come back in the
    // row. `-m PEM` writes a format that must be converted, and "pw o" is a passphrase with a
    // space.
    const std::string plain = MakeKey("id_plain", {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "键 plain"});
    const std::string pem =
        MakeKey("id_pem", {"ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-m", "PEM", "-N", "", "-C", "pem"});
    const std::string locked = MakeKey("id_locked", {"ssh-keygen", "-q", "-t", "ed25519", "-N", "pw o", "-C", "lk"});
    const std::string pemTarget = dir_ + "/converted pem";
    const std::string lockedTarget = dir_ + "/converted locked";
    // Trace of the presses: plain is added; pem is chosen with pem itself as target and fails as
    // "the same"; pem is chosen with pemTarget and is converted; locked is unlocked and written to
    // lockedTarget; plain again is refused as a duplicate. That gives eight chooser calls.
    std::vector<std::string> chosen = {plain, pem, pem, pem, pemTarget, locked, lockedTarget, plain};
    std::vector<std::string> messages;
    SetFileChooserHook([&](wxWindow*, const FileChoice& choice) {
        messages.push_back(choice.message.utf8_string());
        const std::string path = chosen.front();
        chosen.erase(chosen.begin());
        return wxString::FromUTF8(path);
    });
    COptions::Get()->SetStringOption(OPTION_SFTP_KEYFILES, wxString());
    ks::test::MessageBoxRecorder recorder;
    recorder.answer = wxYES;
    {
        CSettingsDialog dialog(*context_);
        ASSERT_TRUE(dialog.Create(frame_));
        int result = 0;
        const std::string failure = WhileShown([&] { result = dialog.ShowModal(); }, [&] {
            const std::string window = Display().FindWindow("^Settings$");
            Select(dialog, "SFTP");
            // With nothing selected, Remove starts out disabled.
            EXPECT_FALSE(AskGui<bool>([&] { return Enabled(dialog, "ID_REMOVEKEY"); }));
            OnGuiThread([&] { Press(dialog, "ID_ADDKEY"); });
            ASSERT_TRUE(WaitUntil([&] { return Rows(dialog).size() == 1; }));
            // Conversion: the question, then a target that is the source
            // itself, then a real one.
            OnGuiThread([&] { Press(dialog, "ID_ADDKEY"); });
            ASSERT_TRUE(WaitUntil([&] { return recorder.boxes.size() == 2; }));
            OnGuiThread([&] { Press(dialog, "ID_ADDKEY"); });
            ASSERT_TRUE(WaitUntil([&] { return Rows(dialog).size() == 2; }));
            OnGuiThread([&] { Press(dialog, "ID_ADDKEY"); });
            const std::string prompt = Display().FindWindow("^Password required$");
            ks::test::TypeInto("ID_STRING_PW", "pw o");
            ClickControl(prompt, "wxID_OK");
            ASSERT_TRUE(WaitUntil([&] { return Rows(dialog).size() == 3; }));
            OnGuiThread([&] { Press(dialog, "ID_ADDKEY"); });
            ASSERT_TRUE(WaitUntil([&] { return recorder.boxes.size() == 5; }));
            // Selecting row 1 must enable Remove.
            OnGuiThread([&] { Keys(dialog)->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED); });
            EXPECT_TRUE(WaitUntil([&] { return Enabled(dialog, "ID_REMOVEKEY"); }));
            Display().Screenshot(window, "settings-sftp");
            ClickControl(window, "wxID_OK");
        });
        ASSERT_EQ(failure, "");
        EXPECT_EQ(result, wxID_OK);
    }
    EXPECT_EQ(Texts(recorder),
              (std::vector<std::string>{
                  "Convert keyfile: The file '" + pem +
                      "' is not in a format supported by Kestrelon.\nWould you like to convert it into a supported "
                      "format?",
                  "Could not convert private key: Source and target file may not be the same",
                  "Convert keyfile: The file '" + pem +
                      "' is not in a format supported by Kestrelon.\nWould you like to convert it into a supported "
                      "format?",
                  "Convert keyfile: The file '" + locked +
                      "' is password protected. Password protected keyfiles are not supported by Kestrelon "
                      "yet.\nWould you like to convert it into an unprotected file?",
                  "Cannot load keyfile: Selected file is already loaded"}));
    EXPECT_EQ(messages, (std::vector<std::string>{"Select file containing private key",
                                                  "Select file containing private key",
                                                  "Select filename for converted keyfile",
                                                  "Select file containing private key",
                                                  "Select filename for converted keyfile",
                                                  "Select file containing private key",
                                                  "Select filename for converted keyfile",
                                                  "Select file containing private key"}))
        << "the dialogue for the duplicate ran to its end";
    // Converted key files must be readable and writable by the owner only.
    for (const std::string& target : {pemTarget, lockedTarget}) {
        struct stat st{};
        ASSERT_EQ(stat(target.c_str(), &st), 0) << target;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << target;
    }
    // Only plain and the two conversion targets are stored, in the order they were added; the
    // sources pem and locked are not.
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_SFTP_KEYFILES).utf8_string(),
              plain + "\n" + pemTarget + "\n" + lockedTarget);

    // Next time the stored keys load silently; a stored key that needs
    // converting stays out.
    COptions::Get()->SetStringOption(OPTION_SFTP_KEYFILES,
                                     wxString::FromUTF8(plain + "\n" + pem + "\n" + pemTarget + "\n" + lockedTarget));
    recorder.boxes.clear();
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    EXPECT_TRUE(recorder.boxes.empty());
    const std::vector<std::string> rows = Rows(dialog);
    ASSERT_EQ(rows.size(), 3u);
    // Comparing up to the second "|", found after position plain.size()+1, checks path and comment
    // while leaving out the data, which differs with each generated key.
    EXPECT_EQ(rows[0].substr(0, rows[0].find('|', plain.size() + 1)), plain + "|键 plain");
    // For the converted keys only the path and its separator are compared.
    EXPECT_EQ(rows[1].substr(0, pemTarget.size() + 1), pemTarget + "|");
    EXPECT_EQ(rows[2].substr(0, lockedTarget.size() + 1), lockedTarget + "|");
}

// Removing takes the first selected row only.
TEST_F(SettingsSftpGui, RemoveTakesTheFirstSelectedRow)
{
    UseKeyProgramIn(KS_KEY_FIXTURE_DIR);
    // One full set of five replies for each of the three stored keys.
    const std::string ok = "00\\n\n00\\n\n0\\n\n0c\\n\n0d\\n\n";
    Script(ok + ok + ok);
    COptions::Get()->SetStringOption(OPTION_SFTP_KEYFILES, wxS("/k/a\n/k/b\n/k/c"));
    ks::test::MessageBoxRecorder recorder;
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    const std::string failure = WhileShown([&] { dialog.ShowModal(); }, [&] {
        const std::string window = Display().FindWindow("^Settings$");
        Select(dialog, "SFTP");
        OnGuiThread([&] {
            // Rows 1 (/k/b) and 2 (/k/c) are both selected. Removing only the first leaves /k/a
            // and /k/c, which the saved list shows.
            Keys(dialog)->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
            Keys(dialog)->SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        });
        ASSERT_TRUE(WaitUntil([&] { return Enabled(dialog, "ID_REMOVEKEY"); }));
        OnGuiThread([&] { Press(dialog, "ID_REMOVEKEY"); });
        ASSERT_TRUE(WaitUntil([&] { return Rows(dialog).size() == 2; }));
        ClickControl(window, "wxID_OK");
    });
    ASSERT_EQ(failure, "");
    // No SavePage is called here; clicking OK in the dialog stores the list.
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_SFTP_KEYFILES), wxS("/k/a\n/k/c"));
}

}  // namespace
