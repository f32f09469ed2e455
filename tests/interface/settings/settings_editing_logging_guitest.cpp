// The editing, associations, logging, debug and update pages of the
// settings dialog on a real display: how they load their options, what
// their checks refuse, and what they store.

#include "settings_test_support.h"
#include "test_catalogue.h"

#include "engine/option_index.h"
#include "interface/app/file_chooser.h"
#include "interface/app/option_table.h"
#include "interface/settings/options_page.h"
#include "platform/xdg_dirs.h"

#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>

namespace {

using ks::test::AskGui;
using ks::test::ClickControl;
using ks::test::OnGuiThread;
using ks::test::WhileShown;

// Fixture for the settings pages: each test builds its own CSettingsDialog from the base class's
// context_ and frame_, and SetUp prepares a folder of programs on PATH for the editor and
// association checks.
class SettingsEditingLoggingGui : public ks::test::SettingsGui
{
protected:
    void SetUp() override
    {
        // The base set-up runs before the program folder is made, so each test gets a fresh folder
        // on top of whatever the base prepares.
        SettingsGui::SetUp();
        // A folder with an editor on PATH, a program whose name holds a
        // blank, and a file without any execute bit.
        dir_ = ks::test::MakeTempDir("programs");
        ks::test::WriteFile(dir_ + "/kseditor", "#!/bin/sh\n");
        ks::test::WriteFile(dir_ + "/my editor", "#!/bin/sh\n");
        ks::test::WriteFile(dir_ + "/plain", "text\n");
        // 0755 gives owner, group and others the execute bit, so kseditor and "my editor" count as
        // runnable programs. 0644 leaves plain readable but not runnable, and the checks refuse it
        // as a missing editor or program.
        chmod((dir_ + "/kseditor").c_str(), 0755);
        chmod((dir_ + "/my editor").c_str(), 0755);
        chmod((dir_ + "/plain").c_str(), 0644);
        // dir_ goes in front of PATH so a bare "kseditor" resolves by PATH lookup. When PATH is
        // unset, "/usr/bin:/bin" is used as the tail, and setenv's last argument 1 overwrites any
        // existing value.
        const char* path = std::getenv("PATH");
        setenv("PATH", (dir_ + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    }
    void TearDown() override
    {
        // The chooser hooks set by the browsing tests capture that test's locals by reference, so
        // the hook is cleared before the next test runs.
        SetFileChooserHook({});
        SettingsGui::TearDown();
    }

    // Finds a page by its window name among the children of ID_PAGEPANEL. It throws when no child
    // has that name, so a renamed page fails the test with its name rather than through a null
    // pointer.
    static COptionsPage* Page(const CSettingsDialog& dialog, const char* panel)
    {
        for (wxWindow* page : dialog.FindWindow(XRCID("ID_PAGEPANEL"))->GetChildren()) {
            if (page->GetName() == panel) {
                // dynamic_cast yields null if the matching child is not a COptionsPage.
                return dynamic_cast<COptionsPage*>(page);
            }
        }
        throw std::runtime_error(std::string("no page ") + panel);
    }
    template <typename T>
    static T* Ctrl(const CSettingsDialog& dialog, const char* panel, const char* name)
    {
        return dynamic_cast<T*>(Page(dialog, panel)->FindWindow(XRCID(name)));
    }
    static void SetText(const CSettingsDialog& dialog, const char* panel, const char* name, const std::string& text)
    {
        // ChangeValue, unlike SetValue, emits no text event, so no page handler reacts; the text
        // is only read later by Validate or SavePage.
        Ctrl<wxTextCtrl>(dialog, panel, name)->ChangeValue(wxString::FromUTF8(text));
    }
    static std::string Text(const CSettingsDialog& dialog, const char* panel, const char* name)
    {
        return Ctrl<wxTextCtrl>(dialog, panel, name)->GetValue().utf8_string();
    }
    // The message of the page's check, empty when it accepts (GUI thread).
    static std::string Refusal(const CSettingsDialog& dialog, const char* panel)
    {
        ks::test::MessageBoxRecorder recorder;
        const bool accepted = Page(dialog, panel)->Validate();
        if (accepted != recorder.boxes.empty()) {
            return "mismatch between result and message";
        }
        if (!accepted && recorder.boxes[0].caption != "Failed to validate settings") {
            return "caption " + recorder.boxes[0].caption;
        }
        return accepted ? std::string() : recorder.boxes[0].text;
    }

    // Temporary folder holding kseditor, "my editor" and plain; prepended to PATH and used to
    // build paths in the case tables.
    std::string dir_;
};

// The dialog is first built with the default options and must list every page. It is then rebuilt
// with OPTION_DEFAULT_DISABLEUPDATECHECK set to 1, and the same list must come back with only
// "0:Updates" missing and the other entries in their original order.
TEST_F(SettingsEditingLoggingGui, TreeHoldsEveryPageInOrderAndUpdatesOnlyWhenAllowed)
{
    const std::vector<std::string> all = AllPageEntries();
    {
        CSettingsDialog dialog(*context_);
        ASSERT_TRUE(dialog.Create(frame_));
        EXPECT_EQ(TreeEntries(dialog), all);
    }
    COptions::Get()->SetIntOption(OPTION_DEFAULT_DISABLEUPDATECHECK, 1);
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    std::vector<std::string> withoutUpdates = all;
    withoutUpdates.erase(std::find(withoutUpdates.begin(), withoutUpdates.end(), "0:Updates"));
    EXPECT_EQ(TreeEntries(dialog), withoutUpdates);
}

// A fresh dialog per case makes the page load the stored editor string and always flag again. In
// the table, "1" selects the text radio, "2kseditor --new" selects custom with the rest as the
// command, and a string with no digit such as "vi -n" also loads as custom in full. An empty
// string or "0whatever" selects none with an empty editor field.
TEST_F(SettingsEditingLoggingGui, DefaultEditorLoadsFromEachStoredForm)
{
    const struct
    {
        const char* stored;
        int always;
        const char* checked;
        const char* editor;
        bool useDefaultEnabled;
        bool editorEnabled;
    } cases[] = {
        {"", 0, "ID_DEFAULT_NONE", "", false, false},
        {"0whatever", 0, "ID_DEFAULT_NONE", "", false, false},
        // A stored combination the page would not accept keeps its button usable.
        {"0", 1, "ID_DEFAULT_NONE", "", true, false},
        {"1", 1, "ID_DEFAULT_TEXT", "", true, false},
        {"2kseditor --new", 0, "ID_DEFAULT_CUSTOM", "kseditor --new", true, true},
        {"vi -n", 0, "ID_DEFAULT_CUSTOM", "vi -n", true, true},
    };
    for (const auto& c : cases) {
        COptions::Get()->SetStringOption(OPTION_EDIT_DEFAULTEDITOR, wxString::FromUTF8(c.stored));
        COptions::Get()->SetIntOption(OPTION_EDIT_ALWAYSDEFAULT, c.always);
        CSettingsDialog dialog(*context_);
        ASSERT_TRUE(dialog.Create(frame_)) << c.stored;
        EXPECT_TRUE(Ctrl<wxRadioButton>(dialog, "ID_SETTINGS_EDIT", c.checked)->GetValue()) << c.stored;
        EXPECT_EQ(Text(dialog, "ID_SETTINGS_EDIT", "ID_EDITOR"), c.editor) << c.stored;
        // The use-default radio follows the stored always flag on its own, whichever editor radio
        // is checked.
        EXPECT_EQ(Ctrl<wxRadioButton>(dialog, "ID_SETTINGS_EDIT", "ID_USEDEFAULT")->GetValue(), c.always != 0);
        EXPECT_EQ(Ctrl<wxWindow>(dialog, "ID_SETTINGS_EDIT", "ID_USEDEFAULT")->IsEnabled(), c.useDefaultEnabled)
            << c.stored;
        EXPECT_EQ(Ctrl<wxWindow>(dialog, "ID_SETTINGS_EDIT", "ID_EDITOR")->IsEnabled(), c.editorEnabled) << c.stored;
        EXPECT_EQ(Ctrl<wxWindow>(dialog, "ID_SETTINGS_EDIT", "ID_BROWSE")->IsEnabled(), c.editorEnabled) << c.stored;
    }
}

// One dialog serves every case, so each case sets both radio groups and the text again to leave
// nothing over from the previous one. Accepted values are stored with a leading digit and outer
// blanks trimmed, e.g. '  "dir/my editor" -x  ' becomes '2"dir/my editor" -x'. A blank custom
// editor is accepted as "2" only while associations are used. With none chosen, the text is
// ignored even when badly quoted.
TEST_F(SettingsEditingLoggingGui, DefaultEditorChecksAndStores)
{
    const struct
    {
        const char* choice;
        std::string editor;
        bool always;
        std::string refusal;
        std::string saved;
    } cases[] = {
        {"ID_DEFAULT_CUSTOM", "kseditor --wait", true, "", "2kseditor --wait"},
        {"ID_DEFAULT_CUSTOM", "  \"" + dir_ + "/my editor\" -x  ", true, "", "2\"" + dir_ + "/my editor\" -x"},
        {"ID_DEFAULT_CUSTOM", "'" + dir_ + "/my editor'", false, "", "2'" + dir_ + "/my editor'"},
        {"ID_DEFAULT_CUSTOM", "\"kseditor", false, "Default editor not properly quoted.", ""},
        {"ID_DEFAULT_CUSTOM", "\"\" -x", false, "Empty quoted string.", ""},
        {"ID_DEFAULT_CUSTOM", dir_ + "/plain", false, "The file selected as default editor does not exist.", ""},
        {"ID_DEFAULT_CUSTOM", dir_ + "/missing", false, "The file selected as default editor does not exist.", ""},
        {"ID_DEFAULT_CUSTOM", "no-such-editor-on-path", false, "The file selected as default editor does not exist.",
         ""},
        {"ID_DEFAULT_CUSTOM", "   ", true, "A default editor needs to be set.", ""},
        {"ID_DEFAULT_CUSTOM", "   ", false, "", "2"},
        {"ID_DEFAULT_NONE", "", true, "A default editor needs to be set.", ""},
        {"ID_DEFAULT_NONE", "ignored\"", false, "", "0"},
        {"ID_DEFAULT_TEXT", "", true, "", "1"},
    };
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    const char* panel = "ID_SETTINGS_EDIT";
    for (const auto& c : cases) {
        Ctrl<wxRadioButton>(dialog, panel, c.choice)->SetValue(true);
        // The always flag picks ID_USEDEFAULT; otherwise ID_USEASSOCIATIONS is set.
        Ctrl<wxRadioButton>(dialog, panel, c.always ? "ID_USEDEFAULT" : "ID_USEASSOCIATIONS")->SetValue(true);
        SetText(dialog, panel, "ID_EDITOR", c.editor);
        EXPECT_EQ(Refusal(dialog, panel), c.refusal) << c.editor;
        // Only accepted cases are saved, so the stored values are compared only for rows with no
        // refusal.
        if (c.refusal.empty()) {
            Page(dialog, panel)->SavePage();
            EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_EDIT_DEFAULTEDITOR).utf8_string(), c.saved) << c.editor;
            EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_EDIT_ALWAYSDEFAULT), c.always ? 1 : 0) << c.editor;
        }
    }
}

