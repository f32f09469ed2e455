// A remembered password that the server refuses is forgotten: the password
// prompt (answered on the GUI thread) puts it into the login manager, the
// tab connects with it to proftpd, and the refusal reaches the login manager
// through the tab's command queue.

#include "gui_session.h"
#include "tab_test_support.h"

#include "interface/app/login_manager.h"
#include "interface/tab/state.h"
#include "support/proftpd_peer.h"

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using ks::test::AskGui;
using ks::test::GuiSession;
using ks::test::OnGuiThread;
using ks::test::TopModalDialog;
using ks::test::WhileShown;

// Waits (on the user thread) until the prompt is open.
void WaitForPrompt()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!AskGui<bool>([] { return TopModalDialog() != nullptr; })) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("no password prompt");
        }
    }
}

TEST(TabLogin, ARefusedRememberedPasswordIsForgotten)
{
    GuiSession::Get();
    GuiSession::LoadResources(ks::test::SourceDir() + "/resources/xrc/dialogs.xrc");
    ks::test::TabHost host;
    CState& state = host.NewTab();

    ks::test::ProftpdPeer::Options o;
    o.tls = false;
    ks::test::ProftpdPeer proftpd(o);
    proftpd.Start();

    CServer server;
    server.SetProtocol(INSECURE_FTP);
    server.SetHost("127.0.0.1", static_cast<unsigned int>(proftpd.Port()));
    server.SetLogonType(ASK);
    server.SetUser(wxString::FromUTF8(proftpd.User()));

    // The user types a wrong password and lets it be remembered.
    CServer asked = server;
    bool given = false;
    const std::string failure = WhileShown([&] { given = CLoginManager::Get().GetPassword(asked, false); },
                                           [] {
                                               WaitForPrompt();
                                               OnGuiThread([] {
                                                   wxDialog* prompt = TopModalDialog();
                                                   XRCCTRL(*prompt, "ID_PASSWORD", wxTextCtrl)->ChangeValue("wrong");
                                                   XRCCTRL(*prompt, "ID_REMEMBER", wxCheckBox)->SetValue(true);
                                                   prompt->EndModal(wxID_OK);
                                               });
                                           });
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(given);
    CServer remembered = server;
    ASSERT_TRUE(CLoginManager::Get().GetPassword(remembered, true));
    EXPECT_EQ(remembered.GetPass(), "wrong");

    ASSERT_TRUE(state.Connect(asked, CServerPath("/")));
    ASSERT_TRUE(host.RunUntil([&state] { return state.IsRemoteIdle(); }));
    EXPECT_EQ(state.GetServer(), nullptr);

    CServer again = server;
    EXPECT_FALSE(CLoginManager::Get().GetPassword(again, true));
}

}  // namespace
