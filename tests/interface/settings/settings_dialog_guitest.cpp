// The settings dialog on a real display: the tree of pages, the first page
// shown, a refused input keeping the dialog open on its page with the focus
// in the field, OK saving every page into "kestrelon.xml", Cancel saving
// nothing, the resources' faults, and the wrap width remembered in the
// layout cache.

#include "settings_test_support.h"

#include "engine/option_index.h"
#include "interface/app/option_table.h"
#include "interface/app/size_format.h"
#include "interface/app/wrap_engine.h"
#include "interface/settings/options_page.h"

#include "renamed_xrc.h"

#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/textentry.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using ks::test::AskGui;
using ks::test::ClickControl;
using ks::test::OnGuiThread;
using ks::test::WhileShown;

// Every refused input of the pages: typed into the field of its page, OK
// shows the page's message ("%s" standing for the speed unit) with the focus
// in the field and the dialog open on that page; the corrected text is typed
// in. Run in groups, each ending with an OK that saves every page.
struct RefusedInput
{
    // Picks the RefuseThenSave run that handles the row. Rows of one group run in table order and
    // share one open dialog.
    int group;
    const char* page;
    // Check boxes or radio buttons to switch on first, so the field is enabled. An empty list
    // relies on clicks made by earlier rows of the same page.
    std::vector<std::string> clicks;  // before typing
    const char* field;
    const char* bad;
    // The control expected to hold the focus after the refusal; in each row here it is the field
    // itself.
    const char* focus;
    const char* message;
    // Typed after the refusal. The group's StoredValue list then expects it back, sometimes
    // changed (the SOCKS host "  socks.example  " is expected as "socks.example").
    const char* good;
};

// Later rows depend on earlier ones. For example, the third "Active mode" row types 4001 after the
// highest port was corrected to 4000, and the limit-ports box was ticked two rows before. The last
// good text of a field decides what is saved ("10" for ID_NUMTRANSFERS).
const RefusedInput refusedInputs[] = {
    {1, "Connection", {}, "ID_RETRIES", "100", "ID_RETRIES", "Number of retries has to be between 0 and 99.", "7"},
    {1, "Connection", {}, "ID_RETRYDELAY", "1000", "ID_RETRYDELAY",
     "Delay between failed connection attempts has to be between 1 and 999 seconds.", "0"},
    {1, "Connection", {}, "ID_TIMEOUT", "4", "ID_TIMEOUT",
     "Please enter a timeout between 5 and 9999 seconds or 0 to disable timeouts.", "0"},
    {1, "Active mode", {"ID_LIMITPORTS"}, "ID_LOWESTPORT", "1023", "ID_LOWESTPORT",
     "Lowest available port has to be a number between 1024 and 65535.", "3000"},
    {1, "Active mode", {}, "ID_HIGHESTPORT", "65536", "ID_HIGHESTPORT",
     "Highest available port has to be a number between 1024 and 65535.", "4000"},
    {1, "Active mode", {}, "ID_LOWESTPORT", "4001", "ID_LOWESTPORT",
     "The lowest available port has to be less or equal than the highest available port.", "4000"},
    {1, "Active mode", {"ID_ACTIVEMODE2"}, "ID_ACTIVEIP", "300.1.2.3", "ID_ACTIVEIP",
     "You have to enter a valid IP address.", "192.0.2.7"},
    {2, "Transfers", {}, "ID_NUMTRANSFERS", "0", "ID_NUMTRANSFERS",
     "Please enter a number between 1 and 10 for the number of concurrent transfers.", "3"},
    {2, "Transfers", {}, "ID_NUMTRANSFERS", "11", "ID_NUMTRANSFERS",
     "Please enter a number between 1 and 10 for the number of concurrent transfers.", "10"},
    {2, "Transfers", {}, "ID_NUMDOWNLOADS", "11", "ID_NUMDOWNLOADS",
     "Please enter a number between 0 and 10 for the number of concurrent downloads.", "2"},
    {2, "Transfers", {}, "ID_NUMUPLOADS", "11", "ID_NUMUPLOADS",
     "Please enter a number between 0 and 10 for the number of concurrent uploads.", "1"},
    {2, "Transfers", {"ID_ENABLE_SPEEDLIMITS"}, "ID_DOWNLOADLIMIT", "-1", "ID_DOWNLOADLIMIT",
     "Please enter a download speed limit greater or equal to 0 %s/s.", "500"},
    {2, "Transfers", {}, "ID_UPLOADLIMIT", "2x", "ID_UPLOADLIMIT",
     "Please enter an upload speed limit greater or equal to 0 %s/s.", "250"},
    {2, "Transfers", {}, "ID_REPLACE", ":", "ID_REPLACE",
     "You cannot replace an invalid character with another invalid character. Please enter a character that is "
     "allowed in filenames.",
     "-"},
    {3, "FTP Proxy", {"ID_PROXYTYPE_USER"}, "ID_PROXY_HOST", "", "ID_PROXY_HOST", "You need to enter a proxy host.",
     "ftpproxy.example"},
    {3, "FTP Proxy", {"ID_PROXYTYPE_CUSTOM"}, "ID_LOGINSEQUENCE", "", "ID_LOGINSEQUENCE",
     "The custom login sequence cannot be empty.", "USER %u@%h"},
    {3, "Generic proxy", {"ID_PROXYTYPE_SOCKS5"}, "ID_PROXY_HOST", "   ", "ID_PROXY_HOST",
     "You need to enter a proxy host.", "  socks.example  "},
    {3, "Generic proxy", {}, "ID_PROXY_PORT", "65536", "ID_PROXY_PORT",
     "You need to enter a proxy port in the range from 1 to 65535", "1080"},
    {4, "Date/time format", {"ID_DATEFORMAT_CUSTOM"}, "ID_CUSTOM_DATEFORMAT", "", "ID_CUSTOM_DATEFORMAT",
     "Please enter a custom date format.", "%e.%m.%Y"},
    {4, "Date/time format", {}, "ID_CUSTOM_DATEFORMAT", "%Q", "ID_CUSTOM_DATEFORMAT",
     "The custom date format is invalid or contains unsupported format specifiers.", "%F"},
    {4, "Date/time format", {"ID_TIMEFORMAT_CUSTOM"}, "ID_CUSTOM_TIMEFORMAT", "", "ID_CUSTOM_TIMEFORMAT",
     "Please enter a custom time format.", "%T"},
    {4, "Date/time format", {}, "ID_CUSTOM_TIMEFORMAT", "%H:%", "ID_CUSTOM_TIMEFORMAT",
     "The custom time format is invalid or contains unsupported format specifiers.", "%H.%M"},
    {4, "File lists", {}, "ID_COMPARISON_THRESHOLD", "1441", "ID_COMPARISON_THRESHOLD",
     "Comparison threshold needs to be between 0 and 1440 minutes.", "1440"},
};