// Each line is an extension followed by a command; blank lines and "\r\n" ends are accepted. An
// extension with no command, even with trailing blanks as in "log   ", is "Empty command.", and an
// unbalanced quote on either part is refused as badly quoted. A program that is missing or has no
// execute bit is named after a newline, and the last two cases show that lines after a valid one
// are still checked.
TEST_F(SettingsEditingLoggingGui, AssociationsCheckedLineByLine)
{
    const struct
    {
        std::string text;
        std::string refusal;
    } cases[] = {
        {"txt kseditor\r\n\r\npng \"" + dir_ + "/my editor\" -o\n\n", ""},
        {"", ""},
        {"txt", "Empty command."},
        {"txt kseditor\r\nlog   ", "Empty command."},
        {"\"txt kseditor", "Improperly quoted association."},
        {"\"\" kseditor", "Empty file extension."},
        {"txt \"kseditor", "Improperly quoted association."},
        {"txt kseditor\npng " + dir_ + "/plain -a", "Associated program not found:\n" + dir_ + "/plain"},
        {"png \"no such viewer\" -a", "Associated program not found:\nno such viewer"},
    };
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    const char* panel = "ID_SETTINGS_EDIT_ASSOCIATIONS";
    for (const auto& c : cases) {
        SetText(dialog, panel, "ID_ASSOCIATIONS", c.text);
        EXPECT_EQ(Refusal(dialog, panel), c.refusal) << c.text;
    }
    // Stored as typed, line ends and all.
    SetText(dialog, panel, "ID_ASSOCIATIONS", cases[0].text);
    Page(dialog, panel)->SavePage();
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_EDIT_CUSTOMASSOCIATIONS).utf8_string(), cases[0].text);
}

