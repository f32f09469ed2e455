// The permissions dialog on a real display: its description and recursion
// controls by selection, the boxes and the numeric field following the
// user's typing and clicks, OK refusing a malformed mode, and the choices
// read after OK.

#include "interface/dialogs/chmod_dialog.h"

#include "gui_session.h"
#include "message_box_recorder.h"
#include "renamed_xrc.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

namespace {

using ks::test::AskGui;
using ks::test::GuiSession;
using ks::test::OnGuiThread;
using ks::test::WhileShown;

// The nine boxes in owner, group, public order, each as read, write, execute. Boxes reads them in
// this order, and every nine-element mode array and state string uses the same order.
const char* const boxNames[9] = {"ID_OWNERREAD",  "ID_OWNERWRITE",  "ID_OWNEREXECUTE",
                                 "ID_GROUPREAD",  "ID_GROUPWRITE",  "ID_GROUPEXECUTE",
                                 "ID_PUBLICREAD", "ID_PUBLICWRITE", "ID_PUBLICEXECUTE"};

// One state per box: 2 is set, 1 is not set and 0 would be undetermined. This array is rw-r--r--,
// so the numeric field shows "644".
const char mode644[9] = {2, 2, 1, 2, 1, 1, 2, 1, 1};

// Fixture for the permission tests: the shared session and the resource file only, since these
// dialogs need no options object.
class ChmodGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GuiSession::Get();
        GuiSession::LoadResources(ks::test::SourceDir() + "/resources/xrc/help_and_permissions.xrc");
    }

    ks::test::XvfbDisplay& Display() { return GuiSession::Get().Display(); }

    // The boxes as "0" (third state), "1" (clear) and "2" (ticked) (GUI thread).
    static std::string Boxes(const wxDialog& dialog)
    {
        std::string text;
        for (const char* name : boxNames) {
            switch (XRCCTRL(dialog, name, wxCheckBox)->Get3StateValue()) {
            case wxCHK_UNCHECKED:
                text += '1';
                break;
            case wxCHK_CHECKED:
                text += '2';
                break;
            // The default branch catches wxCHK_UNDETERMINED, the third state.
            default:
                text += '0';
                break;
            }
        }
        return text;
    }
    // Gives the field's raw text, unvalidated, so malformed entries such as "7x5" or "658" can be
    // compared as typed.
    static std::string Numeric(const wxDialog& dialog)
    {
        return XRCCTRL(dialog, "ID_NUMERIC", wxTextCtrl)->GetValue().utf8_string();
    }

    // Waits (from the user thread) until `condition` holds on the GUI
    // thread; false when it still does not after 20 seconds.
    static bool WaitUntil(const std::function<bool()>& condition)
    {
        // Each AskGui call evaluates the condition on the GUI thread, so the condition may read
        // controls directly.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The loop polls without sleeping; each pass is one AskGui round trip.
        while (!AskGui<bool>(condition)) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
        }
        return true;
    }

    // Waits until the GUI shows `boxes` and `field`; returns what it shows.
    static std::string WaitFor(const wxDialog& dialog, const std::string& boxes, const std::string& field)
    {
        // Joins boxes and field with one space, e.g. "221211211 644".
        const auto shown = [&] { return Boxes(dialog) + " " + Numeric(dialog); };
        // The timeout result is ignored on purpose: the caller compares the returned text, so a
        // timeout shows up as a mismatch naming what the GUI actually showed.
        WaitUntil([&] { return shown() == boxes + " " + field; });
        return AskGui<std::string>(shown);
    }

    // Clicks the middle of a control (from the user thread).
    void ClickOn(const std::string& window, const wxDialog& dialog, const char* name)
    {
        // The click lands at most 8 pixels in from the left edge and halfway down, which keeps it
        // near where a check box or radio button has its indicator. A width of 200 gives an offset
        // of 8, and a width of 10 gives 5.
        const wxPoint at = AskGui<wxPoint>([&] {
            wxWindow* control = dialog.FindWindow(XRCID(name));
            const wxRect rect = control->GetScreenRect();
            return dialog.ScreenToClient(rect.GetPosition()) + wxPoint(std::min(rect.width / 2, 8), rect.height / 2);
        });
        Display().Click(window, at.x, at.y);
    }

    // Puts the focus into the numeric field, selects its text and types
    // `text`. (A click does not move GTK's focus inside a modal dialog on a
    // display without a window manager.)
    void TypeNumeric(const wxDialog& dialog, const std::string& text)
    {
        // SelectAll makes the typed text replace the field's whole content instead of being
        // inserted into it.
        OnGuiThread([&dialog] {
            auto* numeric = XRCCTRL(dialog, "ID_NUMERIC", wxTextCtrl);
            numeric->SetFocus();
            numeric->SelectAll();
        });
        // Keys go to the focused window, so typing starts only once the focus is on the field, or
        // after 20 seconds.
        WaitUntil([&] { return wxWindow::FindFocus() == dialog.FindWindow(XRCID("ID_NUMERIC")); });
        Display().Type(text);
    }
};