// An option index and the text GetStringOption must return after OK, compared as UTF-8.
struct StoredValue
{
    unsigned int option;
    const char* value;
};

// Helpers that drive the dialog through the real display while the test body runs off the GUI
// thread. AskGui, OnGuiThread and WaitUntil move each look at a control onto the GUI side or wait
// for it to change.
class SettingsDialogGui : public ks::test::SettingsGui
{
protected:
    // Puts the focus into the field, selects its text and types `text`
    // (user thread); an empty text deletes the selection.
    void Type(const CSettingsDialog& dialog, const std::string& name, const std::string& text)
    {
        // The name is captured by value and the dialog by reference; the lambda runs on the GUI
        // thread.
        OnGuiThread([&dialog, name] {
            wxWindow* control = Control(dialog, name);
            control->SetFocus();
            // A spin control selects everything with (-1, -1); other fields go through
            // wxTextEntry::SelectAll.
            if (auto* spin = dynamic_cast<wxSpinCtrl*>(control)) {
                spin->SetSelection(-1, -1);
            }
            else {
                dynamic_cast<wxTextEntry*>(control)->SelectAll();
            }
        });
        // Typing must wait for the focus, or the keystrokes would land in the control focused
        // before.
        WaitUntil([&] { return Focused(dialog, name); });
        if (text.empty()) {
            // With everything selected, BackSpace empties the field.
            Display().Key("BackSpace");
        }
        else {
            Display().Type(text);
        }
        // Waits until the field shows exactly the typed text before going on.
        WaitUntil([&] { return FieldText(dialog, name) == text; });
        // A spin control takes its typed value when it loses the focus.
        if (AskGui<bool>([&] { return dynamic_cast<wxSpinCtrl*>(Control(dialog, name)) != nullptr; })) {
            // Tab moves the focus away so the spin control commits its value, and the wait makes
            // sure it has left.
            Display().Key("Tab");
            WaitUntil([&] { return !Focused(dialog, name); });
        }
    }

    static std::string FieldText(const CSettingsDialog& dialog, const std::string& name)
    {
        wxWindow* control = Control(dialog, name);
        if (auto* spin = dynamic_cast<wxSpinCtrl*>(control)) {
            return spin->GetTextValue().utf8_string();
        }
        auto* entry = dynamic_cast<wxTextEntry*>(control);
        return entry ? entry->GetValue().utf8_string() : std::string("<none>");
    }

