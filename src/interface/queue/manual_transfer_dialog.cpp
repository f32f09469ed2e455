/*
 * Runs a dialog, loaded from the ID_MANUALTRANSFER resource, that queues one file transfer between
 * a local file and a remote path. The server can be the tab's current server, a Site Manager site,
 * or one typed in. Prepare fills the choices and defaults and binds the handlers, which keep the
 * server fields, the credential fields and the auto-type hint in step. m_pChosenServer holds the
 * server in use. OnOkButton first turns custom fields into a server, then checks the inputs and
 * passes the transfer to the queue view.
 */
#include "interface/queue/manual_transfer_dialog.h"

#include "engine/local/local_file_system.h"
#include "engine/local/local_path.h"
#include "engine/server_path.h"
#include "interface/app/file_chooser.h"
#include "interface/app/message_box.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/app/xrc_helper.h"
#include "interface/queue/auto_ascii.h"
#include "interface/queue/queue_view.h"
#include "interface/sites/site_manager.h"
#include "interface/sites/site_manager_item_data_site.h"
#include "interface/tab/state.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// The protocols offered, in this order.
const ServerProtocol kProtocols[] = {FTP, SFTP, FTPS, FTPES, INSECURE_FTP};

// dynamic_cast yields null when the window is missing or of another type, so every caller checks
// for null.
template <typename Control>
Control* Find(const wxWindow& dialog, const char* name)
{
    return dynamic_cast<Control*>(dialog.FindWindow(XRCID(name)));
}

// Returns an empty string when no such text control exists.
wxString Text(const wxWindow& dialog, const char* name)
{
    auto* text = Find<wxTextCtrl>(dialog, name);
    return text ? text->GetValue() : wxString();
}

// Returns false when the radio button is missing.
bool Selected(const wxWindow& dialog, const char* name)
{
    auto* radio = Find<wxRadioButton>(dialog, name);
    return radio && radio->GetValue();
}

wxString ChoiceText(const wxWindow& dialog, const char* name)
{
    auto* choice = Find<wxChoice>(dialog, name);
    return choice ? choice->GetStringSelection() : wxString();
}

void FocusOn(const wxWindow& dialog, const char* name)
{
    if (wxWindow* control = dialog.FindWindow(XRCID(name))) {
        control->SetFocus();
    }
}

// Types other than the four listed, anonymous included, show as the anonymous name.
wxString LogonTypeName(LogonType type)
{
    switch (type) {
    case NORMAL:
    case ASK:
    case INTERACTIVE:
    case ACCOUNT:
        return CServer::GetNameFromLogonType(type);
    default:
        return CServer::GetNameFromLogonType(ANONYMOUS);
    }
}

bool IsDirectory(const wxString& path)
{
    // Either test is enough to count the path as a directory.
    return CLocalFileSystem::GetFileType(path) == CLocalFileSystem::dir || wxDirExists(path);
}

bool IsRegularFile(const wxString& path)
{
    switch (CLocalFileSystem::GetFileType(path)) {
    case CLocalFileSystem::file:
        return true;
    // A link counts as a regular file when wxFileExists reports a file at the path.
    case CLocalFileSystem::link:
        return wxFileExists(path);
    default:
        return false;
    }
}

}  // namespace

CManualTransfer::CManualTransfer(CQueueView* queueView) : m_pQueueView(queueView) {}

CManualTransfer::~CManualTransfer() = default;

void CManualTransfer::Run(wxWindow* parent, CState* state)
{
    // The dialog is shown only when loading and setup succeeded.
    if (!Prepare(parent, state)) {
        return;
    }
    ShowModal();
}

