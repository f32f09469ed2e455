// The dialog base and the small dialogs built on it, on a real display:
// Escape, the modal count, when a popup may appear, labels, replaced
// controls, the input dialog and the conditional question.

#include "interface/app/dialog_ex.h"
#include "interface/app/options.h"
#include "interface/dialogs/conditional_dialog.h"
#include "interface/dialogs/input_dialog.h"

#include "dialog_driver.h"
#include "gui_session.h"
#include "message_box_recorder.h"
#include "test_catalogue.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <string>
#include <vector>

namespace {

using ks::test::AskGui;
using ks::test::GuiSession;
using ks::test::OnGuiThread;
using ks::test::TopModalDialog;
using ks::test::WhileShown;

// Each test loads the dialog resources from the source tree and creates the options store;
// TearDown destroys it, so each test makes its own COptions.
class DialogGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        session_ = &GuiSession::Get();
        GuiSession::LoadResources(ks::test::SourceDir() + "/resources/xrc/dialogs.xrc");
        COptions::Create(CLocalPath());
    }
    void TearDown() override { COptions::Destroy(); }

    // The virtual display of the session, used to find windows, send keys and mouse input, and
    // take screenshots.
    ks::test::XvfbDisplay& Display() { return session_->Display(); }

    // Gives the window the keyboard focus (there is no window manager).
    void Focus(const std::string& window) { Display().Xdotool({"windowfocus", window}); }

    // Set in SetUp; the session is not owned here.
    GuiSession* session_{};
};

// A dialog with a text field and a Cancel button but no handler of its own.
class PlainDialog : public wxDialogEx
{
public:
    // The label's id, 1234, is the one ChildLabelsAndReplacedControls addresses. The Cancel button
    // gives Escape a button to end the dialog with. All three controls sit in one vertical sizer,
    // which ReplaceControl later edits.
    explicit PlainDialog(const wxString& title)
    {
        Create(nullptr, wxID_ANY, title);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        text = new wxTextCtrl(this, wxID_ANY);
        sizer->Add(text, 0, wxALL | wxEXPAND, 10);
        label = new wxStaticText(this, 1234, wxS("label"));
        sizer->Add(label, 0, wxALL, 10);
        sizer->Add(new wxButton(this, wxID_CANCEL), 0, wxALL, 10);
        SetSizerAndFit(sizer);
    }
    // Both controls are children owned by the dialog.
    wxTextCtrl* text;
    wxStaticText* label;
};

TEST_F(DialogGui, EscapeInATextFieldEndsWithCancel)
{
    PlainDialog dialog(wxS("Escape test"));
    int result = 0;
    // The first function shows the dialog and blocks. The second drives the display meanwhile, and
    // a non-empty result says what went wrong.
    const std::string failure = WhileShown([&] { result = dialog.ShowModal(); }, [&] {
        const std::string window = Display().FindWindow("^Escape test$");
        Focus(window);
        Display().Type("abc");
        // AskGui reads the field on the GUI thread. This confirms the keys reached the text field
        // before Escape is sent.
        EXPECT_EQ(AskGui<std::string>([&] { return dialog.text->GetValue().utf8_string(); }), "abc");
        Display().Key("Escape");
    });
    EXPECT_EQ(failure, "");
    // Escape in the text field ends the modal loop with the Cancel id.
    EXPECT_EQ(result, wxID_CANCEL);
}

// A box whose caller gives no caption is titled in the user's language.
TEST_F(DialogGui, AMessageBoxWithoutACaptionIsTitledInTheUsersLanguage)
{
    // While the catalogue lives it translates "Message" to "Nachricht", so finding a window with
    // that title shows that the default caption was translated.
    const ks::test::TestCatalogue catalogue("Message", "Nachricht");
    int answer = 0;
    const std::string failure = WhileShown([&] { answer = wxMessageBoxEx(wxS("Something to say")); }, [&] {
        const std::string window = Display().FindWindow("^Nachricht$");
        // Clicking OK makes wxMessageBoxEx return wxOK.
        ks::test::ClickControl(window, "wxID_OK");
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(answer, wxOK);
}

TEST_F(DialogGui, NestedModalDialogsAreCounted)
{
    EXPECT_EQ(wxDialogEx::ShownDialogs(), 0);
    PlainDialog outer(wxS("Outer"));
    PlainDialog inner(wxS("Inner"));
    std::vector<int> counts;
    // The outer callback runs inside outer's modal loop and queues the inner one, which runs
    // inside inner's loop. The count therefore reads 1, then 2, then 1 again once inner has ended.
    OnGuiThread([&] {
        counts.push_back(wxDialogEx::ShownDialogs());
        OnGuiThread([&] {
            counts.push_back(wxDialogEx::ShownDialogs());
            inner.EndModal(wxID_OK);
        });
        inner.ShowModal();
        counts.push_back(wxDialogEx::ShownDialogs());
        outer.EndModal(wxID_OK);
    });
    outer.ShowModal();
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 1}));
    // Both loops are over, so the count is back to 0.
    EXPECT_EQ(wxDialogEx::ShownDialogs(), 0);
}