    // The clicks of the table turn check boxes on.
    void ClickRadioOrCheck(const std::string& window, const CSettingsDialog& dialog, const std::string& name)
    {
        // Table clicks only switch check boxes on (true), so running a row again leaves them
        // ticked.
        if (AskGui<bool>([&] { return dynamic_cast<wxCheckBox*>(Control(dialog, name)) != nullptr; })) {
            ClickCheck(window, dialog, name, true);
        }
        else {
            ClickRadio(window, dialog, name);
        }
    }

    void RefuseThenSave(int group, const std::vector<StoredValue>& stored);

    // Reads the settings file from the fixture's directory as plain text for substring checks.
    std::string SettingsFile() const { return ks::test::ReadFile(settingsDir_ + "kestrelon.xml"); }

    // For example, Setting("Limit ports low", "4000") gives <Setting name="Limit ports
    // low">4000</Setting>.
    static std::string Setting(const std::string& name, const std::string& value)
    {
        return "<Setting name=\"" + name + "\">" + value + "</Setting>";
    }
};

TEST_F(SettingsDialogGui, TreeOfPagesWithTheFirstPageShown)
{
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    // The tree must list exactly the entries of every page.
    EXPECT_EQ(TreeEntries(dialog), AllPageEntries());

    ASSERT_NE(dialog.GetActivePage(), nullptr);
    EXPECT_EQ(dialog.GetActivePage()->GetResourceName(), wxS("ID_SETTINGS_CONNECTION"));
    // The first page counts as displayed as soon as Create returns, before ShowModal.
    EXPECT_TRUE(dialog.GetActivePage()->HasBeenDisplayed());
    EXPECT_EQ(SelectedPage(dialog), "Connection");
    EXPECT_EQ(dialog.GetParent(), frame_);

    // Every page has the size of the largest; only the active one shows.
    wxWindow* pagePanel = dialog.FindWindow(XRCID("ID_PAGEPANEL"));
    // Counts the visible pages; exactly one may be shown.
    int shown = 0;
    for (wxWindow* page : pagePanel->GetChildren()) {
        EXPECT_EQ(page->GetSize(), pagePanel->GetSize());
        shown += page->IsShown() ? 1 : 0;
    }
    EXPECT_EQ(shown, 1);
    // The tree's minimum width may not be less than its best width.
    EXPECT_GE(XRCCTRL(dialog, "ID_TREE", wxTreeCtrl)->GetMinSize().x,
              XRCCTRL(dialog, "ID_TREE", wxTreeCtrl)->GetBestSize().x);
}

// Opens the dialog modally and walks the group's rows while it is shown. For each row it types the
// bad text, presses OK until one box appears, checks the box, the focus, the page and that the
// dialog is still open, then types the good text. A final OK must close it with wxID_OK, and the
// listed options are then compared.
void SettingsDialogGui::RefuseThenSave(int group, const std::vector<StoredValue>& stored)
{
    // Stands in for "%s" in the speed-limit messages.
    const std::string unit = GetSizeUnitName(1, 1024).utf8_string();
    // Records each message box shown while it lives; the row checks compare its count before and
    // after OK.
    ks::test::MessageBoxRecorder recorder;
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    int result = 0;
    // The first lambda runs the modal loop; the second drives the display. The returned text is
    // empty when both ended without failure.
    const std::string failure = WhileShown([&] { result = dialog.ShowModal(); }, [&] {
        const std::string window = Display().FindWindow("^Settings$");
        for (const RefusedInput& c : refusedInputs) {
            if (c.group != group) {
                continue;
            }
            SCOPED_TRACE(std::string(c.page) + " " + c.field + " " + c.bad);
            Select(dialog, c.page);
            for (const std::string& name : c.clicks) {
                ClickRadioOrCheck(window, dialog, name);
            }
            Type(dialog, c.field, c.bad);
            // ClickUntil keeps clicking OK until the count grows past this value.
            const size_t before = AskGui<size_t>([&] { return recorder.boxes.size(); });
            ClickUntil(window, dialog, "wxID_OK", [&] { return recorder.boxes.size() > before; });
            // Exactly one new box, so repeated clicks may not have raised a second refusal.
            ASSERT_EQ(AskGui<size_t>([&] { return recorder.boxes.size(); }), before + 1);
            const auto box = AskGui<ks::test::RecordedBox>([&] { return recorder.boxes.back(); });
            std::string message = c.message;
            // Only the first "%s" is replaced; each message here has at most one.
            if (const size_t at = message.find("%s"); at != std::string::npos) {
                message.replace(at, 2, unit);
            }
            EXPECT_EQ(box.text, message);
            EXPECT_EQ(box.caption, "Failed to validate settings");
            EXPECT_TRUE(box.style & wxICON_EXCLAMATION);
            EXPECT_TRUE(AskGui<bool>([&] { return Focused(dialog, c.focus); }));
            // Still modal means the refusal kept the dialog open instead of closing it.
            EXPECT_TRUE(AskGui<bool>([&] { return dialog.IsModal(); }));
            EXPECT_EQ(AskGui<std::string>([&] { return SelectedPage(dialog); }), c.page);
            Type(dialog, c.field, c.good);
        }
        Display().Screenshot(window, "settings-refused-group-" + std::to_string(group));
        // With every field corrected this OK must pass validation and end ShowModal with wxID_OK.
        ClickControl(window, "wxID_OK");
    });
    ASSERT_EQ(failure, "");
    EXPECT_EQ(result, wxID_OK);
    for (const StoredValue& s : stored) {
        // Number options are compared as text too, e.g. OPTION_LIMITPORTS as "1".
        EXPECT_EQ(COptions::Get()->GetStringOption(s.option).utf8_string(), s.value) << s.option;
    }
}

