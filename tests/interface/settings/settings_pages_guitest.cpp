// The transfer and interface pages of the settings dialog on a real
// display: the unit labels and the replaced characters, the speed limits'
// enabling, the extension list, the file-exists choices, the live pane
// layout, the new-connection choice, the locked password box, the date
// formats and the size examples.

#include "settings_test_support.h"

#include "engine/option_index.h"
#include "interface/app/option_table.h"
#include "interface/app/size_format.h"
#include "interface/settings/options_page.h"

#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <chrono>
#include <functional>

namespace {

using ks::test::AskGui;
using ks::test::ClickControl;
using ks::test::OnGuiThread;
using ks::test::WhileShown;

// Fixture for the transfer and interface pages, with helpers that read labels, pick choice entries
// with their events and run the dialog up to OK.
class SettingsPagesGui : public ks::test::SettingsGui
{
protected:
    static std::string Label(const CSettingsDialog& dialog, const char* name)
    {
        return XRCCTRL(dialog, name, wxStaticText)->GetLabel().utf8_string();
    }
    // Picks an entry of a choice as the user would: the selection, then its
    // event (GUI thread).
    static void Choose(const CSettingsDialog& dialog, const char* name, int selection)
    {
        auto* choice = XRCCTRL(dialog, name, wxChoice);
        // SetSelection sends no event, so the wxEVT_CHOICE event the page listens for is built and
        // processed here.
        choice->SetSelection(selection);
        wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
        event.SetEventObject(choice);
        event.SetInt(selection);
        choice->GetEventHandler()->ProcessEvent(event);
    }
    // Runs the dialog while `user` acts on it, then presses OK.
    void RunAndOk(CSettingsDialog& dialog, const std::function<void(const std::string& window)>& user)
    {
        // Stays 0 unless ShowModal returns, so a dialog that never closes fails the wxID_OK check
        // as well.
        int result = 0;
        const std::string failure = WhileShown([&] { result = dialog.ShowModal(); }, [&] {
            const std::string window = Display().FindWindow("^Settings$");
            user(window);
            ClickControl(window, "wxID_OK");
        });
        // ASSERT_EQ leaves only this helper; the calling test goes on with its own checks.
        ASSERT_EQ(failure, "");
        EXPECT_EQ(result, wxID_OK);
    }
};

TEST_F(SettingsPagesGui, TransferPageLabelsAndSpeedLimits)
{
    // Speed limits are off and sizes use IEC, so the limit fields start disabled and the unit
    // labels read in KiB.
    COptions::Get()->SetIntOption(OPTION_SPEEDLIMIT_ENABLE, 0);
    COptions::Get()->SetIntOption(OPTION_SIZE_FORMAT, CSizeFormatBase::SIZE_FORMAT_IEC);
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    const std::string unit = GetSizeUnitName(1, 1024).utf8_string();
    EXPECT_EQ(unit, "KiB");
    EXPECT_EQ(Label(dialog, "ID_DOWNLOADLIMIT_UNIT"), "(in KiB/s)");
    EXPECT_EQ(Label(dialog, "ID_UPLOADLIMIT_UNIT"), "(in KiB/s)");
    // UnwrapText joins the wrapped label back into one line before it is compared.
    EXPECT_EQ(dialog.UnwrapText(XRCCTRL(dialog, "ID_REPLACED", wxStaticText)->GetLabel()).utf8_string(),
              "The following characters will be replaced: \\ / : * ? \" < > |");
    // The download limit shows 100 although this test sets no limit.
    EXPECT_EQ(XRCCTRL(dialog, "ID_DOWNLOADLIMIT", wxTextCtrl)->GetValue(), wxS("100"));
    for (const char* name : {"ID_DOWNLOADLIMIT", "ID_UPLOADLIMIT", "ID_BURSTTOLERANCE"}) {
        EXPECT_FALSE(Enabled(dialog, name)) << name;
    }

    RunAndOk(dialog, [&](const std::string& window) {
        Select(dialog, "Transfers");
        // Ticking the box enables all three limit fields; each is waited for, since the change
        // reaches the dialog through the GUI thread.
        ClickCheck(window, dialog, "ID_ENABLE_SPEEDLIMITS", true);
        for (const char* name : {"ID_DOWNLOADLIMIT", "ID_UPLOADLIMIT", "ID_BURSTTOLERANCE"}) {
            EXPECT_TRUE(WaitUntil([&] { return Enabled(dialog, name); })) << name;
        }
        OnGuiThread([&dialog] { Choose(dialog, "ID_BURSTTOLERANCE", 2); });
        Display().Screenshot(window, "settings-transfers-limits-on");
    });
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_SPEEDLIMIT_ENABLE), 1);
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_SPEEDLIMIT_BURSTTOLERANCE), 2);
}

