// The quick-connect bar in the client's main window, against the harness's
// proftpd: shown by its view command, its fields typed into and its
// buttons and drop-down menu driven with xdotool; what a connect makes of
// the fields, the refusals, the recent servers it remembers and the
// history entries of the drop-down menu.

#include "main_frame_fixture.h"
#include "message_box_recorder.h"

#include "interface/sites/quickconnect_bar.h"
#include "interface/frame/splitter_window_ex.h"
#include "interface/sites/recent_servers_file.h"
#include "support/root_cases.h"
#include "support/sshd_peer.h"

#include <wx/menu.h>
#include <wx/textctrl.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

using ks::test::AskGui;
using ks::test::GuiSession;
using ks::test::OnGuiThread;
using ks::test::PollUntil;

class QuickconnectBarGui : public ks::test::MainFrameFixture
{
protected:
    void StartWithBar()
    {
        StartFrame();
        COptions::Get()->SetIntOption(OPTION_PROMPTPASSWORDSAVE, 0);
        Command("ID_VIEW_QUICKCONNECT");
        ASSERT_NE(Bar(), nullptr);
        Bar()->Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent& event) {
            menuShape_.clear();
            if (wxMenu* menu = event.GetMenu()) {
                for (wxMenuItem* item : menu->GetMenuItems()) {
                    menuShape_.push_back(item->IsSeparator() ? std::string("-")
                                                             : std::to_string(item->GetId()) + " " +
                                                                   item->GetItemLabel().utf8_string() +
                                                                   (item->IsEnabled() ? "" : " (disabled)"));
                }
            }
            menuOpen_ = true;
        });
        Bar()->Bind(wxEVT_MENU_CLOSE, [this](wxMenuEvent&) { menuOpen_ = false; });
        Settle();
    }

    void Command(const char* name)
    {
        wxCommandEvent event(wxEVT_MENU, XRCID(name));
        event.SetEventObject(frame_);
        frame_->GetEventHandler()->ProcessEvent(event);
    }

    CQuickconnectBar* Bar() { return frame_->GetQuickconnectBar(); }
    wxTextCtrl* Field(const std::string& name) { return XRCCTRL(*Bar(), name.c_str(), wxTextCtrl); }

    struct Fields
    {
        std::string host, port, user, pass;
        bool operator==(const Fields& o) const
        {
            return host == o.host && port == o.port && user == o.user && pass == o.pass;
        }
    };
    Fields Shown()
    {
        return {Field("ID_QUICKCONNECT_HOST")->GetValue().utf8_string(),
                Field("ID_QUICKCONNECT_PORT")->GetValue().utf8_string(),
                Field("ID_QUICKCONNECT_USER")->GetValue().utf8_string(),
                Field("ID_QUICKCONNECT_PASS")->GetValue().utf8_string()};
    }

    // How a password gets into its field: typed as a user does, or, for a
    // system account's, set from the window's own thread. Keys cross the X
    // server, which any local user may connect to and listen on, and
    // xdotool's arguments are there for every local user to read.
    enum class PasswordEntry { typed, set };

    // User thread: replaces a field's text by typing it (or setting it).
    void TypeInto(const std::string& name, const std::string& text, PasswordEntry entry = PasswordEntry::typed)
    {
        OnGuiThread([this, name] {
            Field(name)->SetFocus();
            Field(name)->SelectAll();
        });
        if (!PollUntil([&] { return AskGui<bool>([&] { return wxWindow::FindFocus() == Field(name); }); },
                       std::chrono::seconds(10))) {
            throw std::runtime_error(name + " takes no focus");
        }
        auto& display = GuiSession::Get().Display();
        if (entry == PasswordEntry::set) {
            OnGuiThread([this, name, text] { Field(name)->SetValue(wxString::FromUTF8(text)); });
        }
        else if (text.empty()) {
            display.Key("BackSpace");
        }
        else {
            display.Type(text);
        }
        if (!PollUntil([&] { return AskGui<std::string>([&] { return Field(name)->GetValue().utf8_string(); }) == text; },
                       std::chrono::seconds(10))) {
            throw std::runtime_error(name + " does not show what was typed");
        }
    }

    void TypeFields(const Fields& f, PasswordEntry password = PasswordEntry::typed)
    {
        TypeInto("ID_QUICKCONNECT_HOST", f.host);
        TypeInto("ID_QUICKCONNECT_PORT", f.port);
        TypeInto("ID_QUICKCONNECT_USER", f.user);
        TypeInto("ID_QUICKCONNECT_PASS", f.pass, password);
    }

    // User thread: a real click on a button of the bar.
    void ClickButton(const char* name)
    {
        const wxPoint at = AskGui<wxPoint>([this, name] {
            wxWindow* button = Bar()->FindWindow(XRCID(name));
            return button->ClientToScreen(wxPoint(button->GetClientSize().x / 2, button->GetClientSize().y / 2));
        });
        auto& display = GuiSession::Get().Display();
        display.ClickAt(at.x, at.y);
    }

    // User thread: opens the drop-down menu and chooses the entry `id`
    // with the keyboard (Escape for none); `screenshot` is taken while
    // the menu is open.
    void ChooseFromMenu(int id, const std::string& screenshot = {})
    {
        highlighted_ = wxID_NONE;
        ClickButton("ID_QUICKCONNECT_DROPDOWN");
        if (!PollUntil([&] { return menuOpen_.load(); }, std::chrono::seconds(20))) {
            throw std::runtime_error("the drop-down menu did not open");
        }
        auto& display = GuiSession::Get().Display();
        if (!screenshot.empty()) {
            display.Screenshot("root", screenshot);
        }
        if (id == wxID_NONE) {
            display.Key("Escape");
        }
        else {
            for (int step = 0; step < 30 && highlighted_ != id; ++step) {
                const int before = highlighted_;
                display.Key("Down");
                PollUntil([&] { return highlighted_ != before; }, std::chrono::seconds(5));
            }
            if (highlighted_ != id) {
                display.Key("Escape");
                throw std::runtime_error("menu entry " + std::to_string(id) + " not reached");
            }
            display.Key("Return");
        }
        if (!PollUntil([&] { return !menuOpen_.load(); }, std::chrono::seconds(20))) {
            throw std::runtime_error("the drop-down menu did not close");
        }
    }

    void WatchHighlight()
    {
        Bar()->Bind(wxEVT_MENU_HIGHLIGHT, [this](wxMenuEvent& event) { highlighted_ = event.GetMenuId(); });
    }

    static std::vector<std::string> History()
    {
        std::vector<std::string> servers;
        for (const CServer& server : RecentServersFile::Load()) {
            servers.push_back(server.FormatServer(true).utf8_string());
        }
        return servers;
    }

    std::string Url(const std::string& prefix) const
    {
        return prefix + ftp_.User() + "@127.0.0.1:" + std::to_string(ftp_.Port());
    }

    std::vector<std::string> menuShape_;
    std::atomic<bool> menuOpen_{false};
    std::atomic<int> highlighted_{wxID_NONE};
};