TEST_F(SettingsDialogGui, RefusedInputsOfTheConnectionAndActiveModePagesThenEverythingSaved)
{
    // The expected values are the rows' good texts; both ports end at 4000, which satisfies lowest
    // ≤ highest.
    RefuseThenSave(1, {
                          {OPTION_RECONNECTCOUNT, "7"},
                          {OPTION_RECONNECTDELAY, "0"},
                          {OPTION_TIMEOUT, "0"},
                          {OPTION_LIMITPORTS, "1"},
                          {OPTION_LIMITPORTS_LOW, "4000"},
                          {OPTION_LIMITPORTS_HIGH, "4000"},
                          {OPTION_EXTERNALIPMODE, "1"},
                          {OPTION_EXTERNALIP, "192.0.2.7"},
                      });
    // Writes the pending options so one of them can be found in the file.
    COptions::Get()->SaveIfNeeded();
    EXPECT_NE(SettingsFile().find(Setting("Limit ports low", "4000")), std::string::npos);
}

TEST_F(SettingsDialogGui, RefusedInputsOfTheTransferPageThenEverythingSaved)
{
    // OPTION_NUMTRANSFERS expects "10", the good text of the second of its two rows.
    RefuseThenSave(2, {
                          {OPTION_NUMTRANSFERS, "10"},
                          {OPTION_CONCURRENTDOWNLOADLIMIT, "2"},
                          {OPTION_CONCURRENTUPLOADLIMIT, "1"},
                          {OPTION_SPEEDLIMIT_ENABLE, "1"},
                          {OPTION_SPEEDLIMIT_INBOUND, "500"},
                          {OPTION_SPEEDLIMIT_OUTBOUND, "250"},
                          {OPTION_INVALID_CHAR_REPLACE, "-"},
                      });
}

TEST_F(SettingsDialogGui, RefusedInputsOfTheProxyPagesThenEverythingSaved)
{
    // The last FTP proxy click was ID_PROXYTYPE_CUSTOM, stored as 4, and the SOCKS 5 radio is
    // stored as 2. The host typed with spaces around it is expected trimmed.
    RefuseThenSave(3, {
                          {OPTION_FTP_PROXY_TYPE, "4"},
                          {OPTION_FTP_PROXY_HOST, "ftpproxy.example"},
                          {OPTION_FTP_PROXY_CUSTOMLOGINSEQUENCE, "USER %u@%h"},
                          {OPTION_PROXY_TYPE, "2"},
                          {OPTION_PROXY_HOST, "socks.example"},
                          {OPTION_PROXY_PORT, "1080"},
                      });
    COptions& options = *COptions::Get();
    options.SaveIfNeeded();
    const std::string file = SettingsFile();
    EXPECT_NE(file.find(Setting("Proxy host", "socks.example")), std::string::npos) << file;
    EXPECT_NE(file.find(Setting("FTP Proxy login sequence", "USER %u@%h")), std::string::npos) << file;
}

TEST_F(SettingsDialogGui, RefusedInputsOfTheDisplayPagesThenEverythingSaved)
{
    // Custom formats are stored with the prefix "2", the same form StoredTimeFormats decodes.
    RefuseThenSave(4, {
                          {OPTION_DATE_FORMAT, "2%F"},
                          {OPTION_TIME_FORMAT, "2%H.%M"},
                          {OPTION_COMPARISON_THRESHOLD, "1440"},
                      });
    COptions::Get()->SaveIfNeeded();
    EXPECT_NE(SettingsFile().find(Setting("Date Format", "2%F")), std::string::npos);
}

