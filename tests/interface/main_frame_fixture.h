#pragma once

// The client's main window inside the test process, against the harness's
// proftpd: a fresh options store on the test's settings folder, the
// resources loaded, and helpers to start the frame, wait for its listing
// and click on screen.

#include "host_session.h"
#include "interface_test_support.h"

#include "engine/option_index.h"
#include "interface/app/options.h"
#include "interface/app/settings_locations.h"
#include "interface/app/theme_provider.h"
#include "interface/app/xrc_files.h"
#include "interface/filters/filter_manager.h"
#include "interface/frame/aui_notebook_ex.h"
#include "interface/frame/context_control.h"
#include "interface/frame/fast_text_ctrl.h"
#include "interface/frame/main_frame.h"
#include "interface/frame/status_view.h"
#include "interface/frame/toolbar_xml_handler.h"
#include "interface/tab/context_manager.h"
#include "interface/tab/state.h"
#include "interface/views/remote/remote_list_view.h"
#include "support/proftpd_peer.h"
#include "support/test_certificates.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/xrc/xmlres.h>

#include <memory>
#include <set>
#include <string>

namespace ks::test {

class MainFrameFixture : public ::testing::Test
{
protected:
    explicit MainFrameFixture(ProftpdPeer::Options ftpOptions = {})
        : ftp_(std::move(ftpOptions))
    {
        ks::test::StartHostGui([](ks::test::PrivateEnvironment& env) { env.Trust(ks::test::SharedCertificates()); });
        static bool loaded = false;
        if (!loaded) {
            wxInitAllImageHandlers();
            wxXmlResource::Get()->InitAllHandlers();
            // The client's own toolbar handler, ahead of the stock one.
            wxXmlResource::Get()->InsertHandler(new wxToolBarXmlHandlerEx);
            CLocalPath resources;
            resources.SetPath(wxString::FromUTF8(ks::test::SourceDir() + "/resources/"));
            for (const wxString& file : XrcFilesToLoad(resources)) {
                wxXmlResource::Get()->Load(file);
            }
            CThemeProvider::SetResourceDirSource([resources] { return resources; });
            loaded = true;
        }
        COptions::Destroy();
        COptions* options = COptions::Create(CLocalPath());
        options->SetIntOption(OPTION_RECONNECTCOUNT, 0);
        // Command and response lines are shown, not held back.
        options->SetIntOption(OPTION_LOGGING_SHOW_DETAILED_LOGS, 1);
        const wxString dir = options->GetStringOption(OPTION_DEFAULT_SETTINGSDIR);
        // No defaults directory (no predefined sites).
        previous_ = std::make_unique<SettingsLocations>(SetSettingsLocations(
            {[dir](const wxString& kind) { return dir + kind + wxS(".xml"); }, [] { return CLocalPath(); }}));
        CFilterManager::SetStoreFiles(dir + wxS("filters.xml"),
                                      wxString::FromUTF8(ks::test::SourceDir() + "/resources/defaultfilters.xml"));

        ftp_.Start();
        ks::test::WriteFile(ftp_.HomeDir() + "/readme.txt", "hello\n");
        ks::test::WriteFile(ftp_.HomeDir() + "/\xe6\x96\x87\xe4\xbb\xb6.dat", "data\n");
    }

    ~MainFrameFixture() override
    {
        delete frame_;
        COptions::Destroy();
        SetSettingsLocations(std::move(*previous_));
    }

    std::string Account() const
    {
        return " 127.0.0.1~" + std::to_string(ftp_.Port()) + "~" + ftp_.User() + "~" + ftp_.Password();
    }

    CServer Server() const
    {
        CServer server;
        server.SetHost(wxS("127.0.0.1"), static_cast<unsigned int>(ftp_.Port()));
        server.SetLogonType(NORMAL);
        server.SetUser(wxString::FromUTF8(ftp_.User()), wxString::FromUTF8(ftp_.Password()));
        return server;
    }

    // The frame as start-up makes it; runs until its first tab has listed.
    void StartFrame()
    {
        frame_ = new CMainFrame(wxString::FromUTF8(Account()));
        frame_->Show();
        ASSERT_TRUE(ks::test::RunUntil([this] { return Listed(*Current()); })) << LogText();
    }

    // Runs what is pending and draws the frame, for a screenshot.
    void Settle()
    {
        ks::test::RunUntil([] { return !wxEventLoopBase::GetActive()->Pending(); }, std::chrono::seconds(5));
        frame_->Refresh();
        frame_->Update();
    }

    static CState* Current() { return CContextManager::Get()->GetCurrentContext(); }

    static bool Listed(const CState& state)
    {
        return state.IsRemoteConnected() && state.IsRemoteIdle() && state.GetRemoteDir() != nullptr;
    }

    std::string LogText() const
    {
        return frame_ ? frame_->GetStatusView()->GetTextCtrl()->GetValue().utf8_string() : std::string();
    }

    CContextControl& Tabs() { return *frame_->GetContextControl(); }

    std::set<std::string> RemoteNames()
    {
        std::set<std::string> names;
        CRemoteListView* list = Tabs().GetCurrentControls()->remoteList;
        for (long row = 0; row < list->GetItemCount(); ++row) {
            names.insert(list->GetItemText(row).utf8_string());
        }
        return names;
    }

    // Screen coordinates of a point in the notebook's tab bar.
    wxPoint TabBarPoint(int x)
    {
        wxAuiNotebookEx* notebook = Tabs().GetNotebook();
        return notebook->ClientToScreen(wxPoint(x, notebook->GetTabCtrlHeight() / 2));
    }

    void ClickScreen(const wxPoint& at, const std::string& button)
    {
        ks::test::AsUser([&] { GuiSession::Get().Display().ClickAt(at.x, at.y, button); });
    }

    ProftpdPeer ftp_;
    CMainFrame* frame_{};
    std::unique_ptr<SettingsLocations> previous_;
};

}  // namespace ks::test