// Drives the shown dialog through the display. The chooser hook hands out the "my editor" path and
// then a missing path, and the stored association naming a program that is not there keeps the
// first OK from closing the dialog.
TEST_F(SettingsEditingLoggingGui, EditorChosenByBrowsingOnScreen)
{
    COptions::Get()->SetStringOption(OPTION_EDIT_DEFAULTEDITOR, wxS("2kseditor"));
    COptions::Get()->SetStringOption(OPTION_EDIT_CUSTOMASSOCIATIONS, wxS("txt kseditor\npng 图像查看器 -o"));
    std::vector<std::string> chosen = {dir_ + "/my editor", dir_ + "/missing"};
    std::vector<std::string> messages;
    // Each call records the chooser's message and returns the next entry of chosen, removing it,
    // so the first browse gets "my editor" and the second gets the missing file.
    SetFileChooserHook([&](wxWindow*, const FileChoice& choice) {
        messages.push_back(choice.message.utf8_string());
        const std::string path = chosen.front();
        chosen.erase(chosen.begin());
        return wxString::FromUTF8(path);
    });
    ks::test::MessageBoxRecorder recorder;
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    int result = 0;
    // The first function runs the modal loop, and the second works the screen meanwhile; the
    // returned text must be empty for the test to go on.
    const std::string failure = WhileShown([&] { result = dialog.ShowModal(); }, [&] {
        const std::string window = Display().FindWindow("^Settings$");
        Select(dialog, "File editing");
        ClickRadio(window, dialog, "ID_DEFAULT_NONE");
        // Clicks pass through the display and are handled on the GUI thread later, so the enabled
        // states are polled until they change.
        EXPECT_TRUE(WaitUntil([&] { return !Enabled(dialog, "ID_EDITOR") && !Enabled(dialog, "ID_USEDEFAULT"); }));
        ClickRadio(window, dialog, "ID_DEFAULT_CUSTOM");
        EXPECT_TRUE(WaitUntil([&] { return Enabled(dialog, "ID_BROWSE") && Enabled(dialog, "ID_USEDEFAULT"); }));
        Click(window, dialog, "ID_BROWSE");
        const std::string quoted = "\"" + dir_ + "/my editor\"";
        // A path containing a blank is put into the field inside double quotes.
        EXPECT_TRUE(WaitUntil([&] { return Text(dialog, "ID_SETTINGS_EDIT", "ID_EDITOR") == quoted; }));
        Click(window, dialog, "ID_BROWSE");
        // The missing file produces a "File not found" box, and the editor field keeps the quoted
        // path from the first browse.
        EXPECT_TRUE(WaitUntil([&] { return recorder.boxes.size() == 1; }));
        // AskGui reads the recorder on the GUI thread, where the boxes are added.
        EXPECT_EQ(AskGui<std::string>([&] { return recorder.boxes[0].text + "|" + recorder.boxes[0].caption; }),
                  "Selected editor does not exist.|File not found");
        EXPECT_EQ(AskGui<std::string>([&] { return Text(dialog, "ID_SETTINGS_EDIT", "ID_EDITOR"); }), quoted);
        ClickRadio(window, dialog, "ID_USEDEFAULT");
        Display().Screenshot(window, "settings-file-editing");
        Select(dialog, "Filetype associations");
        Display().Screenshot(window, "settings-filetype-associations");
        // The association of a program that is not there keeps the dialog open.
        ClickControl(window, "wxID_OK");
        // This second box comes from the association check, not from the editor.
        EXPECT_TRUE(WaitUntil([&] { return recorder.boxes.size() == 2; }));
        EXPECT_EQ(AskGui<std::string>([&] { return recorder.boxes[1].text; }),
                  "Associated program not found:\n图像查看器");
        // With the association replaced by one whose program is on PATH, the second OK is accepted
        // and the modal loop returns wxID_OK.
        OnGuiThread([&] { SetText(dialog, "ID_SETTINGS_EDIT_ASSOCIATIONS", "ID_ASSOCIATIONS", "txt kseditor"); });
        ClickControl(window, "wxID_OK");
    });
    ASSERT_EQ(failure, "");
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(messages, (std::vector<std::string>{"Select default editor", "Select default editor"}));
    // Clicking ID_USEDEFAULT stored the always flag as 1, and the editor is stored as "2" followed
    // by the quoted path.
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_EDIT_DEFAULTEDITOR).utf8_string(),
              "2\"" + dir_ + "/my editor\"");
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_EDIT_ALWAYSDEFAULT), 1);
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_EDIT_CUSTOMASSOCIATIONS), wxS("txt kseditor"));
}