TEST_F(QuickconnectBarGui, NormalisationAndRefusals)
{
    StartWithBar();
    // Every connect that gets through asks whether to replace the tab's
    // connection; Cancel leaves the tab and the history as they are.
    COptions::Get()->SetIntOption(OPTION_ALREADYCONNECTED_CHOICE, 1);
    ks::test::MessageBoxRecorder recorder;

    const std::string invalidProtocol =
        "Invalid protocol specified. Valid protocols are:\nftp:// for normal FTP with optional encryption,\n"
        "sftp:// for SSH file transfer protocol,\nftps:// for FTP over TLS (implicit) and\nftpes:// for FTP over "
        "TLS (explicit).";
    struct Case
    {
        const char* what;
        Fields typed;
        Fields shown;
        std::string box;  // "caption: text"; empty when the connect went on
        bool savePrompt;  // option 123 armed, and still armed afterwards
    };
    const Case cases[] = {
        {"port 22 with ftp://", {"ftp://127.0.0.1", "22", "u", "p"}, {"ftp://127.0.0.1", "22", "u", "p"}, "", false},
        {"the same again", {"ftp://127.0.0.1", "22", "u", "p"}, {"ftp://127.0.0.1", "22", "u", "p"}, "", false},
        {"sftp default port", {"sftp://127.0.0.1:22", "", "u", "p"}, {"sftp://127.0.0.1", "", "u", "p"}, "", false},
        {"ftps other port", {"ftps://127.0.0.1", "2990", "u", "p"}, {"ftps://127.0.0.1", "2990", "u", "p"}, "",
         false},
        {"http", {"http://127.0.0.1", "", "u", "p"}, {"http://127.0.0.1", "", "u", "p"},
         "Syntax error: " + invalidProtocol, false},
        {"https", {"https://127.0.0.1:8443", "", "u", "p"}, {"https://127.0.0.1", "8443", "u", "p"},
         "Syntax error: " + invalidProtocol, false},
        {"empty host", {"", "21", "u", "p"}, {"", "21", "u", "p"}, "Syntax error: Could not parse server address:\n",
         false},
        {"anonymous", {"127.0.0.1", "", "", "secret"}, {"127.0.0.1", "", "anonymous", ""}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.boxes.clear();
        COptions::Get()->SetIntOption(OPTION_PROMPTPASSWORDSAVE, c.savePrompt ? 1 : 0);
        std::string asked;
        const std::string failure = ks::test::AsUser([&] {
            TypeFields(c.typed);
            ClickButton("ID_QUICKCONNECT_OK");
            PollUntil(
                [&] {
                    return AskGui<bool>([&] {
                        wxDialog* dialog = ks::test::TopModalDialog();
                        if (dialog) {
                            asked = dialog->GetTitle().utf8_string();
                        }
                        return dialog || !recorder.boxes.empty();
                    });
                },
                std::chrono::seconds(20));
            if (!asked.empty()) {
                ks::test::ClickControl(GuiSession::Get().Display().FindWindow("^" + asked + "$"), "wxID_CANCEL");
            }
        });
        ASSERT_EQ(failure, "");
        ks::test::RunUntil([] { return ks::test::TopModalDialog() == nullptr; }, std::chrono::seconds(20));
        EXPECT_EQ(asked, c.box.empty() ? "Already connected" : "");
        std::string box;
        if (!recorder.boxes.empty()) {
            box = recorder.boxes[0].caption + ": " + recorder.boxes[0].text;
            EXPECT_EQ(recorder.boxes[0].style & wxICON_EXCLAMATION, wxICON_EXCLAMATION);
        }
        if (c.box.find("Could not parse") != std::string::npos) {
            EXPECT_EQ(box.rfind(c.box, 0), 0u) << box;
            EXPECT_GT(box.size(), c.box.size()) << "the parser's reason follows";
        }
        else {
            EXPECT_EQ(box, c.box);
        }
        EXPECT_TRUE(Shown() == c.shown) << Shown().host << "|" << Shown().port << "|" << Shown().user << "|"
                                        << Shown().pass;
        EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_PROMPTPASSWORDSAVE), c.savePrompt ? 1 : 0);
        EXPECT_TRUE(History().empty()) << "declined connects are no history";
    }
    EXPECT_TRUE(Listed(*Current())) << "the tab kept its connection";
}

