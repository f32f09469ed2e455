/*
 * Turns the quick-connect panel's four text fields into a server record and asks the main frame to
 * connect to it. A connect can start from the connect button, from Enter in a field, or from the
 * drop-down menu's bypass-proxy entry. After a successful parse the fields are rewritten in
 * normalised form, and a successful connection is added to the recent-servers file. The drop-down
 * fills m_recentServers only while its menu is up, and OnMenu maps each recent entry's id back to
 * that list by its offset from kRecentServer.
 */
#include "interface/sites/quickconnect_bar.h"

#include "engine/server_path.h"
#include "interface/app/login_manager.h"
#include "interface/app/message_box.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/frame/main_frame.h"
#include "interface/sites/ask_save_password_dialog.h"
#include "interface/sites/recent_servers_file.h"
#include "interface/tab/context_manager.h"
#include "interface/tab/state.h"

#include <wx/log.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <iterator>

namespace {

// The current tab, when it has an engine to connect with; otherwise the
// user is told and null returned.
CState* ConnectableTab()
{
    // Both a tab and its engine are needed, and a tab without an engine gets the same message as
    // no tab at all.
    CState* state = CContextManager::Get()->GetCurrentContext();
    if (!state || !state->GetEngine()) {
        wxMessageBoxEx(_("FTP Engine not initialized, can't connect"), _("Kestrelon Error"), wxICON_EXCLAMATION);
        return nullptr;
    }
    return state;
}

// The host as the field shows it after a connect: the host alone, with the
// URL prefix wherever the port by itself would suggest another protocol.
wxString NormalisedHost(const CServer& server)
{
    wxString host = server.FormatHost(true);
    const ServerProtocol protocol = server.GetProtocol();
    if (protocol == FTP || protocol == UNKNOWN) {
        const ServerProtocol byPort = CServer::GetProtocolFromPort(server.GetPort());
        if (byPort != FTP && byPort != UNKNOWN) {
            host = wxS("ftp://") + host;
        }
    }
    else {
        // Every other protocol shows its prefix, so the host field alone parses back to the same
        // protocol.
        const wxString prefix = CServer::GetPrefixFromProtocol(protocol);
        if (!prefix.empty()) {
            host = prefix + wxS("://") + host;
        }
    }
    return host;
}

}  // namespace

bool CQuickconnectBar::Create(CMainFrame* parent)
{
    m_pMainFrame = parent;
    // LoadPanel fills this object as the panel, so the XRCCTRL lookups below only find anything
    // afterwards.
    if (!wxXmlResource::Get()->LoadPanel(this, parent, wxS("ID_QUICKCONNECTBAR"))) {
        wxLogError(_("Cannot load Quickconnect bar from resource file"));
        return false;
    }
    m_pHost = XRCCTRL(*this, "ID_QUICKCONNECT_HOST", wxTextCtrl);
    m_pUser = XRCCTRL(*this, "ID_QUICKCONNECT_USER", wxTextCtrl);
    m_pPass = XRCCTRL(*this, "ID_QUICKCONNECT_PASS", wxTextCtrl);
    m_pPort = XRCCTRL(*this, "ID_QUICKCONNECT_PORT", wxTextCtrl);
    // The other methods use these four pointers without checks, so the bar must not be used after
    // Create returns false.
    if (!m_pHost || !m_pUser || !m_pPass || !m_pPort) {
        wxLogError(_("Cannot load Quickconnect bar from resource file"));
        return false;
    }

    Bind(wxEVT_BUTTON, &CQuickconnectBar::OnConnect, this, XRCID("ID_QUICKCONNECT_OK"));
    Bind(wxEVT_BUTTON, &CQuickconnectBar::OnDropdown, this, XRCID("ID_QUICKCONNECT_DROPDOWN"));
    // Enter in any field connects just like the button, and the unfiltered menu binding sends
    // every popup entry to OnMenu, which sorts by id.
    Bind(wxEVT_TEXT_ENTER, &CQuickconnectBar::OnConnect, this);
    Bind(wxEVT_MENU, &CQuickconnectBar::OnMenu, this);
    return true;
}

void CQuickconnectBar::ClearFields()
{
    // ChangeValue, unlike SetValue, sends no text-change event.
    m_pHost->ChangeValue(wxString());
    m_pPort->ChangeValue(wxString());
    m_pUser->ChangeValue(wxString());
    m_pPass->ChangeValue(wxString());
}

void CQuickconnectBar::OnConnect(wxCommandEvent&)
{
    Connect(false);
}