// A page that refuses its input on another page than the visible one: OK
// switches to it; leaving a page with bad input through the tree is refused.
TEST_F(SettingsDialogGui, OkSwitchesToTheRefusingPageAndTheTreeKeepsABadPage)
{
    // Type 1 with an empty host makes the FTP Proxy page refuse OK while the Connection page is
    // the one shown.
    COptions::Get()->SetIntOption(OPTION_FTP_PROXY_TYPE, 1);
    COptions::Get()->SetStringOption(OPTION_FTP_PROXY_HOST, wxString());

    ks::test::MessageBoxRecorder recorder;
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    const std::string failure = WhileShown([&] { dialog.ShowModal(); }, [&] {
        const std::string window = Display().FindWindow("^Settings$");
        ClickControl(window, "wxID_OK");
        // A single OK must bring one box and switch the dialog to the refusing page.
        ASSERT_TRUE(WaitUntil([&] { return recorder.boxes.size() == 1; }));
        EXPECT_TRUE(WaitUntil([&] { return SelectedPage(dialog) == "FTP Proxy"; }));
        EXPECT_EQ(AskGui<std::string>([&] { return recorder.boxes[0].text; }), "You need to enter a proxy host.");
        EXPECT_TRUE(AskGui<bool>([&] { return Focused(dialog, "ID_PROXY_HOST"); }));
        EXPECT_TRUE(AskGui<bool>([&] {
            return dialog.GetActivePage()->GetResourceName() == wxS("ID_SETTINGS_CONNECTION_FTP_PROXY") &&
                   dialog.GetActivePage()->IsShown();
        }));

        // Through the tree: the selection stays on the page with bad input.
        OnGuiThread([&dialog] { SelectPage(dialog, "Connection"); });
        ASSERT_TRUE(WaitUntil([&] { return recorder.boxes.size() == 2; }));
        EXPECT_EQ(AskGui<std::string>([&] { return SelectedPage(dialog); }), "FTP Proxy");

        // Once the host is filled in, leaving the page and pressing OK pass without further boxes;
        // the total stays at two.
        Type(dialog, "ID_PROXY_HOST", "proxy.example");
        Select(dialog, "Connection");
        ClickControl(window, "wxID_OK");
    });
    ASSERT_EQ(failure, "");
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_FTP_PROXY_HOST), wxS("proxy.example"));
    EXPECT_EQ(recorder.boxes.size(), 2u);
}

TEST_F(SettingsDialogGui, CancelAndEscapeStoreNothing)
{
    // Saves a known proxy host so the file's content before the dialogs can be compared byte for
    // byte.
    COptions::Get()->SetStringOption(OPTION_PROXY_HOST, wxS("before.example"));
    COptions::Get()->SaveIfNeeded();
    const std::string before = SettingsFile();
    ASSERT_NE(before.find("before.example"), std::string::npos);

    // Both ways edit fields on three pages, and all the edits must be dropped.
    for (const char* how : {"cancel", "escape"}) {
        SCOPED_TRACE(how);
        CSettingsDialog dialog(*context_);
        ASSERT_TRUE(dialog.Create(frame_));
        int result = 0;
        const std::string failure = WhileShown([&] { result = dialog.ShowModal(); }, [&] {
            const std::string window = Display().FindWindow("^Settings$");
            Type(dialog, "ID_RETRIES", "9");
            Select(dialog, "FTP");
            ClickRadio(window, dialog, "ID_ACTIVE");
            Select(dialog, "Generic proxy");
            ClickRadio(window, dialog, "ID_PROXYTYPE_HTTP");
            Type(dialog, "ID_PROXY_HOST", "after.example");
            if (std::string(how) == "cancel") {
                ClickControl(window, "wxID_CANCEL");
            }
            else {
                Display().Key("Escape");
            }
        });
        ASSERT_EQ(failure, "");
        EXPECT_EQ(result, wxID_CANCEL);
    }
    // Nothing is pending and the file is unchanged. OPTION_USEPASV still reads 1 although
    // ID_ACTIVE was clicked.
    EXPECT_FALSE(COptions::Get()->IsSavePending());
    COptions::Get()->SaveIfNeeded();
    EXPECT_EQ(SettingsFile(), before);
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_USEPASV), 1);
}