// On load, the log-file box is checked only when a file name is stored. The limit box and its text
// are shown only for a limit from 1 to 2000, so 3000, 0 and -4 load unchecked and empty, while 5
// loads checked even with no file. The limit field is enabled only when both boxes are checked.
TEST_F(SettingsEditingLoggingGui, LogFileLoadsChecksAndStores)
{
    const struct
    {
        const char* file;
        int limit;
        bool logChecked;
        bool limitChecked;
        const char* limitText;
    } loads[] = {
        {"", 5, false, true, "5"},
        {"/tmp/ks.log", 0, true, false, ""},
        {"/tmp/ks.log", 2000, true, true, "2000"},
        {"/tmp/ks.log", 3000, true, false, ""},
        {"/tmp/ks.log", -4, true, false, ""},
    };
    for (const auto& c : loads) {
        COptions::Get()->SetStringOption(OPTION_LOGGING_FILE, wxString::FromUTF8(c.file));
        COptions::Get()->SetIntOption(OPTION_LOGGING_FILESIZELIMIT, c.limit);
        CSettingsDialog dialog(*context_);
        ASSERT_TRUE(dialog.Create(frame_));
        EXPECT_EQ(Ctrl<wxCheckBox>(dialog, "ID_SETTINGS_LOGGING", "ID_LOGFILE")->GetValue(), c.logChecked) << c.limit;
        EXPECT_EQ(Ctrl<wxCheckBox>(dialog, "ID_SETTINGS_LOGGING", "ID_DOLIMIT")->GetValue(), c.limitChecked) << c.limit;
        EXPECT_EQ(Text(dialog, "ID_SETTINGS_LOGGING", "ID_LIMIT"), c.limitText) << c.limit;
        EXPECT_EQ(Ctrl<wxWindow>(dialog, "ID_SETTINGS_LOGGING", "ID_LIMIT")->IsEnabled(),
                  c.logChecked && c.limitChecked);
        EXPECT_EQ(Ctrl<wxWindow>(dialog, "ID_SETTINGS_LOGGING", "ID_FILENAME")->IsEnabled(), c.logChecked);
    }

    // A non-ASCII name inside an existing folder, to show that such a path is accepted and stored
    // unchanged.
    const std::string file = dir_ + "/日志.log";
    // With logging off, everything is accepted and saved as an empty file with limit 0, whatever
    // the other fields hold. The limit text is checked only while its box is checked ("abc" then
    // passes and saves 0), and the accepted range is 1 to 2000 inclusive. A missing folder or a
    // name ending in "/" is refused.
    const struct
    {
        bool log;
        std::string name;
        bool limit;
        const char* limitText;
        std::string refusal;
        std::string savedFile;
        int savedLimit;
    } cases[] = {
        {false, "ignored", false, "abc", "", "", 0},
        {true, "", false, "", "You need to enter a name for the log file.", "", 0},
        {true, dir_ + "/missing/ks.log", false, "", "Directory containing the logfile does not exist or filename is invalid.", "", 0},
        {true, dir_ + "/", false, "", "Directory containing the logfile does not exist or filename is invalid.", "", 0},
        {true, file, false, "abc", "", file, 0},
        {true, file, true, "0", "The limit needs to be between 1 and 2000 MiB", "", 0},
        {true, file, true, "2001", "The limit needs to be between 1 and 2000 MiB", "", 0},
        {true, file, true, "abc", "The limit needs to be between 1 and 2000 MiB", "", 0},
        {true, file, true, "-5", "The limit needs to be between 1 and 2000 MiB", "", 0},
        {true, file, true, "1", "", file, 1},
        {true, file, true, "2000", "", file, 2000},
    };
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    const char* panel = "ID_SETTINGS_LOGGING";
    // The same dialog runs through all cases, so both boxes and both fields are set each time.
    for (const auto& c : cases) {
        Ctrl<wxCheckBox>(dialog, panel, "ID_LOGFILE")->SetValue(c.log);
        Ctrl<wxCheckBox>(dialog, panel, "ID_DOLIMIT")->SetValue(c.limit);
        SetText(dialog, panel, "ID_FILENAME", c.name);
        SetText(dialog, panel, "ID_LIMIT", c.limitText);
        EXPECT_EQ(Refusal(dialog, panel), c.refusal) << c.name << " " << c.limitText;
        if (c.refusal.empty()) {
            Page(dialog, panel)->SavePage();
            EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_LOGGING_FILE).utf8_string(), c.savedFile);
            EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_LOGGING_FILESIZELIMIT), c.savedLimit) << c.limitText;
        }
    }
}