bool CManualTransfer::Prepare(wxWindow* parent, CState* state)
{
    if (!Load(parent, wxS("ID_MANUALTRANSFER"))) {
        return false;
    }
    m_pTabState = state;

    // Later code selects protocols by these names, so an unlisted protocol cannot be selected.
    if (auto* protocols = Find<wxChoice>(*this, "ID_PROTOCOL")) {
        for (ServerProtocol protocol : kProtocols) {
            protocols->Append(CServer::GetProtocolName(protocol));
        }
    }
    if (auto* logonTypes = Find<wxChoice>(*this, "ID_LOGONTYPE")) {
        // Every logon type from ANONYMOUS up to, but not including, LOGONTYPE_MAX is offered.
        for (int type = ANONYMOUS; type < LOGONTYPE_MAX; ++type) {
            logonTypes->Append(CServer::GetNameFromLogonType(static_cast<LogonType>(type)));
        }
    }

    // The tab's server is copied; without one, the "current" choice is disabled and custom is
    // selected.
    const CServer* tabServer = state ? state->GetServer() : nullptr;
    if (tabServer) {
        m_pChosenServer = std::make_unique<CServer>(*tabServer);
        xrc_call<wxRadioButton>(*this, "ID_SERVER_CURRENT", &wxRadioButton::SetValue, true);
    }
    else {
        xrc_call<wxRadioButton>(*this, "ID_SERVER_CUSTOM", &wxRadioButton::SetValue, true);
        xrc_call<wxWindow>(*this, "ID_SERVER_CURRENT", &wxWindow::Enable, false);
    }
    // The fields must be filled before EnableServerFields, because credential enabling reads the
    // selected logon type.
    ShowServerFields();

    if (state) {
        wxString localDir = state->GetLocalDir().GetPath();
        // ChangeValue raises no text event, and the handlers are bound only below, so the hint is
        // computed directly afterwards.
        xrc_call<wxTextCtrl>(*this, "ID_LOCALFILE", &wxTextCtrl::ChangeValue, localDir);
        xrc_call<wxTextCtrl>(*this, "ID_REMOTEPATH", &wxTextCtrl::ChangeValue, state->GetRemotePath().GetPath());
    }

    EnableServerFields();
    ShowAutoTypeHint();
    xrc_call<wxWindow>(*this, "ID_SERVER_SITE_SELECT", &wxWindow::Enable, Selected(*this, "ID_SERVER_SITE"));

    COptions* options = COptions::Get();
    // An option value of 1 selects ASCII, 2 selects binary, and anything else, or no options
    // object, selects auto.
    switch (options ? options->GetIntOption(OPTION_ASCIIBINARY) : 0) {
    case 1:
        xrc_call<wxRadioButton>(*this, "ID_TYPE_ASCII", &wxRadioButton::SetValue, true);
        break;
    case 2:
        xrc_call<wxRadioButton>(*this, "ID_TYPE_BINARY", &wxRadioButton::SetValue, true);
        break;
    default:
        xrc_call<wxRadioButton>(*this, "ID_TYPE_AUTO", &wxRadioButton::SetValue, true);
        break;
    }

    Bind(wxEVT_TEXT, &CManualTransfer::OnLocalFileText, this, XRCID("ID_LOCALFILE"));
    Bind(wxEVT_TEXT, &CManualTransfer::OnRemoteFileText, this, XRCID("ID_REMOTEFILE"));
    Bind(wxEVT_BUTTON, &CManualTransfer::OnBrowseLocal, this, XRCID("ID_BROWSE"));
    Bind(wxEVT_RADIOBUTTON, &CManualTransfer::OnDirectionRadio, this, XRCID("ID_DOWNLOAD"));
    Bind(wxEVT_RADIOBUTTON, &CManualTransfer::OnDirectionRadio, this, XRCID("ID_UPLOAD"));
    Bind(wxEVT_RADIOBUTTON, &CManualTransfer::OnServerChoiceRadio, this, XRCID("ID_SERVER_CURRENT"));
    Bind(wxEVT_RADIOBUTTON, &CManualTransfer::OnServerChoiceRadio, this, XRCID("ID_SERVER_SITE"));
    Bind(wxEVT_RADIOBUTTON, &CManualTransfer::OnServerChoiceRadio, this, XRCID("ID_SERVER_CUSTOM"));
    Bind(wxEVT_BUTTON, &CManualTransfer::OnOkButton, this, wxID_OK);
    Bind(wxEVT_BUTTON, &CManualTransfer::OnSiteButton, this, XRCID("ID_SERVER_SITE_SELECT"));
    // Bound without an ID, so every item of the site popup menu reaches OnSiteMenuItem.
    Bind(wxEVT_MENU, &CManualTransfer::OnSiteMenuItem, this);
    Bind(wxEVT_CHOICE, &CManualTransfer::OnLogonTypeChoice, this, XRCID("ID_LOGONTYPE"));

    // Sized after the choices are filled so that the layout fits them.
    if (GetSizer()) {
        GetSizer()->Fit(this);
        GetSizer()->SetSizeHints(this);
    }
    return true;
}

