// The password prompt as the user fills it in (xdotool on a real display):
// which parts it shows for a site name or none, a known or a new user and an
// interactive challenge; what it leaves in the server record; and the
// passwords remembered for the rest of the run.

#include "interface/app/login_manager.h"

#include "gui_session.h"
#include "message_box_recorder.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <functional>
#include <future>
#include <set>
#include <string>
#include <vector>

namespace {

using ks::test::AskGui;
using ks::test::GuiSession;
using ks::test::OnGuiThread;
using ks::test::TopModalDialog;
using ks::test::WhileShown;

// The optional controls whose visibility ShownParts reports; ID_HOST isn't among them because
// every case reads its label.
const std::vector<std::string> kParts = {
    "ID_HEADER_USER", "ID_HEADER_BOTH", "ID_HEADER_PASS", "ID_NAMELABEL", "ID_NAME",
    "ID_CHALLENGELABEL", "ID_CHALLENGE", "ID_OLD_USER_LABEL", "ID_OLD_USER", "ID_NEW_USER_LABEL",
    "ID_NEW_USER", "ID_PASSWORD_LABEL", "ID_PASSWORD", "ID_REMEMBER"};

// Builds an FTP server record with the given logon type and user; the default port 21 is the one
// for which the host label shows no port.
CServer Server(LogonType logonType, const wxString& user, const wxString& host = wxS("ftp.example.org"),
               unsigned int port = 21)
{
    CServer server;
    server.SetProtocol(FTP);
    server.SetHost(host, port);
    server.SetLogonType(logonType);
    server.SetUser(user);
    return server;
}

class LoginPrompt : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GuiSession::Get();
        // The prompt is built from this XRC file, so it must be loaded before any test asks for a
        // password.
        GuiSession::LoadResources(ks::test::SourceDir() + "/resources/xrc/dialogs.xrc");
    }

    ks::test::XvfbDisplay& Display() { return GuiSession::Get().Display(); }

    // The prompt's window, found by its title and given the keyboard focus
    // (there is no window manager to do that).
    std::string Window(const std::string& title)
    {
        // The anchors make the title match whole, so a window whose title only contains it isn't
        // picked.
        const std::string window = Display().FindWindow("^" + title + "$");
        Display().Xdotool({"windowfocus", window});
        return window;
    }

    // Clicks the middle of a control of the open prompt.
    void ClickOn(const std::string& window, const char* name)
    {
        // The position is worked out on the GUI thread, relative to the dialog's top left, and
        // points at the control's centre: a control at screen (110, 250) of size 80×20 in a dialog
        // at (100, 200) gives (110−100+40, 250−200+10) = (50, 60).
        const wxPoint at = AskGui<wxPoint>([name] {
            wxDialog* dialog = TopModalDialog();
            wxWindow* control = dialog->FindWindow(XRCID(name));
            const wxSize size = control->GetSize();
            return control->GetScreenPosition() - dialog->GetScreenPosition() + wxPoint(size.x / 2, size.y / 2);
        });
        Display().Click(window, at.x, at.y);
    }

    static std::set<std::string> ShownParts()
    {
        // A part counts as shown only when the control exists in the open prompt and is visible;
        // parts the prompt lacks are left out rather than failing.
        return AskGui<std::set<std::string>>([] {
            std::set<std::string> shown;
            for (const std::string& name : kParts) {
                wxWindow* control = TopModalDialog()->FindWindow(XRCID(name.c_str()));
                if (control && control->IsShown()) {
                    shown.insert(name);
                }
            }
            return shown;
        });
    }

    static std::string Label(const char* name)
    {
        // FindWindow's result is used unchecked, so the named control must exist in the open
        // prompt.
        return AskGui<std::string>(
            [name] { return TopModalDialog()->FindWindow(XRCID(name))->GetLabel().utf8_string(); });
    }

    // Asks for the password while `user` acts on the prompt.
    bool Ask(CServer& server, const wxString& name, const wxString& challenge,
             const std::function<void()>& user)
    {
        bool result = false;
        // GetPassword blocks in the prompt's modal loop while `user` drives it; Ask expects
        // WhileShown to report an empty failure text, and result is set before Ask returns.
        const std::string failure =
            WhileShown([&] { result = CLoginManager::Get().GetPassword(server, false, name, challenge); }, user);
        EXPECT_EQ(failure, "");
        return result;
    }

    // Asks silently, or with a prompt that is cancelled at once; `shown`
    // tells whether a prompt came up.
    bool AskOrCancel(CServer& server, bool silent, bool& shown)
    {
        shown = false;
        // The check is posted before GetPassword runs: a prompt that opens is cancelled as soon as
        // its modal loop runs the check, and when no prompt opens the check waits for the pending
        // events below and finds no dialog.
        OnGuiThread([&shown] {
            if (wxDialog* dialog = TopModalDialog()) {
                shown = true;
                dialog->EndModal(wxID_CANCEL);
            }
        });
        const bool result = CLoginManager::Get().GetPassword(server, silent);
        wxTheApp->ProcessPendingEvents();  // the check above when nothing was shown
        return result;
    }
};