// Each case sets the file and directory counts. The single entry's name appears in the description
// only when the selection holds exactly one item, and the recursion controls are shown whenever a
// directory is selected. Only cases with a screenshot name are shown on the display.
TEST_F(ChmodGui, DescriptionAndRecursionBySelection)
{
    const struct
    {
        int files;
        int dirs;
        const char* name;
        const char* description;
        bool recursion;
        const char* shot;
    } cases[] = {
        {1, 0, "报告 2026.txt", "Please select the new attributes for the file \"报告 2026.txt\".", false,
         "chmod-one-file"},
        {3, 0, "", "Please select the new attributes for the selected files.", false, ""},
        {0, 1, "public_html", "Please select the new attributes for the directory \"public_html\".", true,
         "chmod-one-directory"},
        {0, 2, "", "Please select the new attributes for the selected directories.", true, ""},
        {2, 1, "", "Please select the new attributes for the selected files and directories.", true,
         "chmod-mixed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        CChmodDialog dialog;
        ASSERT_TRUE(dialog.Create(nullptr, c.files, c.dirs, wxString::FromUTF8(c.name), mode644));
        const wxString description = XRCCTRL(dialog, "ID_DESC", wxStaticText)->GetLabel();
        // The label is wrapped to fit (594 checks at most 300 pixels). UnwrapText takes the line
        // breaks out so the text can be compared whole.
        EXPECT_EQ(dialog.UnwrapText(description).utf8_string(), c.description);
        EXPECT_LE(XRCCTRL(dialog, "ID_DESC", wxStaticText)->GetBestSize().x, 300) << "wrapped to 300 pixels";
        EXPECT_EQ(XRCCTRL(dialog, "ID_RECURSE", wxCheckBox)->IsShown(), c.recursion);
        for (const char* radio : {"ID_APPLYALL", "ID_APPLYFILES", "ID_APPLYDIRS"}) {
            EXPECT_EQ(XRCCTRL(dialog, radio, wxRadioButton)->IsShown(), c.recursion) << radio;
            // The apply choices start disabled even when shown; RecursionEnablesTheApplyChoices
            // shows that ticking the recursion box enables them.
            EXPECT_FALSE(XRCCTRL(dialog, radio, wxRadioButton)->IsEnabled()) << radio;
        }
        EXPECT_EQ(Boxes(dialog), "221211211");
        EXPECT_EQ(Numeric(dialog), "644");
        // An empty screenshot name skips the on-screen part of the case.
        if (!*c.shot) {
            continue;
        }
        std::string shot;
        const std::string failure = WhileShown([&] { dialog.ShowModal(); }, [&] {
            const std::string window = Display().FindWindow("^Change file attributes$");
            shot = Display().Screenshot(window, c.shot);
            OnGuiThread([&] { dialog.EndModal(wxID_CANCEL); });
        });
        EXPECT_EQ(failure, "");
        EXPECT_FALSE(shot.empty());
    }
}

// Giving any one of these ids another name in the resource copy makes Create fail, so every named
// control is required, OK and Cancel included.
TEST_F(ChmodGui, EveryNamedControlIsRequired)
{
    const std::string xrc = ks::test::SourceDir() + "/resources/xrc/help_and_permissions.xrc";
    const std::string dir = ks::test::MakeTempDir("chmod-xrc");
    const char* const required[] = {"ID_CHMODDIALOG", "ID_DESC",         "ID_NUMERICTEXT",  "ID_NUMERIC",
                                    "ID_RECURSE",     "ID_APPLYALL",     "ID_APPLYFILES",   "ID_APPLYDIRS",
                                    "wxID_OK",        "wxID_CANCEL",     "ID_OWNERREAD",    "ID_OWNERWRITE",
                                    "ID_OWNEREXECUTE", "ID_GROUPREAD",   "ID_GROUPWRITE",   "ID_GROUPEXECUTE",
                                    "ID_PUBLICREAD",  "ID_PUBLICWRITE",  "ID_PUBLICEXECUTE"};
    for (const char* name : required) {
        SCOPED_TRACE(name);
        ks::test::RenamedXrc renamed(xrc, "ID_CHMODDIALOG", name, dir);
        CChmodDialog dialog;
        EXPECT_FALSE(dialog.Create(nullptr, 1, 1, wxS("name"), mode644));
    }
}

TEST_F(ChmodGui, TypingSetsTheBoxesAndClicksRewriteTheDigits)
{
    CChmodDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr, 1, 0, wxS("index.html"), mode644));
    int result = 0;
    const std::string failure = WhileShown([&] { result = dialog.ShowModal(); }, [&] {
        const std::string window = Display().FindWindow("^Change file attributes$");
        // Gives the dialog's window keyboard focus on the display, so the keys typed later reach
        // it.
        Display().Xdotool({"windowfocus", window});

        TypeNumeric(dialog, "7x5");
        // "7x5": 7 ticks all three owner boxes, x puts the three group boxes into the third state,
        // and 5 sets public read and execute, giving 222 000 212.
        EXPECT_EQ(WaitFor(dialog, "222000212", "7x5"), "222000212 7x5");
        Display().Screenshot(window, "chmod-typed-7x5");

        TypeNumeric(dialog, "1755");
        // The leading 1 is not shown in the boxes: 755 alone gives 222 212 212.
        EXPECT_EQ(WaitFor(dialog, "222212212", "1755"), "222212212 1755");
        ClickOn(window, dialog, "ID_OWNEREXECUTE");
        // Clearing owner execute turns 7 into 6 and keeps the leading 1, giving "1655".
        EXPECT_EQ(WaitFor(dialog, "221212212", "1655"), "221212212 1655") << "the leading digit stays";
        ClickOn(window, dialog, "ID_PUBLICWRITE");
        // Ticking public write turns public 5 into 7, giving "1657".
        EXPECT_EQ(WaitFor(dialog, "221212222", "1657"), "221212222 1657");

        // 8 is no octal digit: the boxes stay as they are.
        TypeNumeric(dialog, "658");
        EXPECT_EQ(WaitFor(dialog, "221212222", "658"), "221212222 658");
        TypeNumeric(dialog, "640");
        // Typing "640" clears all three public boxes.
        EXPECT_EQ(WaitFor(dialog, "221211111", "640"), "221211111 640");

        ClickOn(window, dialog, "wxID_OK");
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(result, wxID_OK);
    // With no listed states for the entry and a file rather than a directory, the mode sent is the
    // field's text, "640".
    EXPECT_EQ(dialog.GetPermissions(nullptr, false), wxS("640"));
    // The recursion box was never ticked, so the dialog reports a non-recursive change.
    EXPECT_FALSE(dialog.Recursive());
}

// Two malformed texts are tried: "79x" contains a 9 and "12" is too short. Each OK click must
// raise exactly one message box, keep the dialog modal and put the focus back on the field. "0750"
// is then accepted.
TEST_F(ChmodGui, OkRefusesAMalformedModeAndKeepsTheDialogOpen)
{
    ks::test::MessageBoxRecorder recorder;
    CChmodDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr, 1, 0, wxS("index.html"), mode644));
    int result = 0;
    const std::string failure = WhileShown([&] { result = dialog.ShowModal(); }, [&] {
        const std::string window = Display().FindWindow("^Change file attributes$");
        Display().Xdotool({"windowfocus", window});
        // Counts the message boxes expected so far. Waiting for at least that many and then
        // asserting equality also catches an extra box.
        size_t boxes = 0;
        for (const char* typed : {"79x", "12"}) {
            SCOPED_TRACE(typed);
            TypeNumeric(dialog, typed);
            ClickOn(window, dialog, "wxID_OK");
            ++boxes;
            WaitUntil([&] { return recorder.boxes.size() >= boxes; });
            ASSERT_EQ(AskGui<size_t>([&] { return recorder.boxes.size(); }), boxes);
            // The recorder is read through AskGui, the same way the controls are.
            const ks::test::RecordedBox box = AskGui<ks::test::RecordedBox>([&] { return recorder.boxes.back(); });
            EXPECT_EQ(box.caption, "Invalid permissions");
            EXPECT_EQ(box.text, "The numeric permissions must be three characters, each an octal digit (0 to 7) or "
                                "\"x\", optionally after one more octal digit.");
            EXPECT_TRUE(box.style & wxICON_EXCLAMATION);
            EXPECT_TRUE(AskGui<bool>([&] { return dialog.IsModal(); })) << "the dialog stays open";
            EXPECT_TRUE(AskGui<bool>([&] { return wxWindow::FindFocus() == dialog.FindWindow(XRCID("ID_NUMERIC")); }))
                << "the focus is on the numeric field";
        }
        TypeNumeric(dialog, "0750");
        // "0750" keeps its leading 0 in the field, and 750 gives 222 212 111 in the boxes.
        EXPECT_EQ(WaitFor(dialog, "222212111", "0750"), "222212111 0750");
        ClickOn(window, dialog, "wxID_OK");
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(result, wxID_OK);
    // Exactly two boxes are recorded, because the valid mode raised none.
    EXPECT_EQ(recorder.boxes.size(), 2u);
    EXPECT_EQ(dialog.GetPermissions(nullptr, false), wxS("0750"));
}

TEST_F(ChmodGui, RecursionEnablesTheApplyChoices)
{
    // Group write is undetermined and public write is not set, so the field starts as "7x5": owner
    // 222 is 7, group 202 is x and public 212 is 5.
    const char mixed[9] = {2, 2, 2, 2, 0, 2, 2, 1, 2};
    const struct
    {
        const char* choice;
        bool recurse;
        int appliesTo;
    } cases[] = {
        {"ID_APPLYFILES", true, CChmodDialog::applyFiles},
        {"ID_APPLYDIRS", true, CChmodDialog::applyDirectories},
        {"", true, CChmodDialog::applyAll},
        {"", false, CChmodDialog::applyAll},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.choice) + (c.recurse ? " recursive" : ""));
        CChmodDialog dialog;
        // Two files and one directory, so the recursion controls are shown; a selection of several
        // items has no name.
        ASSERT_TRUE(dialog.Create(nullptr, 2, 1, wxString(), mixed));
        EXPECT_EQ(Numeric(dialog), "7x5");
        int result = 0;
        const std::string failure = WhileShown([&] { result = dialog.ShowModal(); }, [&] {
            const std::string window = Display().FindWindow("^Change file attributes$");
            if (c.recurse) {
                ClickOn(window, dialog, "ID_RECURSE");
                // Waits until the recursion box shows as ticked before checking that the apply
                // choices became enabled.
                WaitUntil([&] { return XRCCTRL(dialog, "ID_RECURSE", wxCheckBox)->GetValue(); });
                for (const char* radio : {"ID_APPLYALL", "ID_APPLYFILES", "ID_APPLYDIRS"}) {
                    EXPECT_TRUE(AskGui<bool>([&] { return XRCCTRL(dialog, radio, wxRadioButton)->IsEnabled(); }))
                        << radio;
                }
                // An empty choice leaves the default selection in place, which must give applyAll.
                if (*c.choice) {
                    ClickOn(window, dialog, c.choice);
                    EXPECT_TRUE(WaitUntil([&] { return XRCCTRL(dialog, c.choice, wxRadioButton)->GetValue(); }));
                    Display().Screenshot(window, "chmod-recursive");
                }
            }
            ClickOn(window, dialog, "wxID_OK");
        });
        EXPECT_EQ(failure, "");
        EXPECT_EQ(result, wxID_OK);
        EXPECT_EQ(dialog.Recursive(), c.recurse);
        // AppliesTo is applyAll whenever recursion stays off, as the last case shows.
        EXPECT_EQ(dialog.AppliesTo(), c.appliesTo);
        const char file664[9] = {2, 2, 1, 2, 2, 1, 2, 1, 1};
        // For an entry listed as rw-rw-r--, the undetermined group write takes the entry's own set
        // bit. Owner 7, group 7 and public 5 give "775".
        EXPECT_EQ(dialog.GetPermissions(file664, false), wxS("775")) << "group write from the entry";
    }
}

}  // namespace