TEST_F(SettingsDialogGui, FtpProxyPresetsAndTheCustomSequence)
{
    // The lines every preset starts and ends with; only the middle lines differ.
    const wxString head = wxS("USER %s\nPASS %w\n");
    const wxString tail = wxS("PASS %p\nACCT %a");
    COptions::Get()->SetStringOption(OPTION_FTP_PROXY_CUSTOMLOGINSEQUENCE, wxS("stored sequence"));

    // A stored type 4 shows the stored sequence; any other type its preset.
    for (int type : {4, 2}) {
        // The dialog reads the type and sequence when it is created, so each pass builds a new
        // one.
        COptions::Get()->SetIntOption(OPTION_FTP_PROXY_TYPE, type);
        CSettingsDialog dialog(*context_);
        ASSERT_TRUE(dialog.Create(frame_));
        EXPECT_EQ(XRCCTRL(dialog, "ID_LOGINSEQUENCE", wxTextCtrl)->GetValue(),
                  type == 4 ? wxString(wxS("stored sequence")) : head + wxS("SITE %h\nUSER %u\n") + tail);
    }

    // Type 0 starts with the sequence and the host disabled.
    COptions::Get()->SetIntOption(OPTION_FTP_PROXY_TYPE, 0);
    ks::test::MessageBoxRecorder recorder;
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    auto sequence = [&dialog] { return XRCCTRL(dialog, "ID_LOGINSEQUENCE", wxTextCtrl)->GetValue(); };
    const std::string failure = WhileShown([&] { dialog.ShowModal(); }, [&] {
        const std::string window = Display().FindWindow("^Settings$");
        Select(dialog, "FTP Proxy");
        EXPECT_FALSE(AskGui<bool>([&] { return Enabled(dialog, "ID_LOGINSEQUENCE"); }));
        EXPECT_FALSE(AskGui<bool>([&] { return Enabled(dialog, "ID_PROXY_HOST"); }));
        const struct
        {
            const char* radio;
            wxString preset;
        } presets[] = {
            {"ID_PROXYTYPE_USER", head + wxS("USER %u@%h\n") + tail},
            {"ID_PROXYTYPE_SITE", head + wxS("SITE %h\nUSER %u\n") + tail},
            {"ID_PROXYTYPE_OPEN", head + wxS("OPEN %h\nUSER %u\n") + tail},
        };
        // Each preset radio replaces the whole sequence with its preset, whatever was there.
        for (const auto& p : presets) {
            ClickRadio(window, dialog, p.radio);
            EXPECT_TRUE(WaitUntil([&] { return sequence() == p.preset; })) << p.radio;
        }
        EXPECT_TRUE(AskGui<bool>([&] { return Enabled(dialog, "ID_LOGINSEQUENCE"); }));
        Display().Screenshot(window, "settings-ftp-proxy-open");

        // Typing into the sequence makes it a custom one, and keeps the text.
        OnGuiThread([&dialog] {
            // The cursor goes to the end so the typed "X" is appended to the OPEN preset.
            auto* text = XRCCTRL(dialog, "ID_LOGINSEQUENCE", wxTextCtrl);
            text->SetFocus();
            text->SetInsertionPointEnd();
        });
        WaitUntil([&] { return Focused(dialog, "ID_LOGINSEQUENCE"); });
        Display().Type("X");
        // Editing the text selects the custom radio by itself.
        EXPECT_TRUE(WaitUntil([&] { return dynamic_cast<wxRadioButton*>(Control(dialog, "ID_PROXYTYPE_CUSTOM"))->GetValue(); }));
        EXPECT_EQ(AskGui<wxString>(sequence), presets[2].preset + wxS("X"));

        // NONE empties and locks the sequence, which is then not saved.
        ClickRadio(window, dialog, "ID_PROXYTYPE_NONE");
        // The OK after NONE raises no box. It stores type 0 and leaves the stored custom sequence
        // as it was.
        EXPECT_TRUE(WaitUntil([&] { return sequence().empty(); }));
        EXPECT_FALSE(AskGui<bool>([&] { return Enabled(dialog, "ID_LOGINSEQUENCE"); }));
        ClickControl(window, "wxID_OK");
    });
    ASSERT_EQ(failure, "");
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_FTP_PROXY_TYPE), 0);
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_FTP_PROXY_CUSTOMLOGINSEQUENCE), wxS("stored sequence"));
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(SettingsDialogGui, EnablingRulesOfTheConnectionPages)
{
    // Start with ports unlimited, address mode 0, proxy type 3 and a stored proxy user.
    COptions::Get()->SetIntOption(OPTION_LIMITPORTS, 0);
    COptions::Get()->SetIntOption(OPTION_EXTERNALIPMODE, 0);
    COptions::Get()->SetIntOption(OPTION_PROXY_TYPE, 3);
    COptions::Get()->SetStringOption(OPTION_PROXY_USER, wxS("kept"));
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    const auto enabled = [&dialog](const char* name) { return Enabled(dialog, name); };
    // Both proxy pages have fields named ID_PROXY_HOST and ID_PROXY_PASS, so the lookup is limited
    // to one page.
    const auto proxy = [&dialog](const char* name) {
        return PageControl(dialog, "ID_SETTINGS_CONNECTION_PROXY", name);
    };
    EXPECT_FALSE(enabled("ID_LOWESTPORT"));
    EXPECT_FALSE(enabled("ID_ACTIVEIP"));
    EXPECT_FALSE(enabled("ID_ACTIVERESOLVER"));
    EXPECT_FALSE(enabled("ID_NOEXTERNALONLOCAL"));
    // SOCKS 4 has no account, but the texts are still saved.
    EXPECT_TRUE(proxy("ID_PROXY_HOST")->IsEnabled());
    EXPECT_FALSE(proxy("ID_PROXY_USER")->IsEnabled());
    EXPECT_FALSE(proxy("ID_PROXY_PASS")->IsEnabled());
    // The proxy passwords are never shown.
    EXPECT_TRUE(proxy("ID_PROXY_PASS")->HasFlag(wxTE_PASSWORD));
    EXPECT_TRUE(PageControl(dialog, "ID_SETTINGS_CONNECTION_FTP_PROXY", "ID_PROXY_PASS")->HasFlag(wxTE_PASSWORD));

    const std::string failure = WhileShown([&] { dialog.ShowModal(); }, [&] {
        const std::string window = Display().FindWindow("^Settings$");
        Select(dialog, "Active mode");
        ClickCheck(window, dialog, "ID_LIMITPORTS", true);
        EXPECT_TRUE(WaitUntil([&] { return enabled("ID_LOWESTPORT") && enabled("ID_HIGHESTPORT"); }));
        ClickRadio(window, dialog, "ID_ACTIVEMODE2");
        // The second mode enables the address field and disables the resolver field.
        EXPECT_TRUE(WaitUntil([&] { return enabled("ID_ACTIVEIP") && !enabled("ID_ACTIVERESOLVER"); }));
        EXPECT_TRUE(AskGui<bool>([&] { return enabled("ID_NOEXTERNALONLOCAL"); }));
        Type(dialog, "ID_ACTIVEIP", "192.0.2.1");
        Select(dialog, "Generic proxy");
        Type(dialog, "ID_PROXY_HOST", "socks.example");
        Type(dialog, "ID_PROXY_PORT", "1080");
        ClickControl(window, "wxID_OK");
    });
    ASSERT_EQ(failure, "");
    // The disabled user field is still saved with its loaded text "kept".
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_EXTERNALIPMODE), 1);
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_EXTERNALIP), wxS("192.0.2.1"));
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_PROXY_TYPE), 3);
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_PROXY_USER), wxS("kept"));
}

