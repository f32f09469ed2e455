#pragma once

// The panel above the main window's views in which the user types a host,
// user name, password and port and connects without a site. What was typed
// is parsed into a server record, written back in its normalised form, and
// the current tab connects to it; each server reached this way goes to the
// recent-servers list, whose entries the drop-down button offers again.
// GUI thread only.

#include "engine/server.h"

#include <wx/panel.h>

#include <list>

class CMainFrame;
class wxTextCtrl;

class CQuickconnectBar final : public wxPanel
{
public:
    CQuickconnectBar() = default;

    // Loads the panel "ID_QUICKCONNECTBAR" into the bar with the main
    // window as parent. False, after an error in the log, when the
    // resource or one of its fields is missing.
    bool Create(CMainFrame* parent);

    // Host, port, user and password emptied.
    void ClearFields();

    // Numbers of the drop-down menu's entries: the recent servers follow
    // from kRecentServer on, newest first.
    enum MenuCommand
    {
        kBypassProxy = 1,
        kClearFields = 2,
        kClearHistory = 3,
        kRecentServer = 10
    };

private:
    void OnConnect(wxCommandEvent& event);
    void OnDropdown(wxCommandEvent& event);
    void OnMenu(wxCommandEvent& event);

    // Parses the fields, shows the normalised form and connects the
    // current tab; `bypassProxy` for the menu's entry 1.
    void Connect(bool bypassProxy);
    void ConnectToRecentServer(size_t index);

    // Filled only while the drop-down menu is open.
    std::list<CServer> m_recentServers;

    wxTextCtrl* m_pHost{};
    wxTextCtrl* m_pUser{};
    wxTextCtrl* m_pPass{};
    wxTextCtrl* m_pPort{};
    CMainFrame* m_pMainFrame{};
};