TEST_F(SettingsPagesGui, ExtensionList)
{
    // "|" separates entries and a backslash escapes the next character, so "a\|b" is one entry a|b
    // and "x\\y" is x\y, as the list check below shows.
    COptions::Get()->SetStringOption(OPTION_ASCIIFILES, wxS("c|a\\|b|x\\\\y|sh|pl"));
    COptions::Get()->SetIntOption(OPTION_ASCIIBINARY, 7);
    ks::test::MessageBoxRecorder recorder;
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    auto* list = XRCCTRL(dialog, "ID_EXTENSIONS", wxListCtrl);
    const auto entries = [list] {
        std::vector<std::string> texts;
        for (long i = 0; i < list->GetItemCount(); ++i) {
            texts.push_back(list->GetItemText(i).utf8_string());
        }
        return texts;
    };
    EXPECT_EQ(entries(), (std::vector<std::string>{"c", "a|b", "x\\y", "sh", "pl"}));
    EXPECT_TRUE(XRCCTRL(dialog, "ID_TYPE_AUTO", wxRadioButton)->GetValue()) << "an unknown mode shows as auto";
    // Add and Remove start disabled: the field is empty and no entry is selected.
    EXPECT_FALSE(Enabled(dialog, "ID_ADD"));
    EXPECT_FALSE(Enabled(dialog, "ID_REMOVE"));

    RunAndOk(dialog, [&](const std::string& window) {
        Select(dialog, "File Types");
        // An empty field adds nothing.
        OnGuiThread([&dialog] {
            wxCommandEvent event(wxEVT_BUTTON, XRCID("ID_ADD"));
            dialog.FindWindow(XRCID("ID_ADD"))->GetEventHandler()->ProcessEvent(event);
        });
        OnGuiThread([&dialog] {
            auto* field = XRCCTRL(dialog, "ID_EXTENSION", wxTextCtrl);
            field->SetFocus();
        });
        // Typing goes to the focused window, so the test waits until the extension field has focus
        // before typing "txt".
        WaitUntil([&] { return wxWindow::FindFocus() == dialog.FindWindow(XRCID("ID_EXTENSION")); });
        Display().Type("txt");
        EXPECT_TRUE(WaitUntil([&] { return Enabled(dialog, "ID_ADD"); }));
        Click(window, dialog, "ID_ADD");
        EXPECT_TRUE(WaitUntil([&] { return list->GetItemCount() == 6; }));
        EXPECT_EQ(AskGui<std::string>([&] { return list->GetItemText(5).utf8_string(); }), "txt");
        // Adding "txt" a second time shows a validation message box and leaves the list at 6
        // entries.
        Click(window, dialog, "ID_ADD");
        ASSERT_TRUE(WaitUntil([&] { return recorder.boxes.size() == 1; }));
        EXPECT_EQ(AskGui<std::string>([&] { return recorder.boxes[0].text; }),
                  "The extension 'txt' does already exist in the list");
        EXPECT_EQ(AskGui<std::string>([&] { return recorder.boxes[0].caption; }), "Failed to validate settings");
        EXPECT_EQ(AskGui<int>([&] { return list->GetItemCount(); }), 6);

        // Two adjacent entries selected: both go.
        OnGuiThread([list] {
            list->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
            list->SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        });
        EXPECT_TRUE(WaitUntil([&] { return Enabled(dialog, "ID_REMOVE"); }));
        Display().Screenshot(window, "settings-file-types");
        Click(window, dialog, "ID_REMOVE");
        EXPECT_TRUE(WaitUntil([&] { return list->GetItemCount() == 4; }));
        EXPECT_FALSE(AskGui<bool>([&] { return Enabled(dialog, "ID_REMOVE"); }));
        ClickRadio(window, dialog, "ID_TYPE_BINARY");
    });
    // The saved list has no escapes, since none of c, sh, pl or txt holds a "|" or a backslash;
    // the binary radio saves 2.
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_ASCIIFILES), wxS("c|sh|pl|txt"));
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_ASCIIBINARY), 2);
}