// Starts with no log file, no limit and debug level 3. Browse and the limit box are disabled until
// the log box is checked, and the limit field stays disabled until the limit box is checked too.
// The debug level is never touched, so it must still be 3 after OK.
TEST_F(SettingsEditingLoggingGui, LoggingAndDebugPagesOnScreen)
{
    COptions::Get()->SetStringOption(OPTION_LOGGING_FILE, wxString());
    COptions::Get()->SetIntOption(OPTION_LOGGING_FILESIZELIMIT, 0);
    COptions::Get()->SetIntOption(OPTION_LOGGING_DEBUGLEVEL, 3);
    const std::string file = dir_ + "/日志.log";
    std::vector<FileChoice> choices;
    SetFileChooserHook([&](wxWindow*, const FileChoice& choice) {
        choices.push_back(choice);
        return wxString::FromUTF8(file);
    });
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    // Stored level 3 shows as selection index 3.
    EXPECT_EQ(Ctrl<wxChoice>(dialog, "ID_SETTINGS_DEBUG", "ID_DEBUGLEVEL")->GetSelection(), 3);
    int result = 0;
    const std::string failure = WhileShown([&] { result = dialog.ShowModal(); }, [&] {
        const std::string window = Display().FindWindow("^Settings$");
        Select(dialog, "Logging");
        // With no stored log file, browse and the limit box both start disabled.
        EXPECT_FALSE(AskGui<bool>([&] { return Enabled(dialog, "ID_BROWSE") || Enabled(dialog, "ID_DOLIMIT"); }));
        ClickCheck(window, dialog, "ID_LOGFILE", true);
        EXPECT_TRUE(WaitUntil([&] { return Enabled(dialog, "ID_BROWSE") && !Enabled(dialog, "ID_LIMIT"); }));
        ClickCheck(window, dialog, "ID_DOLIMIT", true);
        EXPECT_TRUE(WaitUntil([&] { return Enabled(dialog, "ID_LIMIT"); }));
        Click(window, dialog, "ID_BROWSE");
        EXPECT_TRUE(WaitUntil([&] { return Text(dialog, "ID_SETTINGS_LOGGING", "ID_FILENAME") == file; }));
        // The limit is typed on the GUI thread because the drive function runs beside the modal
        // loop.
        OnGuiThread([&] { SetText(dialog, "ID_SETTINGS_LOGGING", "ID_LIMIT", "250"); });
        Display().Screenshot(window, "settings-logging");
        Select(dialog, "Debug");
        ClickCheck(window, dialog, "ID_RAWLISTING", true);
        Display().Screenshot(window, "settings-debug");
        ClickControl(window, "wxID_OK");
    });
    ASSERT_EQ(failure, "");
    EXPECT_EQ(result, wxID_OK);
    // The chooser ran once, with the "Log file" message and "kestrelon.log" as the offered name.
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].message, wxS("Log file"));
    EXPECT_EQ(choices[0].defaultFile, wxS("kestrelon.log"));
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_LOGGING_FILE).utf8_string(), file);
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_LOGGING_FILESIZELIMIT), 250);
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_LOGGING_RAWLISTING), 1);
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_LOGGING_DEBUGLEVEL), 3);
}