// The resolver's address of the third mode is stored as typed, whatever it
// is; the second mode's address is not stored with it.
TEST_F(SettingsDialogGui, ResolverAddressIsStoredAsTyped)
{
    // Any text is stored, an empty one included, and no box may appear.
    for (const char* typed : {"https://ip.example/", ""}) {
        SCOPED_TRACE(typed);
        COptions::Get()->SetIntOption(OPTION_EXTERNALIPMODE, 0);
        COptions::Get()->SetStringOption(OPTION_EXTERNALIPRESOLVER, wxS("http://before.example/"));
        ks::test::MessageBoxRecorder recorder;
        CSettingsDialog dialog(*context_);
        ASSERT_TRUE(dialog.Create(frame_));
        int result = 0;
        const std::string failure = WhileShown([&] { result = dialog.ShowModal(); }, [&] {
            const std::string window = Display().FindWindow("^Settings$");
            Select(dialog, "Active mode");
            ClickRadio(window, dialog, "ID_ACTIVEMODE2");
            // The invalid address of the second mode is not checked once the third mode is chosen,
            // and is stored empty.
            Type(dialog, "ID_ACTIVEIP", "not an address");
            ClickRadio(window, dialog, "ID_ACTIVEMODE3");
            Type(dialog, "ID_ACTIVERESOLVER", typed);
            ClickControl(window, "wxID_OK");
        });
        ASSERT_EQ(failure, "");
        EXPECT_EQ(result, wxID_OK);
        EXPECT_TRUE(recorder.boxes.empty());
        EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_EXTERNALIPMODE), 2);
        EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_EXTERNALIPRESOLVER).utf8_string(), typed);
        EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_EXTERNALIP), wxString());
    }
}

// Photographs every page (with a Chinese text in a field).
TEST_F(SettingsDialogGui, EveryPageOnScreen)
{
    // Both proxy user fields get non-ASCII text so the screenshots show it.
    COptions::Get()->SetStringOption(OPTION_PROXY_USER, wxS("代理用户"));
    COptions::Get()->SetStringOption(OPTION_FTP_PROXY_USER, wxS("代理用户"));
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    const std::vector<std::string> entries = TreeEntries(dialog);
    const std::string failure = WhileShown([&] { dialog.ShowModal(); }, [&] {
        const std::string window = Display().FindWindow("^Settings$");
        int n = 0;
        for (const std::string& entry : entries) {
            // Drops the two characters TreeEntries puts before each title.
            const std::string title = entry.substr(2);
            Select(dialog, title);
            const std::string shot = Display().Screenshot(window, "settings-page-" + std::to_string(++n));
            EXPECT_FALSE(shot.empty());
            EXPECT_TRUE(AskGui<bool>([&] { return dialog.GetActivePage()->IsShownOnScreen(); })) << title;
        }
        ClickControl(window, "wxID_CANCEL");
    });
    ASSERT_EQ(failure, "");
}