TEST_F(SettingsPagesGui, FileExistsActionOutsideTheChoicesShowsAsk)
{
    // Download 9 lies outside the 8 entries of the choice, so it shows as entry 0 and is saved as
    // 0; upload 6 is a valid entry, shows as 6 and stays.
    COptions::Get()->SetIntOption(OPTION_FILEEXISTS_DOWNLOAD, 9);
    COptions::Get()->SetIntOption(OPTION_FILEEXISTS_UPLOAD, 6);
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    EXPECT_EQ(XRCCTRL(dialog, "ID_DOWNLOAD_ACTION", wxChoice)->GetSelection(), 0);
    EXPECT_EQ(XRCCTRL(dialog, "ID_UPLOAD_ACTION", wxChoice)->GetSelection(), 6);
    EXPECT_EQ(XRCCTRL(dialog, "ID_DOWNLOAD_ACTION", wxChoice)->GetCount(), 8u);
    RunAndOk(dialog, [](const std::string&) {});
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_FILEEXISTS_DOWNLOAD), 0);
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_FILEEXISTS_UPLOAD), 6);
}

// The layout choices go to the main window at once; the options only on OK.
TEST_F(SettingsPagesGui, LayoutShownAtOnceAndStoredOnOk)
{
    // Each change on the Interface page adds a layout, swap and log position triple to
    // frame_->layouts at once, while the options stay at 0 until OK.
    COptions::Get()->SetIntOption(OPTION_FILEPANE_LAYOUT, 0);
    COptions::Get()->SetIntOption(OPTION_FILEPANE_SWAP, 0);
    COptions::Get()->SetIntOption(OPTION_MESSAGELOG_POSITION, 0);
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    EXPECT_EQ(dialog.GetMainFrame(), frame_);
    RunAndOk(dialog, [&](const std::string& window) {
        Select(dialog, "Interface");
        OnGuiThread([&dialog] { Choose(dialog, "ID_FILEPANELAYOUT", 2); });
        ASSERT_TRUE(WaitUntil([&] { return frame_->layouts.size() == 1; }));
        EXPECT_EQ(AskGui<int>([] { return COptions::Get()->GetIntOption(OPTION_FILEPANE_LAYOUT); }), 0);
        ClickCheck(window, dialog, "ID_FILEPANESWAP", true);
        ASSERT_TRUE(WaitUntil([&] { return frame_->layouts.size() == 2; }));
        OnGuiThread([&dialog] { Choose(dialog, "ID_MESSAGELOGPOS", 1); });
        ASSERT_TRUE(WaitUntil([&] { return frame_->layouts.size() == 3; }));
    });
    EXPECT_EQ(frame_->layouts, (std::vector<std::array<int, 3>>{{2, 0, 0}, {2, 1, 0}, {2, 1, 1}}));
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_FILEPANE_LAYOUT), 2);
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_FILEPANE_SWAP), 1);
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_MESSAGELOG_POSITION), 1);
}

TEST_F(SettingsPagesGui, NewConnectionChoice)
{
    // Stored 1 and 0 both show entry 0 and stored 3 shows entry 2; left unchanged the stored value
    // is kept, while choosing entry 1 saves 2 and choosing entry 0 saves 0.
    const struct
    {
        int stored;
        int shown;
        int chosen;  // -1: unchanged
        int saved;
    } cases[] = {
        {1, 0, -1, 1},
        {0, 0, -1, 0},
        {3, 2, -1, 3},
        {1, 0, 1, 2},
        {2, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        COptions::Get()->SetIntOption(OPTION_ALREADYCONNECTED_CHOICE, c.stored);
        CSettingsDialog dialog(*context_);
        ASSERT_TRUE(dialog.Create(frame_));
        EXPECT_EQ(XRCCTRL(dialog, "ID_NEWCONN_ACTION", wxChoice)->GetSelection(), c.shown);
        RunAndOk(dialog, [&](const std::string&) {
            if (c.chosen >= 0) {
                OnGuiThread([&dialog, &c] { Choose(dialog, "ID_NEWCONN_ACTION", c.chosen); });
            }
        });
        EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_ALREADYCONNECTED_CHOICE), c.saved);
    }
}