TEST_F(DialogGui, CanShowPopupDialogLooksAtDialogsBoxesButtonsAndCapture)
{
    // Nothing is open at the start.
    EXPECT_TRUE(wxDialogEx::CanShowPopupDialog());

    {
        PlainDialog dialog(wxS("Open dialog"));
        bool during = true;
        OnGuiThread([&] {
            during = wxDialogEx::CanShowPopupDialog();
            dialog.EndModal(wxID_OK);
        });
        dialog.ShowModal();
        EXPECT_FALSE(during) << "a modal dialog is open";
    }
    {
        bool during = true;
        ks::test::MessageBoxRecorder recorder;
        // The hook runs in place of showing a box, while the call is still inside wxMessageBoxEx;
        // returning wxOK answers the box.
        SetMessageBoxHook([&](const wxString&, const wxString&, long) {
            during = wxDialogEx::CanShowPopupDialog();
            return wxOK;
        });
        wxMessageBoxEx(wxS("text"));
        EXPECT_FALSE(during) << "a message box is open";
    }
    {
        CConditionalDialog dialog(nullptr, CConditionalDialog::rawcommand, true);
        dialog.AddText(wxS("Question"));
        bool during = true;
        OnGuiThread([&] {
            during = wxDialogEx::CanShowPopupDialog();
            dialog.EndModal(wxID_YES);
        });
        // Run returns true for the Yes answer the callback gives.
        EXPECT_TRUE(dialog.Run());
        EXPECT_FALSE(during) << "a conditional dialog is open";
    }
    {
        // The user holds the right button down (over a dialog that is not
        // one of ours, so the count stays 0).
        wxDialog plain(nullptr, wxID_ANY, wxS("Mouse"));
        // xdotool presses the right button while the dialog is shown, and the GUI thread is asked
        // once between press and release and once after the release.
        bool whileDown = true;
        bool afterUp = false;
        const std::string failure = WhileShown([&] { plain.ShowModal(); }, [&] {
            Display().FindWindow("^Mouse$");
            Display().Xdotool({"mousedown", "3"});
            whileDown = AskGui<bool>([] { return wxDialogEx::CanShowPopupDialog(); });
            Display().Xdotool({"mouseup", "3"});
            afterUp = AskGui<bool>([] { return wxDialogEx::CanShowPopupDialog(); });
            // The dialog is ended on the GUI thread, not from the function that drives the
            // display.
            OnGuiThread([&] { plain.EndModal(wxID_OK); });
        });
        EXPECT_EQ(failure, "");
        EXPECT_FALSE(whileDown) << "a mouse button is down";
        EXPECT_TRUE(afterUp);

        PlainDialog dialog(wxS("Capture"));
        dialog.Show();
        // A window holds the capture (as a dragged splitter sash does).
        dialog.text->CaptureMouse();
        EXPECT_FALSE(wxDialogEx::CanShowPopupDialog()) << "a window holds the capture";
        dialog.text->ReleaseMouse();
        // Releasing the capture allows a popup again.
        EXPECT_TRUE(wxDialogEx::CanShowPopupDialog());
    }
}