void CQuickconnectBar::Connect(bool bypassProxy)
{
    // The tab is checked before parsing, so with no engine the fields stay exactly as typed.
    CState* state = ConnectableTab();
    if (!state) {
        return;
    }

    CServer server;
    CServerPath path;
    wxString error;
    // All four fields go in together, and a directory parsed from the address lands in `path`,
    // which is passed on to ConnectToServer.
    if (!server.ParseUrl(m_pHost->GetValue(), m_pPort->GetValue(), m_pUser->GetValue(), m_pPass->GetValue(), error,
                         path)) {
        wxMessageBoxEx(_("Could not parse server address:") + wxS("\n") + error, _("Syntax error"),
                       wxICON_EXCLAMATION);
        return;
    }

    // The rewrite happens before the protocol check and the password dialog, so even a refused
    // connect leaves the normalised form in the fields.
    m_pHost->ChangeValue(NormalisedHost(server));
    // A port equal to the protocol's default leaves the port field empty; any other port is
    // written as decimal digits.
    if (server.GetPort() != CServer::GetDefaultPort(server.GetProtocol())) {
        m_pPort->ChangeValue(wxString::Format(wxS("%u"), server.GetPort()));
    }
    else {
        m_pPort->ChangeValue(wxString());
    }
    m_pUser->ChangeValue(server.GetUser());
    // An anonymous logon shows no password.
    m_pPass->ChangeValue(server.GetLogonType() == ANONYMOUS ? wxString() : server.GetPass());

    // HTTP and HTTPS addresses parse successfully but are refused here.
    if (server.GetProtocol() == HTTP || server.GetProtocol() == HTTPS) {
        wxMessageBoxEx(_("Invalid protocol specified. Valid protocols are:\nftp:// for normal FTP with optional "
                         "encryption,\nsftp:// for SSH file transfer protocol,\nftps:// for FTP over TLS (implicit) "
                         "and\nftpes:// for FTP over TLS (explicit)."),
                       _("Syntax error"), wxICON_EXCLAMATION);
        return;
    }

    if (bypassProxy) {
        server.SetBypassProxy(true);
    }
    // For any logon other than anonymous, the save-password dialog runs first, and a false return
    // cancels the connect.
    if (server.GetLogonType() != ANONYMOUS && !CAskSavePasswordDialog::Run(this)) {
        return;
    }
    // Only a connect that ConnectToServer reports as successful is recorded.
    if (m_pMainFrame->ConnectToServer(server, path)) {
        RecentServersFile::Add(server);
    }
}

void CQuickconnectBar::OnDropdown(wxCommandEvent&)
{
    wxMenu menu;
    // The bypass entry appears only when an FTP proxy type is set, that is, when the option is
    // non-zero.
    if (COptions::Get()->GetIntOption(OPTION_FTP_PROXY_TYPE) != 0) {
        menu.Append(kBypassProxy, _("Connect bypassing proxy settings"));
    }
    menu.Append(kClearFields, _("Clear quickconnect bar"));
    menu.Append(kClearHistory, _("Clear history"));

    // Load takes the file's lock itself.
    m_recentServers = RecentServersFile::Load();
    if (!m_recentServers.empty()) {
        menu.AppendSeparator();
        // Ids follow list order: the third recent server gets kRecentServer + 2 = 12.
        int id = kRecentServer;
        for (const CServer& server : m_recentServers) {
            wxString label = server.FormatServer();
            // A single '&' marks a mnemonic in a menu label, so it is doubled to show literally.
            label.Replace(wxS("&"), wxS("&&"));
            menu.Append(id++, label);
        }
    }
    else {
        // With no history there is nothing to clear.
        menu.Enable(kClearHistory, false);
    }

    // At the pointer, which is over the drop-down button; the bar gets the
    // menu's events.
    PopupMenu(&menu);
    // An entry handled after this clear finds the list empty, and ConnectToRecentServer then does
    // nothing.
    m_recentServers.clear();
}

void CQuickconnectBar::OnMenu(wxCommandEvent& event)
{
    const int id = event.GetId();
    if (id == kBypassProxy) {
        Connect(true);
    }
    else if (id == kClearFields) {
        ClearFields();
    }
    else if (id == kClearHistory) {
        RecentServersFile::Clear();
    }
    else if (id >= kRecentServer) {
        // Id 12 becomes index 2, the third entry.
        ConnectToRecentServer(static_cast<size_t>(id - kRecentServer));
    }
}

void CQuickconnectBar::ConnectToRecentServer(size_t index)
{
    // This bounds check also covers an entry handled once the list is empty.
    if (index >= m_recentServers.size()) {
        return;
    }
    CServer server = *std::next(m_recentServers.begin(), static_cast<std::ptrdiff_t>(index));
    // An entry stored with an ask-for-password logon prompts through the login manager first, and
    // a false return ends here.
    if (server.GetLogonType() == ASK && !CLoginManager::Get().GetPassword(server, false)) {
        return;
    }
    if (!ConnectableTab()) {
        return;
    }
    // Unlike Connect, this passes no directory and adds nothing back to the recent-servers file.
    m_pMainFrame->ConnectToServer(server, CServerPath());
}