TEST_F(SettingsPagesGui, PasswordSavingLockedByKioskModeTwo)
{
    // Kiosk mode 2 shows the box checked and disabled, and OK leaves the option at 2.
    COptions::Get()->SetIntOption(OPTION_DEFAULT_KIOSKMODE, 2);
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    auto* box = XRCCTRL(dialog, "ID_DONT_SAVE_PASSWORDS", wxCheckBox);
    EXPECT_TRUE(box->GetValue());
    EXPECT_FALSE(box->IsEnabled());
    RunAndOk(dialog, [](const std::string&) {});
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_DEFAULT_KIOSKMODE), 2) << "never saved";
}

TEST_F(SettingsPagesGui, PasswordSavingLockedByTheDefaultsFile)
{
    // A new store on a defaults file that sets kiosk mode 0.
    context_.reset();
    COptions::Destroy();
    const std::string defaults = ks::test::MakeTempDir("defaults") + "/";
    ks::test::WriteFile(defaults + "ksdefaults.xml",
                        "<?xml version=\"1.0\"?>\n<Kestrelon3><Settings><Setting name=\"Kiosk mode\">0</Setting>"
                        "</Settings></Kestrelon3>\n");
    COptions::Create(CLocalPath(wxString::FromUTF8(defaults)));
    context_ = std::make_unique<CKestrelonEngineContext>(*COptions::Get());
    // The kiosk option must come from the defaults file for the box to be locked in this case.
    ASSERT_TRUE(COptions::Get()->OptionFromDefaultsFile(OPTION_DEFAULT_KIOSKMODE));

    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    auto* box = XRCCTRL(dialog, "ID_DONT_SAVE_PASSWORDS", wxCheckBox);
    EXPECT_TRUE(box->GetValue()) << "checked whatever the value";
    EXPECT_FALSE(box->IsEnabled());
    RunAndOk(dialog, [](const std::string&) {});
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_DEFAULT_KIOSKMODE), 0);
}

TEST_F(SettingsPagesGui, DateFormatsLoadAndSaveUnchanged)
{
    // A date value starting with "2" shows the custom radio with the rest of the value as the
    // text; an empty time value shows the default radio.
    COptions::Get()->SetStringOption(OPTION_DATE_FORMAT, wxS("2%d.%m.%Y "));
    COptions::Get()->SetStringOption(OPTION_TIME_FORMAT, wxString());
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    EXPECT_TRUE(XRCCTRL(dialog, "ID_DATEFORMAT_CUSTOM", wxRadioButton)->GetValue());
    EXPECT_EQ(XRCCTRL(dialog, "ID_CUSTOM_DATEFORMAT", wxTextCtrl)->GetValue(), wxS("%d.%m.%Y "));
    EXPECT_TRUE(Enabled(dialog, "ID_CUSTOM_DATEFORMAT"));
    EXPECT_TRUE(XRCCTRL(dialog, "ID_TIMEFORMAT_DEFAULT", wxRadioButton)->GetValue());
    EXPECT_FALSE(Enabled(dialog, "ID_CUSTOM_TIMEFORMAT"));
    RunAndOk(dialog, [&](const std::string& window) {
        Select(dialog, "Date/time format");
        // The date goes to ISO and back to custom, which must save the custom format exactly as
        // loaded; the time's ISO choice is saved as "1".
        ClickRadio(window, dialog, "ID_TIMEFORMAT_ISO");
        ClickRadio(window, dialog, "ID_DATEFORMAT_ISO");
        EXPECT_TRUE(WaitUntil([&] { return !Enabled(dialog, "ID_CUSTOM_DATEFORMAT"); }));
        ClickRadio(window, dialog, "ID_DATEFORMAT_CUSTOM");
        EXPECT_TRUE(WaitUntil([&] { return Enabled(dialog, "ID_CUSTOM_DATEFORMAT"); }));
    });
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_DATE_FORMAT), wxS("2%d.%m.%Y "));
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_TIME_FORMAT), wxS("1"));
}