TEST_F(QuickconnectBarGui, ConnectsRemembersAndOffersTheHistory)
{
    StartWithBar();
    COptions::Get()->SetIntOption(OPTION_ALREADYCONNECTED_CHOICE, 3);
    WatchHighlight();
    const std::string port = std::to_string(ftp_.Port());
    const std::string plain = Url("ftp://");
    const std::string tls = Url("ftpes://");
    // An older entry whose user name holds Chinese and an ampersand.
    CServer older;
    older.SetHost(wxS("127.0.0.1"), 2121);
    older.SetLogonType(NORMAL);
    older.SetUser(wxString::FromUTF8("\xe9\x99\x88&co"), wxS("pw"));
    RecentServersFile::Add(older);
    const std::string olderUrl = "ftp://\xe9\x99\x88&co@127.0.0.1:2121";

    // Plain FTP, then explicit TLS (the certificate verifies against the
    // test's authority: no question); each goes first in the history.
    struct Step
    {
        Fields typed;
        std::string shownHost;
        ServerProtocol protocol;
        std::vector<std::string> history;
    };
    const Step steps[] = {
        {{"127.0.0.1", port, ftp_.User(), ftp_.Password()}, "127.0.0.1", FTP, {plain, olderUrl}},
        {{"ftpes://127.0.0.1", port, ftp_.User(), ftp_.Password()}, "ftpes://127.0.0.1", FTPES,
         {tls, plain, olderUrl}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.shownHost);
        ASSERT_EQ(ks::test::AsUser([&] {
                      TypeFields(step.typed);
                      ClickButton("ID_QUICKCONNECT_OK");
                  }),
                  "");
        ASSERT_TRUE(ks::test::RunUntil([&] { return History() == step.history && Listed(*Current()); }))
            << LogText();
        EXPECT_EQ(Current()->GetServer()->GetProtocol(), step.protocol);
        EXPECT_EQ(Shown().host, step.shownHost);
    }

    // The menu: no proxy entry while option 27 is 0; the history newest
    // first, "&" shown literally.
    ASSERT_EQ(ks::test::AsUser([&] { ChooseFromMenu(wxID_NONE, "quickconnect-menu"); }), "");
    EXPECT_EQ(menuShape_, (std::vector<std::string>{"2 Clear quickconnect bar", "3 Clear history", "-", "10 " + tls,
                                                    "11 " + plain, "12 ftp://\xe9\x99\x88&&co@127.0.0.1:2121"}));

    // A history connect: the older server again, the fields untouched and
    // the history not reordered.
    ASSERT_EQ(ks::test::AsUser([&] { ChooseFromMenu(11); }), "");
    ASSERT_TRUE(ks::test::RunUntil([&] {
        return Current()->GetServer() && Current()->GetServer()->GetProtocol() == FTP && Listed(*Current());
    }))
        << LogText();
    EXPECT_EQ(Shown().host, "ftpes://127.0.0.1");
    EXPECT_EQ(History(), (std::vector<std::string>{tls, plain, olderUrl}));

    // Typing the older server again moves it to the top.
    ASSERT_EQ(ks::test::AsUser([&] {
                  TypeFields({"127.0.0.1", port, ftp_.User(), ftp_.Password()});
                  ClickButton("ID_QUICKCONNECT_OK");
              }),
              "");
    ASSERT_TRUE(ks::test::RunUntil([&] { return History().front() == plain && Listed(*Current()); })) << LogText();
    EXPECT_EQ(History(), (std::vector<std::string>{plain, tls, olderUrl}));

    // With an FTP proxy set the first entry connects around it: the record
    // says so, and differs from the one without the bypass.
    COptions::Get()->SetIntOption(OPTION_FTP_PROXY_TYPE, 1);
    ASSERT_FALSE(Current()->GetServer()->GetBypassProxy());
    ASSERT_EQ(ks::test::AsUser([&] { ChooseFromMenu(CQuickconnectBar::kBypassProxy); }), "");
    ASSERT_FALSE(menuShape_.empty());
    EXPECT_EQ(menuShape_.front(), "1 Connect bypassing proxy settings");
    ASSERT_TRUE(ks::test::RunUntil([&] { return Current()->GetServer()->GetBypassProxy() && Listed(*Current()); }))
        << LogText();
    EXPECT_EQ(Current()->GetServer()->GetProtocol(), FTP);
    EXPECT_EQ(History(), (std::vector<std::string>{plain, plain, tls, olderUrl}));
    COptions::Get()->SetIntOption(OPTION_FTP_PROXY_TYPE, 0);

    // Clearing the bar, then the history; an empty history disables the entry.
    ASSERT_EQ(ks::test::AsUser([&] { ChooseFromMenu(CQuickconnectBar::kClearFields); }), "");
    EXPECT_TRUE(Shown() == Fields{});
    ASSERT_EQ(ks::test::AsUser([&] { ChooseFromMenu(CQuickconnectBar::kClearHistory); }), "");
    EXPECT_TRUE(History().empty());
    ASSERT_EQ(ks::test::AsUser([&] { ChooseFromMenu(wxID_NONE); }), "");
    EXPECT_EQ(menuShape_, (std::vector<std::string>{"2 Clear quickconnect bar", "3 Clear history (disabled)"}));

    // The bar as the user sees it, a name in Chinese drawn.
    Field("ID_QUICKCONNECT_HOST")->ChangeValue(wxS("ftpes://127.0.0.1"));
    Field("ID_QUICKCONNECT_USER")->ChangeValue(wxString::FromUTF8("\xe7\x94\xa8\xe6\x88\xb7"));
    Field("ID_QUICKCONNECT_PASS")->ChangeValue(wxS("secret"));
    Field("ID_QUICKCONNECT_PORT")->ChangeValue(wxString::FromUTF8(port));
    Settle();
    GuiSession::Get().Display().Screenshot("root", "quickconnect-bar");

    // Hidden again: the views take the whole area; the option follows.
    Command("ID_VIEW_QUICKCONNECT");
    EXPECT_EQ(Bar(), nullptr);
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_SHOW_QUICKCONNECT), 0);
    EXPECT_EQ(frame_->GetTopSplitter()->GetPosition(), wxPoint(0, 0));
}