void CManualTransfer::ShowServerFields()
{
    if (m_pChosenServer) {
        const CServer& server = *m_pChosenServer;
        xrc_call<wxTextCtrl>(*this, "ID_HOST", &wxTextCtrl::ChangeValue, server.FormatHost(true));
        const unsigned int port = server.GetPort();
        // A port equal to the protocol's default shows as an empty field, any other port as its
        // number.
        xrc_call<wxTextCtrl>(*this, "ID_PORT", &wxTextCtrl::ChangeValue,
                             port == CServer::GetDefaultPort(server.GetProtocol()) ? wxString()
                                                                                  : wxString::Format("%u", port));
        auto* protocols = Find<wxChoice>(*this, "ID_PROTOCOL");
        // A protocol not among the offered names falls back to FTP.
        if (protocols && !protocols->SetStringSelection(CServer::GetProtocolName(server.GetProtocol()))) {
            protocols->SetStringSelection(CServer::GetProtocolName(FTP));
        }
        xrc_call<wxChoice>(*this, "ID_LOGONTYPE", &wxChoice::SetStringSelection, LogonTypeName(server.GetLogonType()));
        xrc_call<wxTextCtrl>(*this, "ID_USER", &wxTextCtrl::ChangeValue, server.GetUser());
        xrc_call<wxTextCtrl>(*this, "ID_ACCOUNT", &wxTextCtrl::ChangeValue, server.GetAccount());
        xrc_call<wxTextCtrl>(*this, "ID_PASS", &wxTextCtrl::ChangeValue, server.GetPass());
    }
    else {
        // With no server, the fields are cleared, credentials are disabled and anonymous is
        // selected; EnableServerFields then applies the radio choice.
        xrc_call<wxTextCtrl>(*this, "ID_HOST", &wxTextCtrl::ChangeValue, wxString());
        xrc_call<wxTextCtrl>(*this, "ID_PORT", &wxTextCtrl::ChangeValue, wxString());
        xrc_call<wxChoice>(*this, "ID_PROTOCOL", &wxChoice::SetStringSelection, CServer::GetProtocolName(FTP));
        for (const char* name : {"ID_USER", "ID_PASS", "ID_ACCOUNT"}) {
            xrc_call<wxWindow>(*this, name, &wxWindow::Enable, false);
            xrc_call<wxTextCtrl>(*this, name, &wxTextCtrl::ChangeValue, wxString());
        }
        xrc_call<wxChoice>(*this, "ID_LOGONTYPE", &wxChoice::SetStringSelection,
                           CServer::GetNameFromLogonType(ANONYMOUS));
    }
}

void CManualTransfer::EnableServerFields()
{
    // Only the custom choice leaves the fields editable; a current or site server is shown
    // read-only.
    const bool custom = Selected(*this, "ID_SERVER_CUSTOM");
    for (const char* name : {"ID_HOST", "ID_PORT", "ID_PROTOCOL", "ID_LOGONTYPE"}) {
        xrc_call<wxWindow>(*this, name, &wxWindow::Enable, custom);
    }
    EnableCredentialFields(custom);
}

void CManualTransfer::EnableCredentialFields(bool custom)
{
    // Display names are compared: user is enabled for any type but anonymous, password for normal
    // and account, and account only for account. For example, "ask" enables only the user field.
    const wxString logonType = ChoiceText(*this, "ID_LOGONTYPE");
    const bool normal = logonType == CServer::GetNameFromLogonType(NORMAL);
    const bool account = logonType == CServer::GetNameFromLogonType(ACCOUNT);
    xrc_call<wxWindow>(*this, "ID_USER", &wxWindow::Enable,
                       custom && logonType != CServer::GetNameFromLogonType(ANONYMOUS));
    xrc_call<wxWindow>(*this, "ID_PASS", &wxWindow::Enable, custom && (normal || account));
    xrc_call<wxWindow>(*this, "ID_ACCOUNT", &wxWindow::Enable, custom && account);
}

void CManualTransfer::OnLogonTypeChoice(wxCommandEvent&)
{
    EnableCredentialFields(Selected(*this, "ID_SERVER_CUSTOM"));
}

void CManualTransfer::UpdateLocalIsFile()
{
    // Cached for ShowAutoTypeHint, which uses it for uploads.
    m_localIsFile = IsRegularFile(Text(*this, "ID_LOCALFILE"));
}