TEST_F(SettingsPagesGui, SizeExamplesFollowEveryChange)
{
    COptions::Get()->SetIntOption(OPTION_SIZE_FORMAT, 0);
    COptions::Get()->SetIntOption(OPTION_SIZE_USETHOUSANDSEP, 1);
    COptions::Get()->SetIntOption(OPTION_SIZE_DECIMALPLACES, 1);
    CSettingsDialog dialog(*context_);
    ASSERT_TRUE(dialog.Create(frame_));
    // Reads the six example labels, each followed by a semicolon, for comparison with `expected`.
    const auto examples = [&dialog] {
        std::string text;
        for (const char* name :
             {"ID_EXAMPLE1", "ID_EXAMPLE2", "ID_EXAMPLE3", "ID_EXAMPLE4", "ID_EXAMPLE5", "ID_EXAMPLE6"}) {
            text += Label(dialog, name) + ";";
        }
        return text;
    };
    // What the views would show with these settings.
    const auto expected = [](int format, bool separator, int places) {
        std::string text;
        for (int64_t size : {12LL, 100LL, 1234LL, 1058817LL, 123456789LL, 63674225613426LL}) {
            text += FormatSizeExplicit(size, false, static_cast<CSizeFormatBase::_format>(format), separator, places)
                        .utf8_string() +
                    ";";
        }
        return text;
    };
    EXPECT_EQ(examples(), expected(0, true, 1));
    // Format 0 without separators prints plain digits, e.g. 1234 as "1234"; decimal places are
    // disabled with this format.
    EXPECT_EQ(expected(0, false, 1), "12;100;1234;1058817;123456789;63674225613426;");
    EXPECT_FALSE(Enabled(dialog, "ID_SIZEFORMAT_DECIMALPLACES"));

    RunAndOk(dialog, [&](const std::string& window) {
        Select(dialog, "Filesize format");
        ClickRadio(window, dialog, "ID_SIZEFORMAT_IEC");
        EXPECT_TRUE(WaitUntil([&] { return Enabled(dialog, "ID_SIZEFORMAT_DECIMALPLACES"); }));
        EXPECT_TRUE(WaitUntil([&] { return examples() == expected(1, true, 1); }))
            << AskGui<std::string>(examples);
        ClickCheck(window, dialog, "ID_SIZEFORMAT_SEPARATE_THOUTHANDS", false);
        OnGuiThread([&dialog] {
            auto* spin = XRCCTRL(dialog, "ID_SIZEFORMAT_DECIMALPLACES", wxSpinCtrl);
            // SetValue on a wxSpinCtrl sends no event, so a wxEVT_SPINCTRL with position 3 is
            // processed to make the examples update.
            spin->SetValue(3);
            wxSpinEvent event(wxEVT_SPINCTRL, spin->GetId());
            event.SetEventObject(spin);
            event.SetPosition(3);
            spin->GetEventHandler()->ProcessEvent(event);
        });
        EXPECT_TRUE(WaitUntil([&] { return examples() == expected(1, false, 3); }))
            << AskGui<std::string>(examples);
        Display().Screenshot(window, "settings-size-iec");
        // Back to plain bytes disables the decimal places again, yet the examples keep the
        // separator off and 3 places.
        ClickRadio(window, dialog, "ID_SIZEFORMAT_BYTES");
        EXPECT_TRUE(WaitUntil([&] { return !Enabled(dialog, "ID_SIZEFORMAT_DECIMALPLACES"); }));
        EXPECT_TRUE(WaitUntil([&] { return examples() == expected(0, false, 3); }))
            << AskGui<std::string>(examples);
        ClickRadio(window, dialog, "ID_SIZEFORMAT_SI_DECIMAL");
    });
    // The SI decimal radio saves format 3, and the separator and decimal places keep the last
    // values set on the page.
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_SIZE_FORMAT), 3);
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_SIZE_USETHOUSANDSEP), 0);
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_SIZE_DECIMALPLACES), 3);
}

}  // namespace