// TestCatalogue maps "Log file" to "Protokolldatei" while it lives, and the chooser must receive
// the translated message. The hook returns an empty path.
TEST_F(SettingsEditingLoggingGui, TheLogFileChooserIsTitledInTheUsersLanguage)
{
    const ks::test::TestCatalogue catalogue("Log file", "Protokolldatei");
    std::vector<FileChoice> choices;
    SetFileChooserHook([&](wxWindow*, const FileChoice& choice) {
        choices.push_back(choice);
        return wxString();
    });
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    wxWindow* browse = Page(dialog, "ID_SETTINGS_LOGGING")->FindWindow(XRCID("ID_BROWSE"));
    // The button event is built by hand and passed to the button's own handler, so the browse
    // handler runs at once without the display or a modal loop.
    wxCommandEvent click(wxEVT_BUTTON, browse->GetId());
    click.SetEventObject(browse);
    browse->GetEventHandler()->ProcessEvent(click);
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].message, wxS("Protokolldatei"));
}

// On load, check 0 shows selection 0. Check 1 with an interval under 7 shows 1, while 7 or more
// (e.g. 30) shows 2. The type shows 0, 1 and 2 as stored, and 5 and -1 show as 1. On save,
// selection 1 writes check 1 with interval 1, 2 writes check 1 with interval 7, and 0 writes check
// 0.
TEST_F(SettingsEditingLoggingGui, UpdateCheckMapping)
{
    const struct
    {
        int check;
        int interval;
        int type;
        int shownCheck;
        int shownType;
    } loads[] = {
        {0, 1, 0, 0, 0}, {0, 7, 1, 0, 1}, {1, 1, 2, 1, 2}, {1, 6, 0, 1, 0}, {1, 7, 5, 2, 1}, {1, 30, -1, 2, 1},
    };
    for (const auto& c : loads) {
        COptions::Get()->SetIntOption(OPTION_UPDATECHECK, c.check);
        COptions::Get()->SetIntOption(OPTION_UPDATECHECK_INTERVAL, c.interval);
        COptions::Get()->SetIntOption(OPTION_UPDATECHECK_CHECKBETA, c.type);
        CSettingsDialog dialog(*context_);
        ASSERT_TRUE(dialog.Create(frame_));
        EXPECT_EQ(Ctrl<wxChoice>(dialog, "ID_SETTINGS_UPDATECHECK", "ID_UPDATECHECK")->GetSelection(), c.shownCheck)
            << c.check << "/" << c.interval;
        EXPECT_EQ(Ctrl<wxChoice>(dialog, "ID_SETTINGS_UPDATECHECK", "ID_UPDATETYPE")->GetSelection(), c.shownType)
            << c.type;
    }

    const struct
    {
        int selection;
        int check;
        int interval;
    } saves[] = {{1, 1, 1}, {2, 1, 7}, {0, 0, 7}};
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    for (const auto& c : saves) {
        Ctrl<wxChoice>(dialog, "ID_SETTINGS_UPDATECHECK", "ID_UPDATECHECK")->SetSelection(c.selection);
        Page(dialog, "ID_SETTINGS_UPDATECHECK")->SavePage();
        EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_UPDATECHECK), c.check) << c.selection;
        // The store turns an interval of 0 into a week.
        EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_UPDATECHECK_INTERVAL), c.interval) << c.selection;
    }
}