TEST_F(DialogGui, ChildLabelsAndReplacedControls)
{
    PlainDialog dialog(wxS("Labels"));
    const wxString text = wxS("one two three four five six seven eight nine ten\neleven");
    // A width of 0 keeps the text as given, newline included.
    EXPECT_TRUE(dialog.SetChildLabel(1234, text));
    EXPECT_EQ(dialog.label->GetLabel(), text) << "a width of 0 sets the label unchanged";

    // A width of 80 breaks the ten words over more than one line, and UnwrapText joins them back
    // into the same words.
    EXPECT_TRUE(dialog.SetChildLabel(1234, wxS("one two three four five six seven eight nine ten"), 80));
    const wxString wrapped = dialog.label->GetLabel();
    EXPECT_NE(wrapped.Find('\n'), wxNOT_FOUND);
    EXPECT_EQ(dialog.UnwrapText(wrapped), wxS("one two three four five six seven eight nine ten"));

    // An unknown id and a control that is not a static text both give false, and the text field
    // stays untouched.
    EXPECT_FALSE(dialog.SetChildLabel(4321, wxS("x"))) << "no such control";
    EXPECT_FALSE(dialog.SetChildLabel(dialog.text->GetId(), wxS("x"))) << "not a static text";
    EXPECT_EQ(dialog.text->GetValue(), wxS(""));

    auto* replacement = new wxStaticText(&dialog, wxID_ANY, wxS("replacement"));
    wxWindow* old = dialog.text;
    // The replacement takes over the old control's sizer item, and afterwards the sizer no longer
    // holds the old control.
    EXPECT_TRUE(dialog.ReplaceControl(old, replacement));
    EXPECT_EQ(dialog.GetSizer()->GetItem(replacement)->GetWindow(), replacement);
    EXPECT_EQ(dialog.GetSizer()->GetItem(old), nullptr);

    auto* stray = new wxStaticText(&dialog, wxID_ANY, wxS("stray"));
    auto* other = new wxStaticText(&dialog, wxID_ANY, wxS("other"));
    // A control outside every sizer cannot be replaced, and it is not destroyed.
    EXPECT_FALSE(dialog.ReplaceControl(stray, other)) << "not in the sizers";
    EXPECT_FALSE(stray->IsBeingDeleted());
}

TEST_F(DialogGui, InputDialogTypedByTheUser)
{
    CInputDialog dialog;
    // Create builds the dialog from the loaded resources. OK starts disabled because the field is
    // empty.
    ASSERT_TRUE(dialog.Create(nullptr, wxS("Enter name for filterset"),
                              wxS("Please enter a unique name for this filter set")));
    wxWindow* ok = dialog.FindWindow(wxID_OK);
    EXPECT_FALSE(ok->IsEnabled());
    int result = 0;
    std::string shot;
    const std::string failure = WhileShown([&] { result = dialog.ShowModal(); }, [&] {
        const std::string window = Display().FindWindow("^Enter name for filterset$");
        Focus(window);
        // OK follows the field: one character enables it, and an empty field disables it again.
        Display().Type("a");
        EXPECT_TRUE(AskGui<bool>([&] { return ok->IsEnabled(); })) << "one character enables OK";
        Display().Key("BackSpace");
        EXPECT_FALSE(AskGui<bool>([&] { return ok->IsEnabled(); })) << "an empty field disables it";
        Display().Type("Web sites");
        shot = Display().Screenshot(window, "input-dialog");
        // Return ends the dialog with OK, and GetValue then gives the typed text.
        Display().Key("Return");
    });
    EXPECT_EQ(failure, "");
    EXPECT_FALSE(shot.empty());
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog.GetValue(), wxS("Web sites"));
}