void CManualTransfer::OnLocalFileText(wxCommandEvent&)
{
    // For a download the local file is a target and need not exist, so it is not checked.
    if (Selected(*this, "ID_DOWNLOAD")) {
        return;
    }
    UpdateLocalIsFile();
    ShowAutoTypeHint();
}

void CManualTransfer::OnRemoteFileText(wxCommandEvent&)
{
    ShowAutoTypeHint();
}

void CManualTransfer::OnDirectionRadio(wxCommandEvent&)
{
    // For a download the hint depends only on the remote name.
    if (Selected(*this, "ID_DOWNLOAD")) {
        ShowAutoTypeHint();
        return;
    }
    UpdateLocalIsFile();
    ShowAutoTypeHint();
}

void CManualTransfer::ShowAutoTypeHint()
{
    const bool download = Selected(*this, "ID_DOWNLOAD");
    const wxString name = download ? Text(*this, "ID_REMOTEFILE") : Text(*this, "ID_LOCALFILE");
    bool showAscii = false;
    bool showBinary = false;
    // A download gets a hint for any non-empty remote name, an upload only for an existing regular
    // local file; with no server, the type is judged as UNIX.
    if (download ? !name.empty() : m_localIsFile) {
        const ServerType type = m_pChosenServer ? m_pChosenServer->GetType() : UNIX;
        const bool ascii = IsAsciiLocalFile(name, type);
        showAscii = ascii;
        showBinary = !ascii;
    }
    xrc_call<wxWindow>(*this, "ID_TYPE_AUTO_ASCII", &wxWindow::Show, showAscii);
    xrc_call<wxWindow>(*this, "ID_TYPE_AUTO_BINARY", &wxWindow::Show, showBinary);
    // Showing or hiding the hint labels changes sizes, so the layout is redone.
    Layout();
}

void CManualTransfer::OnBrowseLocal(wxCommandEvent&)
{
    const bool download = Selected(*this, "ID_DOWNLOAD");
    // "*" and not "*.*": the toolkit takes the pattern literally, and "*.*"
    // would hide files without a dot in their names.
    const wxString path = ChooseFile(
        this, {download ? _("Select target filename") : _("Select file to upload"), wxString(), wxS("*"),
               download ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST)});
    if (path.empty()) {
        return;
    }
    // SetValue raises the text event, so that the local file is judged.
    xrc_call<wxTextCtrl>(*this, "ID_LOCALFILE", &wxTextCtrl::SetValue, path);
}

void CManualTransfer::OnServerChoiceRadio(wxCommandEvent&)
{
    // Current copies the tab's server (null if the tab has none), site copies the last picked
    // site, and custom keeps m_pChosenServer so its values show until edited.
    if (Selected(*this, "ID_SERVER_CURRENT")) {
        const CServer* tabServer = m_pTabState ? m_pTabState->GetServer() : nullptr;
        m_pChosenServer = tabServer ? std::make_unique<CServer>(*tabServer) : nullptr;
    }
    else if (Selected(*this, "ID_SERVER_SITE")) {
        m_pChosenServer = m_pSiteServer ? std::make_unique<CServer>(*m_pSiteServer) : nullptr;
    }
    xrc_call<wxWindow>(*this, "ID_SERVER_SITE_SELECT", &wxWindow::Enable, Selected(*this, "ID_SERVER_SITE"));
    ShowServerFields();
    EnableServerFields();
}

void CManualTransfer::OnSiteButton(wxCommandEvent&)
{
    std::unique_ptr<wxMenu> menu(CSiteManager::GetSitesMenu());
    if (menu) {
        PopupMenu(menu.get());
    }
}

void CManualTransfer::OnSiteMenuItem(wxCommandEvent& event)
{
    // The menu item's ID is looked up as a site ID; an unknown ID is ignored.
    std::unique_ptr<CSiteManagerItemData_Site> site = CSiteManager::GetSiteById(event.GetId());
    if (!site) {
        return;
    }
    m_pChosenServer = std::make_unique<CServer>(site->server);
    // A separate copy lets the site radio restore this server after another choice has replaced
    // m_pChosenServer.
    m_pSiteServer = std::make_unique<CServer>(site->server);
    xrc_call<wxStaticText>(*this, "ID_SERVER_SITE_SERVER", &wxStaticText::SetLabel, site->server.GetName());
    ShowServerFields();
    EnableServerFields();
}