// Picking the nightly type (selection 2) asks a Yes/No question only when the stored type is not
// already 2. Answering No puts the stored type back (0 here), Yes keeps 2, and Validate accepts in
// every case.
TEST_F(SettingsEditingLoggingGui, NightlyBuildsAskedOnlyWhenNewlyChosen)
{
    const struct
    {
        int stored;
        int answer;
        int boxes;
        int kept;
    } cases[] = {
        {0, wxNO, 1, 0},
        {1, wxYES, 1, 2},
        {2, wxNO, 0, 2},
    };
    for (const auto& c : cases) {
        COptions::Get()->SetIntOption(OPTION_UPDATECHECK_CHECKBETA, c.stored);
        CSettingsDialog dialog(*context_);
        ASSERT_TRUE(dialog.Create(frame_));
        // The recorder answers the question with the case's answer and counts the boxes.
        ks::test::MessageBoxRecorder recorder;
        recorder.answer = c.answer;
        auto* type = Ctrl<wxChoice>(dialog, "ID_SETTINGS_UPDATECHECK", "ID_UPDATETYPE");
        type->SetSelection(2);
        EXPECT_TRUE(Page(dialog, "ID_SETTINGS_UPDATECHECK")->Validate());
        ASSERT_EQ(static_cast<int>(recorder.boxes.size()), c.boxes) << c.stored;
        if (c.boxes) {
            EXPECT_EQ(recorder.boxes[0].caption, "Updates");
            EXPECT_EQ(recorder.boxes[0].text,
                      "Warning, use nightly builds at your own risk.\nNo support is given for nightly builds.\nNightly "
                      "builds may not work as expected and might even damage your system.\n\nDo you really want to "
                      "check for nightly builds?");
            EXPECT_TRUE(recorder.boxes[0].style & wxYES_NO);
        }
        EXPECT_EQ(type->GetSelection(), c.kept) << c.stored;
    }
}