KS_CASES_NEED_ROOT("QuickconnectBarGui.ConnectsBySftp", ks::test::kSshdPeerNeedsRoot);

// SFTP through zovozo against OpenSSH's server, whose host key this
// settings folder knows beforehand.
TEST_F(QuickconnectBarGui, ConnectsBySftp)
{
    ks::test::SshdPeer sshd;
    sshd.Start();
    StartWithBar();
    COptions::Get()->SetIntOption(OPTION_ALREADYCONNECTED_CHOICE, 3);
    const std::string settings = COptions::Get()->GetStringOption(OPTION_DEFAULT_SETTINGSDIR).utf8_string();
    ks::test::WriteFile(settings + "sftp_known_hosts", sshd.KnownHostsLine() + "\n");
    COptions::Get()->SetStringOption(OPTION_ZOVOZO_PATH, wxString::FromUTF8(ks::test::ProgramDir() + "/zovozo"));

    const std::string port = std::to_string(sshd.Port());
    ASSERT_EQ(ks::test::AsUser([&] {
                  TypeFields({"sftp://127.0.0.1", port, sshd.User(), sshd.Password()}, PasswordEntry::set);
                  ClickButton("ID_QUICKCONNECT_OK");
              }),
              "");
    ASSERT_TRUE(ks::test::RunUntil([&] {
        return Current()->GetServer() && Current()->GetServer()->GetProtocol() == SFTP && Listed(*Current());
    }))
        << LogText();
    EXPECT_TRUE(Shown() == (Fields{"sftp://127.0.0.1", port, sshd.User(), sshd.Password()}));
    EXPECT_EQ(History(), (std::vector<std::string>{"sftp://" + sshd.User() + "@127.0.0.1:" + port}));
}

}  // namespace