TEST_F(SettingsDialogGui, FaultsOfTheResources)
{
    // The connection pages' layout that the first two cases rename a resource in.
    const std::string xrc = ks::test::SourceDir() + "/resources/xrc/settings_connection.xrc";
    const std::string dir = ks::test::MakeTempDir("renamed");
    // The other settings layouts into the resources in use.
    auto loadOthers = [](const std::string& skip) {
        for (const auto& entry : std::filesystem::directory_iterator(ks::test::SourceDir() + "/resources/xrc")) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("settings", 0) == 0 && name != skip && entry.path().extension() == ".xrc") {
                wxXmlResource::Get()->Load(wxString::FromUTF8(entry.path().string()));
            }
        }
    };
    {
        SCOPED_TRACE("a control of a page's table missing");
        ks::test::RenamedXrc renamed(xrc, "ID_SETTINGS_CONNECTION_ACTIVE", "ID_ACTIVERESOLVER", dir);
        loadOthers("settings_connection.xrc");
        ks::test::MessageBoxRecorder recorder;
        CSettingsDialog dialog(*context_);
        // A missing control of a page fails Create with exactly one box.
        EXPECT_FALSE(dialog.Create(frame_));
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].text, "Failed to load panels, invalid resource files?");
        EXPECT_EQ(recorder.boxes[0].caption, "Message");
    }
    {
        SCOPED_TRACE("a page panel missing");
        // A missing page panel fails Create without any box.
        ks::test::RenamedXrc renamed(xrc, "ID_SETTINGS_CONNECTION_PROXY", "ID_SETTINGS_CONNECTION_PROXY", dir);
        loadOthers("settings_connection.xrc");
        ks::test::MessageBoxRecorder recorder;
        CSettingsDialog dialog(*context_);
        EXPECT_FALSE(dialog.Create(frame_));
        EXPECT_TRUE(recorder.boxes.empty());
    }
    const std::string dialogXrc = ks::test::SourceDir() + "/resources/xrc/settings.xrc";
    // Each of the dialog's own resources is renamed in turn; each must fail Create silently.
    for (const char* name : {"ID_SETTINGS", "ID_TREE", "ID_PAGEPANEL"}) {
        SCOPED_TRACE(name);
        ks::test::RenamedXrc renamed(dialogXrc, "ID_SETTINGS", name, dir);
        loadOthers("settings.xrc");
        ks::test::MessageBoxRecorder recorder;
        CSettingsDialog dialog(*context_);
        EXPECT_FALSE(dialog.Create(frame_));
        EXPECT_TRUE(recorder.boxes.empty());
    }
}

TEST_F(SettingsDialogGui, WrapWidthRememberedInTheLayoutCache)
{
    // Loads the cache from the source resources; the second path is left empty.
    ASSERT_TRUE(CWrapEngine::LoadCache(CLocalPath(wxString::FromUTF8(ks::test::SourceDir() + "/resources/")),
                                       CLocalPath()));
    // No width is cached for the dialog before the first Create.
    EXPECT_EQ(CWrapEngine::GetWidthFromCache(wxS("Settings")), 0);
    wxSize first;
    {
        // SearchTrials counts width searches; the first Create must run at least one.
        const int trials = CWrapEngine::SearchTrials();
        CSettingsDialog dialog(*context_);
        ASSERT_TRUE(dialog.Create(frame_));
        EXPECT_GT(CWrapEngine::SearchTrials(), trials);
        first = dialog.GetSize();
    }
    // Destroying the first dialog leaves its width in the cache and in layout.xml.
    const int width = CWrapEngine::GetWidthFromCache(wxS("Settings"));
    EXPECT_GT(width, 0);
    EXPECT_NE(ks::test::ReadFile(settingsDir_ + "layout.xml").find("<Dialog name=\"Settings\" width=\"" +
                                                                     std::to_string(width) + "\""),
              std::string::npos);

    const int trials = CWrapEngine::SearchTrials();
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    // With the width cached, Create runs no search and gives the same size as the first dialog.
    EXPECT_EQ(CWrapEngine::SearchTrials(), trials) << "applied without searching";
    EXPECT_EQ(dialog.GetSize(), first);
}

}  // namespace