TEST_F(LoginPrompt, ShowsWhatEachCaseNeedsAndFillsTheServer)
{
    // One prompt scenario: what the server record holds beforehand, what GetPassword is given, the
    // title and parts expected, and what is typed.
    struct Case
    {
        const char* what;
        LogonType logonType;
        const char* user;  // in the server record beforehand
        const char* name;
        const char* challenge;
        // Port 21 shows the host alone; any other port shows host:port.
        unsigned int port;
        const char* title;
        std::set<std::string> shown;
        const char* typedUser;  // nullptr: no user field to fill
        const char* typedPassword;
        // An empty string takes no screenshot.
        const char* screenshot;
    };
    // The parts every prompt for a known user shows: the password header, the user as a label and
    // the password field.
    const std::set<std::string> known = {"ID_HEADER_PASS", "ID_OLD_USER_LABEL", "ID_OLD_USER",
                                         "ID_PASSWORD_LABEL", "ID_PASSWORD"};
    // parts is taken by value, so known stays unchanged for the next case.
    auto with = [](std::set<std::string> parts, std::initializer_list<std::string> more) {
        parts.insert(more);
        return parts;
    };
    // The challenge case mixes CRLF and LF line ends and expects three lines with no carriage
    // return left; the last case, interactive with no user, asks only for a user name, so no
    // password is typed and none ends up in the record.
    const Case cases[] = {
        {"site name, known user", ASK, "alice", "Example site", "", 2121, "Enter password",
         with(known, {"ID_NAMELABEL", "ID_NAME", "ID_REMEMBER"}), nullptr, "pw-1", "password-prompt"},
        {"Chinese site name, new user", ASK, "", "中文站点 服务器", "", 21, "Enter username and password",
         {"ID_HEADER_BOTH", "ID_NAMELABEL", "ID_NAME", "ID_NEW_USER_LABEL", "ID_NEW_USER", "ID_PASSWORD_LABEL",
          "ID_PASSWORD", "ID_REMEMBER"},
         "bob", "pw-2", "password-prompt-chinese"},
        {"no name, new user", NORMAL, "", "", "", 21, "Enter username and password",
         {"ID_HEADER_BOTH", "ID_NEW_USER_LABEL", "ID_NEW_USER", "ID_PASSWORD_LABEL", "ID_PASSWORD", "ID_REMEMBER"},
         "carol", "pw-3", ""},
        {"interactive challenge, known user", INTERACTIVE, "kstest", "",
         "Verification code sent.\r\nEnter the code:\nthird line", 22, "Enter password",
         with(known, {"ID_CHALLENGELABEL", "ID_CHALLENGE"}), nullptr, "123456", "password-prompt-challenge"},
        {"interactive, user only", INTERACTIVE, "", "", "", 21, "Enter username and password",
         {"ID_HEADER_USER", "ID_NEW_USER_LABEL", "ID_NEW_USER"}, "dave", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CServer server = Server(c.logonType, wxString::FromUTF8(c.user), wxS("ftp.example.org"), c.port);
        std::string host;
        std::string challenge;
        int challengeLines = 0;
        // Everything in this callback runs while the prompt is open; Return at the end accepts it.
        const bool result = Ask(server, wxString::FromUTF8(c.name), wxString::FromUTF8(c.challenge), [&] {
            const std::string window = Window(c.title);
            EXPECT_EQ(ShownParts(), c.shown);
            host = Label("ID_HOST");
            // *c.name is true for a non-empty string, so an empty name, user or challenge skips
            // its check.
            if (*c.name) {
                EXPECT_EQ(Label("ID_NAME"), c.name);
            }
            if (*c.user) {
                EXPECT_EQ(Label("ID_OLD_USER"), c.user);
            }
            if (*c.challenge) {
                // The challenge text and its line count are captured here because the prompt is
                // gone when the checks after Ask run.
                challenge = AskGui<std::string>(
                    [] { return XRCCTRL(*TopModalDialog(), "ID_CHALLENGE", wxTextCtrl)->GetValue().utf8_string(); });
                challengeLines = AskGui<int>(
                    [] { return XRCCTRL(*TopModalDialog(), "ID_CHALLENGE", wxTextCtrl)->GetNumberOfLines(); });
            }
            // Each field is clicked first to give it the keyboard focus before typing.
            if (c.typedUser) {
                ClickOn(window, "ID_NEW_USER");
                Display().Type(c.typedUser);
            }
            if (c.typedPassword) {
                ClickOn(window, "ID_PASSWORD");
                Display().Type(c.typedPassword);
            }
            if (*c.screenshot) {
                Display().Screenshot(window, c.screenshot);
            }
            Display().Key("Return");
        });
        EXPECT_TRUE(result);
        // For port 2121 the expected label is "ftp.example.org:2121".
        EXPECT_EQ(host, c.port == 21 ? std::string("ftp.example.org") : "ftp.example.org:" + std::to_string(c.port));
        // A user typed into the prompt replaces the record's user, otherwise the record keeps what
        // it had; the password is empty when none was typed.
        EXPECT_EQ(server.GetUser().utf8_string(), c.typedUser ? c.typedUser : c.user);
        EXPECT_EQ(server.GetPass().utf8_string(), c.typedPassword ? c.typedPassword : "");
        if (*c.challenge) {
            EXPECT_EQ(challengeLines, 3) << "each line of the challenge on its own line";
            EXPECT_EQ(challenge.find('\r'), std::string::npos) << challenge;
        }
    }
}

TEST_F(LoginPrompt, AnEmptyUserNameIsRefusedAndCancelLeavesTheServerAlone)
{
    std::promise<std::string> box;
    // Message boxes go to this hook, which records caption and message and answers OK so the
    // prompt carries on; the promise can be set only once, so a second box would throw.
    const MessageBoxHook previous = SetMessageBoxHook([&box](const wxString& message, const wxString& caption, long) {
        box.set_value(caption.utf8_string() + ": " + message.utf8_string());
        return wxOK;
    });
    CServer server = Server(ASK, wxString());
    const CServer before = server;
    std::string password;
    // Submitting a password without a user brings up the box; get() blocks until it has been
    // shown.
    const bool result = Ask(server, wxString(), wxString(), [&] {
        std::string window = Window("Enter username and password");
        ClickOn(window, "ID_PASSWORD");
        Display().Type("typed");
        Display().Key("Return");
        EXPECT_EQ(box.get_future().get(), "Invalid input: No username given.");
        // The prompt is back with what was typed.
        password = AskGui<std::string>(
            [] { return XRCCTRL(*TopModalDialog(), "ID_PASSWORD", wxTextCtrl)->GetValue().utf8_string(); });
        // The prompt is looked up and focused again after the box, since nothing else gives it the
        // focus back.
        window = Window("Enter username and password");
        Display().Key("Escape");
    });
    SetMessageBoxHook(previous);
    // Escape cancels: GetPassword returns false and the record is exactly as before, with the user
    // still empty, even though the typed password was back in the field.
    EXPECT_FALSE(result);
    EXPECT_EQ(password, "typed");
    EXPECT_EQ(server, before);
    EXPECT_EQ(server.GetUser(), wxS(""));
}

TEST_F(LoginPrompt, RememberedPasswordsAreKeyedByHostPortAndUser)
{
    // Remembered once through the prompt, with the box ticked.
    CServer first = Server(ASK, wxS("u"));
    // The focus goes back to the password field before Return, so Return is sent from the text
    // field as in the other cases.
    ASSERT_TRUE(Ask(first, wxString(), wxString(), [&] {
        const std::string window = Window("Enter password");
        ClickOn(window, "ID_PASSWORD");
        Display().Type("pw");
        ClickOn(window, "ID_REMEMBER");
        EXPECT_TRUE(AskGui<bool>([] { return XRCCTRL(*TopModalDialog(), "ID_REMEMBER", wxCheckBox)->GetValue(); }));
        ClickOn(window, "ID_PASSWORD");
        Display().Key("Return");
    }));
    EXPECT_EQ(first.GetPass(), wxS("pw"));

    // Not remembered: the box left clear.
    CServer other = Server(ASK, wxS("v"));
    // A second user whose password is typed but not remembered.
    ASSERT_TRUE(Ask(other, wxString(), wxString(), [&] {
        const std::string window = Window("Enter password");
        ClickOn(window, "ID_PASSWORD");
        Display().Type("pw-v");
        Display().Key("Return");
    }));

    struct Case
    {
        const char* what;
        CServer server;
        bool found;
    };
    // The remembered password is found only for the same host, port and user, all compared
    // case-sensitively, and only with the ASK logon type.
    const Case cases[] = {
        {"the same server", Server(ASK, wxS("u")), true},
        {"another port", Server(ASK, wxS("u"), wxS("ftp.example.org"), 2121), false},
        {"the user in other case", Server(ASK, wxS("U")), false},
        {"the host in other case", Server(ASK, wxS("u"), wxS("FTP.example.org")), false},
        {"a normal logon", Server(NORMAL, wxS("u")), false},
        {"an interactive logon", Server(INTERACTIVE, wxS("u")), false},
        {"the user whose box was clear", Server(ASK, wxS("v")), false},
    };
    // Silent asking never shows a prompt; on a hit it fills in "pw", on a miss the password stays
    // as it was, and the user is left untouched either way.
    for (const Case& c : cases) {
        CServer server = c.server;
        bool shown = true;
        EXPECT_EQ(AskOrCancel(server, true, shown), c.found) << c.what;
        EXPECT_FALSE(shown) << c.what << ": silent mode shows nothing";
        EXPECT_EQ(server.GetPass(), c.found ? wxS("pw") : c.server.GetPass()) << c.what;
        EXPECT_EQ(server.GetUser(), c.server.GetUser()) << c.what;
    }

    // A rejected password of another logon type forgets nothing.
    CLoginManager::Get().CachedPasswordFailed(Server(NORMAL, wxS("u")));
    CServer again = Server(ASK, wxS("u"));
    bool shown = true;
    EXPECT_TRUE(AskOrCancel(again, true, shown));
    EXPECT_EQ(again.GetPass(), wxS("pw"));

    // Rejected: gone, so the prompt asks again.
    CLoginManager::Get().CachedPasswordFailed(Server(ASK, wxS("u")));
    CServer rejected = Server(ASK, wxS("u"));
    EXPECT_FALSE(AskOrCancel(rejected, true, shown));
    EXPECT_FALSE(AskOrCancel(rejected, false, shown));
    EXPECT_TRUE(shown) << "the prompt asks again";
    EXPECT_EQ(rejected.GetPass(), wxS(""));
}

TEST_F(LoginPrompt, APromptWithoutItsResourceGivesNoPassword)
{
    // Without the XRC resource the prompt can't be built, so GetPassword fails without showing
    // anything.
    wxXmlResource::Get()->Unload(wxString::FromUTF8(ks::test::SourceDir() + "/resources/xrc/dialogs.xrc"));
    CServer server = Server(ASK, wxS("u"));
    bool shown = true;
    EXPECT_FALSE(AskOrCancel(server, false, shown));
    EXPECT_FALSE(shown);
}

}  // namespace