// Checks run in order; the first failure focuses the control at fault, shows a message and returns
// false.
bool CManualTransfer::CheckCustomServer()
{
    if (Text(*this, "ID_HOST").empty()) {
        FocusOn(*this, "ID_HOST");
        wxMessageBoxEx(_("You have to enter a hostname."), _("Message"), wxOK, this);
        return false;
    }

    const ServerProtocol protocol = CServer::GetProtocolFromName(ChoiceText(*this, "ID_PROTOCOL"));
    LogonType logonType = CServer::GetLogonTypeFromName(ChoiceText(*this, "ID_LOGONTYPE"));
    // SFTP with the account logon type is refused.
    if (protocol == SFTP && logonType == ACCOUNT) {
        FocusOn(*this, "ID_LOGONTYPE");
        wxMessageBoxEx(_("'Account' logontype not supported by selected protocol"), _("Message"), wxOK, this);
        return false;
    }

    COptions* options = COptions::Get();
    // In kiosk mode normal and account logons become "ask" and the password is cleared; the user
    // is told, and the check goes on rather than failing.
    if (options && options->GetIntOption(OPTION_DEFAULT_KIOSKMODE) != 0 &&
        (logonType == NORMAL || logonType == ACCOUNT)) {
        FocusOn(*this, "ID_LOGONTYPE");
        wxString text;
        if (options->OptionFromDefaultsFile(OPTION_DEFAULT_KIOSKMODE)) {
            text = _("Saving of password has been disabled by your system administrator.");
        }
        else {
            text = _("Saving of passwords has been disabled by you.");
        }
        text += wxS("\n");
        text += _("'Normal' and 'Account' logontypes are not available, using 'Ask for password' instead.");
        logonType = ASK;
        xrc_call<wxChoice>(*this, "ID_LOGONTYPE", &wxChoice::SetStringSelection, CServer::GetNameFromLogonType(ASK));
        xrc_call<wxTextCtrl>(*this, "ID_PASS", &wxTextCtrl::ChangeValue, wxString());
        EnableCredentialFields(true);
        wxMessageBoxEx(text, _("Cannot remember password"), wxICON_INFORMATION, this);
    }

    // This server is built only to parse the host and port; ParseUrl fills error when it fails.
    CServer server;
    server.SetLogonType(logonType);
    if (protocol != UNKNOWN) {
        server.SetProtocol(protocol);
    }
    wxString error;
    CServerPath path;
    if (!server.ParseUrl(Text(*this, "ID_HOST"), Text(*this, "ID_PORT"), wxString(), wxString(), error, path)) {
        FocusOn(*this, "ID_HOST");
        wxMessageBoxEx(error, _("Message"), wxOK, this);
        return false;
    }
    // The parsed values are written back, so TakeCustomServer reads a numeric port; for example,
    // an empty port field receives the port ParseUrl chose.
    xrc_call<wxTextCtrl>(*this, "ID_HOST", &wxTextCtrl::ChangeValue, server.FormatHost(true));
    xrc_call<wxTextCtrl>(*this, "ID_PORT", &wxTextCtrl::ChangeValue, wxString::Format("%u", server.GetPort()));
    auto* protocols = Find<wxChoice>(*this, "ID_PROTOCOL");
    if (protocols && !protocols->SetStringSelection(CServer::GetProtocolName(server.GetProtocol()))) {
        protocols->SetStringSelection(CServer::GetProtocolName(FTP));
    }

    const wxString user = Text(*this, "ID_USER");
    if ((logonType == NORMAL || logonType == ACCOUNT) && user.empty()) {
        FocusOn(*this, "ID_USER");
        wxMessageBoxEx(_("You have to specify a user name"), _("Message"), wxOK, this);
        return false;
    }
    // A user name of only spaces, such as "   ", is refused.
    if (!user.empty() && user.find_first_not_of(' ') == wxString::npos) {
        FocusOn(*this, "ID_USER");
        wxMessageBoxEx(_("Username cannot be a series of spaces"), _("Message"), wxOK, this);
        return false;
    }
    if (logonType == ACCOUNT && Text(*this, "ID_ACCOUNT").empty()) {
        FocusOn(*this, "ID_ACCOUNT");
        wxMessageBoxEx(_("You have to enter an account name"), _("Message"), wxOK, this);
        return false;
    }
    return true;
}