TEST_F(DialogGui, InputDialogPasswordModeAndEmptyInput)
{
    CInputDialog dialog;
    ASSERT_TRUE(dialog.Create(nullptr, wxS("Password required"), wxS("Please enter the password of the key file")));
    // The value goes into the plain field before the switch to password mode.
    dialog.SetValue(wxS("typed before"));
    dialog.SetPasswordMode(true);
    EXPECT_FALSE(XRCCTRL(dialog, "ID_STRING", wxTextCtrl)->IsShown());
    EXPECT_TRUE(XRCCTRL(dialog, "ID_STRING_PW", wxTextCtrl)->IsShown());
    // After the switch only the password field is read, so the earlier value is not returned.
    EXPECT_EQ(dialog.GetValue(), wxS("")) << "the hidden field is read alone";
    // AllowEmpty(true) enables OK for an empty field, and AllowEmpty(false) disables it again.
    dialog.AllowEmpty(true);
    EXPECT_TRUE(dialog.FindWindow(wxID_OK)->IsEnabled()) << "empty input allowed";
    dialog.AllowEmpty(false);
    EXPECT_FALSE(dialog.FindWindow(wxID_OK)->IsEnabled());

    int result = 0;
    std::string shot;
    const std::string failure = WhileShown([&] { result = dialog.ShowModal(); }, [&] {
        const std::string window = Display().FindWindow("^Password required$");
        // Runs on the GUI thread, which is busy with the dialog's modal loop.
        OnGuiThread([&] { dialog.SelectText(0, 0); });
        Focus(window);
        Display().Type("s3cret");
        shot = Display().Screenshot(window, "input-dialog-password");
        Display().Key("Return");
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(result, wxID_OK);
    // The typed password comes back from the password field.
    EXPECT_EQ(dialog.GetValue(), wxS("s3cret"));
}

TEST_F(DialogGui, ConditionalDialogRemembersTheCheckBoxPerId)
{
    COptions* options = COptions::Get();
    // Asks one conditional dialog. If it appears, the queued callback finds it as the top modal
    // dialog and answers. Otherwise the callback runs at ProcessPendingEvents and finds no dialog.
    // Returns Run's result and whether the dialog was shown.
    auto ask = [&](CConditionalDialog::DialogType id, bool yesno, const std::function<void(wxDialog*)>& answer) {
        CConditionalDialog dialog(nullptr, id, yesno);
        dialog.SetTitle(wxS("Delete Site Manager entry"));
        dialog.AddText(wxS("Do you really want to delete selected entry?"));
        bool shown = false;
        OnGuiThread([&] {
            if (wxDialog* open = TopModalDialog()) {
                shown = true;
                answer(open);
            }
        });
        const bool result = dialog.Run();
        wxTheApp->ProcessPendingEvents();  // the answer of a dialog that was not shown
        return std::make_pair(result, shown);
    };
    // Ticks the dialog's check box, id 6000, then presses the button.
    auto checkAndPress = [](int button) {
        return [button](wxDialog* dialog) {
            static_cast<wxCheckBox*>(dialog->FindWindow(6000))->SetValue(true);
            wxCommandEvent click(wxEVT_BUTTON, button);
            dialog->GetEventHandler()->ProcessEvent(click);
        };
    };
    auto press = [](int button) {
        return [button](wxDialog* dialog) {
            wxCommandEvent click(wxEVT_BUTTON, button);
            dialog->GetEventHandler()->ProcessEvent(click);
        };
    };

    // Starts with nothing remembered.
    options->SetStringOption(OPTION_ONETIME_DIALOGS, wxString());
    EXPECT_EQ(ask(CConditionalDialog::sitemanager_confirmdelete, true, press(wxID_NO)), std::make_pair(false, true));
    EXPECT_EQ(options->GetStringOption(OPTION_ONETIME_DIALOGS), wxS("")) << "an unchecked box stores nothing";

    EXPECT_EQ(ask(CConditionalDialog::sitemanager_confirmdelete, true, checkAndPress(wxID_NO)),
              std::make_pair(false, true));
    EXPECT_EQ(options->GetStringOption(OPTION_ONETIME_DIALOGS), wxS("0001")) << "checked on No is stored all the same";

    // The stored id is no longer shown, and Run gives true. Other ids are still shown and
    // answered, and their unticked boxes leave the string as it was.
    EXPECT_EQ(ask(CConditionalDialog::sitemanager_confirmdelete, true, press(wxID_NO)), std::make_pair(true, false));
    EXPECT_EQ(ask(CConditionalDialog::confirmexit, true, press(wxID_YES)), std::make_pair(true, true));
    EXPECT_EQ(ask(CConditionalDialog::many_selected_for_edit, true, press(wxID_NO)), std::make_pair(false, true));
    EXPECT_EQ(options->GetStringOption(OPTION_ONETIME_DIALOGS), wxS("0001"));
}

TEST_F(DialogGui, ConditionalDialogEscapeAnswersByKind)
{
    struct Case
    {
        bool yesno;
        const char* title;
        bool expected;
    };
    // A yes/no question answers false on Escape. A notice, whose check box starts ticked through
    // the fourth argument, answers true.
    for (const Case& c : {Case{true, "Question kind", false}, Case{false, "Notice kind", true}}) {
        CConditionalDialog dialog(nullptr, CConditionalDialog::viewhidden, c.yesno, !c.yesno);
        dialog.SetTitle(c.title);
        dialog.AddText(wxS("Forced showing of hidden files is switched on. Some servers may not show every "
                           "file or directory; this is a rather long line that gets wrapped."));
        // A second line in a non-Latin script also appears in the screenshot.
        dialog.AddText(wxS("关闭此对话框。"));
        bool result = !c.expected;
        const std::string failure = WhileShown([&] { result = dialog.Run(); }, [&] {
            const std::string window = Display().FindWindow(std::string("^") + c.title + "$");
            Display().Screenshot(window, c.yesno ? "conditional-question" : "conditional-notice");
            Focus(window);
            Display().Key("Escape");
        });
        EXPECT_EQ(failure, "");
        EXPECT_EQ(result, c.expected) << c.title;
    }
    // The notice's box started checked and was stored on Escape.
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_ONETIME_DIALOGS), wxS("01"));
}

}  // namespace