// The check-now button stores the page's options at once; cancelling the
// dialog afterwards keeps them.
TEST_F(SettingsEditingLoggingGui, CheckNowStoresAtOnce)
{
    // Both options start at 0, so any later 1 can only come from the check-now button.
    COptions::Get()->SetIntOption(OPTION_UPDATECHECK, 0);
    COptions::Get()->SetIntOption(OPTION_UPDATECHECK_CHECKBETA, 0);
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    int result = 0;
    const std::string failure = WhileShown([&] { result = dialog.ShowModal(); }, [&] {
        const std::string window = Display().FindWindow("^Settings$");
        Select(dialog, "Updates");
        OnGuiThread([&] {
            // From the mapping test, selection 2 stores check 1 with interval 7, and type
            // selection 1 stores 1.
            Ctrl<wxChoice>(dialog, "ID_SETTINGS_UPDATECHECK", "ID_UPDATECHECK")->SetSelection(2);
            Ctrl<wxChoice>(dialog, "ID_SETTINGS_UPDATECHECK", "ID_UPDATETYPE")->SetSelection(1);
        });
        Display().Screenshot(window, "settings-updates");
        Click(window, dialog, "ID_RUNUPDATECHECK");
        // The option is polled because the click is handled on the GUI thread some time after it
        // is sent.
        EXPECT_TRUE(WaitUntil([] { return COptions::Get()->GetIntOption(OPTION_UPDATECHECK) == 1; }));
        ClickControl(window, "wxID_CANCEL");
    });
    ASSERT_EQ(failure, "");
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_UPDATECHECK), 1);
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_UPDATECHECK_INTERVAL), 7);
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_UPDATECHECK_CHECKBETA), 1);
}

}  // namespace