bool CManualTransfer::TakeCustomServer()
{
    // For the current or site choice, m_pChosenServer is kept as it is.
    if (!Selected(*this, "ID_SERVER_CUSTOM")) {
        return true;
    }
    if (!CheckCustomServer()) {
        return false;
    }

    unsigned long port = 0;
    // A port that does not parse leaves the dialog open without a message.
    if (!Text(*this, "ID_PORT").ToULong(&port)) {
        return false;
    }
    wxString host = Text(*this, "ID_HOST");
    // A bracketed host loses its first and last characters, so "[::1]" becomes "::1".
    if (host.StartsWith(wxS("["))) {
        host = host.Mid(1, host.size() - 2);
    }

    auto server = std::make_unique<CServer>();
    server->SetHost(host, static_cast<unsigned int>(port));
    const ServerProtocol protocol = CServer::GetProtocolFromName(ChoiceText(*this, "ID_PROTOCOL"));
    // An unknown protocol name falls back to FTP.
    server->SetProtocol(protocol != UNKNOWN ? protocol : FTP);
    server->SetLogonType(CServer::GetLogonTypeFromName(ChoiceText(*this, "ID_LOGONTYPE")));
    server->SetUser(Text(*this, "ID_USER"), Text(*this, "ID_PASS"));
    server->SetAccount(Text(*this, "ID_ACCOUNT"));
    m_pChosenServer = std::move(server);
    return true;
}

void CManualTransfer::OnOkButton(wxCommandEvent&)
{
    // Invalid custom fields keep the dialog open.
    if (!TakeCustomServer()) {
        return;
    }

    const bool download = Selected(*this, "ID_DOWNLOAD");
    auto* startBox = Find<wxCheckBox>(*this, "ID_START");
    const bool start = startBox && startBox->GetValue();

    // Each refusal shows a message and leaves the dialog open for correction.
    auto refuse = [this](const wxString& message) {
        wxMessageBoxEx(message, _("Manual transfer"), wxICON_EXCLAMATION, this);
    };

    if (!m_pChosenServer) {
        refuse(_("You need to specify a server."));
        return;
    }
    const wxString localFile = Text(*this, "ID_LOCALFILE");
    if (localFile.empty()) {
        refuse(_("You need to specify a local file."));
        return;
    }
    // A directory is refused in both directions.
    if (IsDirectory(localFile)) {
        refuse(_("Local file is a directory instead of a regular file."));
        return;
    }
    // Only an upload that starts at once must have an existing local file; a queued upload accepts
    // a missing one.
    if (!download && start && !IsRegularFile(localFile)) {
        refuse(_("Local file does not exist."));
        return;
    }
    const wxString remoteFile = Text(*this, "ID_REMOTEFILE");
    if (remoteFile.empty()) {
        refuse(_("You need to specify a remote file."));
        return;
    }
    const wxString remotePathText = Text(*this, "ID_REMOTEPATH");
    if (remotePathText.empty()) {
        refuse(_("You need to specify a remote path."));
        return;
    }
    // The path is parsed for the server's type; an empty result means parsing failed.
    const CServerPath remotePath(remotePathText, m_pChosenServer->GetType());
    if (remotePath.empty()) {
        refuse(_("Remote path could not be parsed."));
        return;
    }
    wxString localName;
    CLocalPath localDir;
    // SetPath puts the file name into localName; an empty name is refused.
    localDir.SetPath(localFile, &localName);
    if (localName.empty()) {
        refuse(_("Local file is not a valid filename."));
        return;
    }

    // Auto maps to by_name.
    QueueTransferType type = QueueTransferType::by_name;
    if (Selected(*this, "ID_TYPE_ASCII")) {
        type = QueueTransferType::ascii;
    }
    else if (Selected(*this, "ID_TYPE_BINARY")) {
        type = QueueTransferType::binary;
    }

    // For example, uploading local "a.txt" to remote "b.txt" gives source "a.txt" and target
    // "b.txt"; when the names match, the target stays empty.
    const wxString source = download ? remoteFile : localName;
    wxString target;
    if (remoteFile != localName) {
        target = download ? localName : remoteFile;
    }
    m_pQueueView->QueueFile(!start, download, source, target, localDir, remotePath, *m_pChosenServer, -1,
                            CEditHandler::none, QueuePriority_normal, type);
    m_pQueueView->FinishQueueing(start);

    // OK closes the dialog whether or not it was shown modally.
    if (IsModal()) {
        EndModal(wxID_OK);
    }
    else {
        SetReturnCode(wxID_OK);
        Hide();
    }
}
