// The Site Manager's right-hand side: the selected site's settings on the
// site notebook's pages, a bookmark's directories on the bookmark notebook,
// which controls and buttons are usable, storing the controls back into the
// item data and checking them before they are stored.

#include "interface/sites/site_manager_dialog.h"

#include "interface/app/message_box.h"
#include "interface/app/options.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

namespace {

// Looks up a child window by its XRC name and casts it to T; the cast gives null when the window
// is missing or of another class, and every caller except Checked uses the result without a check,
// so each name passed must exist with the expected class.
template <typename T>
T* Ctrl(const wxWindow* dialog, const char* name)
{
    return dynamic_cast<T*>(dialog->FindWindow(XRCID(name)));
}

wxString TextOf(const wxWindow* dialog, const char* name)
{
    return Ctrl<wxTextCtrl>(dialog, name)->GetValue();
}

// Tries the name as a radio button first and falls back to a checkbox, so one helper reads both
// kinds of two-state control; the name must be one or the other.
bool Checked(const wxWindow* dialog, const char* name)
{
    if (auto* radio = Ctrl<wxRadioButton>(dialog, name)) {
        return radio->GetValue();
    }
    return Ctrl<wxCheckBox>(dialog, name)->GetValue();
}

void EnableControl(const wxWindow* dialog, const char* name, bool enable)
{
    dialog->FindWindow(XRCID(name))->Enable(enable);
}

// Leaves the port field empty when the port equals the protocol's default and prints the number
// otherwise, e.g. 2121 gives "2121"; UpdateServer turns an empty field back into the default port.
wxString PortText(unsigned int port, ServerProtocol protocol)
{
    return port == CServer::GetDefaultPort(protocol) ? wxString() : wxString::Format("%u", port);
}

}  // namespace

// Protocol index 1 means SFTP whatever the encryption choice is; otherwise encryption index 1, 2
// and 3 give FTPES, FTPS and INSECURE_FTP, and any other value, including 0 and the -1 of an empty
// selection, gives FTP. ShowProtocol applies the inverse mapping.
ServerProtocol CSiteManagerDialog::ProtocolFromChoices(int protocolIndex, int encryptionIndex)
{
    if (protocolIndex == 1) {
        return SFTP;
    }
    switch (encryptionIndex) {
    case 1:
        return FTPES;
    case 2:
        return FTPS;
    case 3:
        return INSECURE_FTP;
    default:
        return FTP;
    }
}

ServerProtocol CSiteManagerDialog::ProtocolFromChoices() const
{
    return ProtocolFromChoices(Ctrl<wxChoice>(this, "ID_PROTOCOL")->GetSelection(),
                               Ctrl<wxChoice>(this, "ID_ENCRYPTION")->GetSelection());
}

// For SFTP the encryption selection is left as it was (-1 is the "leave it" marker) and the
// encryption choice and its label are hidden; protocols not named in the switch select encryption
// index 0. The parent's Layout call reflows the page after the show or hide.
void CSiteManagerDialog::ShowProtocol(ServerProtocol protocol)
{
    auto* encryption = Ctrl<wxChoice>(this, "ID_ENCRYPTION");
    int encryptionIndex = 0;
    switch (protocol) {
    case SFTP:
        encryptionIndex = -1;
        break;
    case FTPES:
        encryptionIndex = 1;
        break;
    case FTPS:
        encryptionIndex = 2;
        break;
    case INSECURE_FTP:
        encryptionIndex = 3;
        break;
    default:
        break;
    }
    Ctrl<wxChoice>(this, "ID_PROTOCOL")->SetSelection(protocol == SFTP ? 1 : 0);
    if (encryptionIndex >= 0) {
        encryption->SetSelection(encryptionIndex);
    }
    encryption->Show(protocol != SFTP);
    FindWindow(XRCID("ID_ENCRYPTION_DESC"))->Show(protocol != SFTP);
    encryption->GetParent()->Layout();
}

// Does nothing without a site notebook; the bookmark notebook is optional and always gets the
// opposite visibility. The containing sizer is laid out again so the shown notebook takes the
// freed space.
void CSiteManagerDialog::ShowNotebook(bool site)
{
    if (!m_siteNotebook) {
        return;
    }
    m_siteNotebook->Show(site);
    if (m_bookmarkNotebook) {
        m_bookmarkNotebook->Show(!site);
    }
    if (wxSizer* sizer = m_siteNotebook->GetContainingSizer()) {
        sizer->Layout();
    }
}

// With item data (a site or bookmark) only predefined items lock Rename and Delete; without data
// (a folder, the root, "My Sites" or no selection) the root, m_ownSites and the null item also
// lock them. Copy and Connect need item data, and a new bookmark also needs it not to be
// predefined. For example, selecting m_ownSites disables Rename and Delete but keeps New folder
// and New site enabled.
void CSiteManagerDialog::SetButtonStates(const wxTreeItemId& item, CSiteManagerItemData* data)
{
    const bool predefined = IsPredefinedItem(item);
    const bool fixed = !item || item == m_tree->GetRootItem() || item == m_ownSites;
    EnableControl(this, "ID_RENAME", data ? !predefined : !fixed && !predefined);
    EnableControl(this, "ID_DELETE", data ? !predefined : !fixed && !predefined);
    EnableControl(this, "ID_COPY", data != nullptr);
    EnableControl(this, "ID_NEWFOLDER", !predefined);
    EnableControl(this, "ID_NEWSITE", !predefined);
    EnableControl(this, "ID_NEWBOOKMARK", data && !predefined);
    EnableControl(this, "ID_CONNECT", data != nullptr);
}

// Items without data still show the site notebook, but with default values and disabled as a
// whole, so nothing can be typed into it.
void CSiteManagerDialog::ShowItemProperties()
{
    if (!m_tree) {
        return;
    }
    const wxTreeItemId item = m_tree->GetSelection();
    CSiteManagerItemData* data = GetData(item);
    const bool predefined = IsPredefinedItem(item);
    if (!data) {
        ShowNotebook(true);
        SetButtonStates(item, nullptr);
        ResetSiteControls();
        if (m_siteNotebook) {
            m_siteNotebook->Enable(false);
        }
        return;
    }
    if (data->type == CSiteManagerItemData::SITE) {
        ShowNotebook(true);
        SetButtonStates(item, data);
        if (m_siteNotebook) {
            m_siteNotebook->Enable(true);
        }
        ShowSite(*static_cast<CSiteManagerItemData_Site*>(data), predefined);
    }
    else {
        ShowNotebook(false);
        SetButtonStates(item, data);
        ShowBookmark(*data, predefined);
    }
}

// Writes every site control from the stored server, then enables or disables them. ChangeValue is
// used on text fields so filling them fires no text-change events.
void CSiteManagerDialog::ShowSite(const CSiteManagerItemData_Site& site, bool predefined)
{
    const CServer& server = site.server;
    const bool editable = !predefined;

    Ctrl<wxTextCtrl>(this, "ID_HOST")->ChangeValue(server.FormatHost(true));
    Ctrl<wxTextCtrl>(this, "ID_PORT")->ChangeValue(PortText(server.GetPort(), server.GetProtocol()));
    ShowProtocol(server.GetProtocol());
    Ctrl<wxCheckBox>(this, "ID_BYPASSPROXY")->SetValue(server.GetBypassProxy());
    Ctrl<wxChoice>(this, "ID_LOGONTYPE")->SetStringSelection(CServer::GetNameFromLogonType(server.GetLogonType()));
    Ctrl<wxTextCtrl>(this, "ID_USER")->ChangeValue(server.GetUser());
    Ctrl<wxTextCtrl>(this, "ID_PASS")->ChangeValue(server.GetPass());
    Ctrl<wxTextCtrl>(this, "ID_ACCOUNT")->ChangeValue(server.GetAccount());
    Ctrl<wxTextCtrl>(this, "ID_COMMENTS")->ChangeValue(site.comments);
    Ctrl<wxChoice>(this, "ID_SERVERTYPE")->SetSelection(server.GetType());
    Ctrl<wxTextCtrl>(this, "ID_LOCALDIR")->ChangeValue(site.local_dir);
    Ctrl<wxTextCtrl>(this, "ID_REMOTEDIR")->ChangeValue(site.remote_dir.GetPath());
    Ctrl<wxCheckBox>(this, "ID_SYNC")->SetValue(site.sync);
    // The offset is in minutes and C++ division truncates toward zero, so -90 shows as -1 hours
    // and -30 minutes, and UpdateServer recombines this as -1*60 + -30 = -90.
    Ctrl<wxSpinCtrl>(this, "ID_TIMEZONE_HOURS")->SetValue(server.GetTimezoneOffset() / 60);
    Ctrl<wxSpinCtrl>(this, "ID_TIMEZONE_MINUTES")->SetValue(server.GetTimezoneOffset() % 60);
    // Exactly one radio button of the transfer-mode group is set; any mode other than active or
    // passive selects the default button.
    Ctrl<wxRadioButton>(this, server.GetPasvMode() == MODE_ACTIVE    ? "ID_TRANSFERMODE_ACTIVE"
                              : server.GetPasvMode() == MODE_PASSIVE ? "ID_TRANSFERMODE_PASSIVE"
                                                                     : "ID_TRANSFERMODE_DEFAULT")
        ->SetValue(true);
    // A limit of 0 means unlimited: the checkbox is cleared and the spin shows 1, so checking the
    // box later starts from 1 rather than 0.
    const int limit = server.GetMaximumMultipleConnections();
    Ctrl<wxCheckBox>(this, "ID_LIMITMULTIPLE")->SetValue(limit != 0);
    Ctrl<wxSpinCtrl>(this, "ID_MAXMULTIPLE")->SetValue(limit ? limit : 1);
    Ctrl<wxRadioButton>(this, server.GetEncodingType() == ENCODING_UTF8     ? "ID_CHARSET_UTF8"
                              : server.GetEncodingType() == ENCODING_CUSTOM ? "ID_CHARSET_CUSTOM"
                                                                            : "ID_CHARSET_AUTO")
        ->SetValue(true);
    Ctrl<wxTextCtrl>(this, "ID_ENCODING")->ChangeValue(server.GetCustomEncoding());

    // Fields whose enabled state depends on other values (user, password, account, maximum
    // connections, encoding) are left out of this loop and set after it.
    for (const char* name : {"ID_HOST", "ID_PORT", "ID_PROTOCOL", "ID_ENCRYPTION", "ID_LOGONTYPE", "ID_COMMENTS",
                             "ID_SERVERTYPE", "ID_LOCALDIR", "ID_REMOTEDIR", "ID_SYNC", "ID_TIMEZONE_HOURS",
                             "ID_TIMEZONE_MINUTES", "ID_TRANSFERMODE_DEFAULT", "ID_TRANSFERMODE_ACTIVE",
                             "ID_TRANSFERMODE_PASSIVE", "ID_LIMITMULTIPLE", "ID_CHARSET_AUTO", "ID_CHARSET_UTF8",
                             "ID_CHARSET_CUSTOM"}) {
        EnableControl(this, name, editable);
    }
    // A predefined site passes ANONYMOUS, which disables the user, password and account fields
    // together.
    EnableLogonFields(editable ? server.GetLogonType() : ANONYMOUS);
    if (!editable) {
        EnableControl(this, "ID_USER", false);
    }
    EnableControl(this, "ID_MAXMULTIPLE", editable && limit != 0);
    EnableControl(this, "ID_ENCODING", editable && server.GetEncodingType() == ENCODING_CUSTOM);
}

// Only the two directory fields are locked for predefined bookmarks; the values are filled in
// whether or not the bookmark is predefined.
void CSiteManagerDialog::ShowBookmark(const CSiteManagerItemData& bookmark, bool predefined)
{
    Ctrl<wxTextCtrl>(this, "ID_BOOKMARK_LOCALDIR")->ChangeValue(bookmark.local_dir);
    Ctrl<wxTextCtrl>(this, "ID_BOOKMARK_REMOTEDIR")->ChangeValue(bookmark.remote_dir.GetPath());
    Ctrl<wxCheckBox>(this, "ID_BOOKMARK_SYNC")->SetValue(bookmark.sync);
    EnableControl(this, "ID_BOOKMARK_LOCALDIR", !predefined);
    EnableControl(this, "ID_BOOKMARK_REMOTEDIR", !predefined);
}

// Puts every site control back to its empty or default value for when no item with data is
// selected. It does not change enabled states; ShowItemProperties disables the whole notebook
// instead.
void CSiteManagerDialog::ResetSiteControls()
{
    for (const char* name : {"ID_HOST", "ID_PORT", "ID_USER", "ID_PASS", "ID_ACCOUNT", "ID_COMMENTS", "ID_LOCALDIR",
                             "ID_REMOTEDIR", "ID_ENCODING"}) {
        Ctrl<wxTextCtrl>(this, name)->ChangeValue(wxString());
    }
    ShowProtocol(FTP);
    Ctrl<wxCheckBox>(this, "ID_BYPASSPROXY")->SetValue(false);
    Ctrl<wxChoice>(this, "ID_LOGONTYPE")->SetStringSelection(CServer::GetNameFromLogonType(ANONYMOUS));
    Ctrl<wxChoice>(this, "ID_SERVERTYPE")->SetSelection(0);
    Ctrl<wxCheckBox>(this, "ID_SYNC")->SetValue(false);
    Ctrl<wxSpinCtrl>(this, "ID_TIMEZONE_HOURS")->SetValue(0);
    Ctrl<wxSpinCtrl>(this, "ID_TIMEZONE_MINUTES")->SetValue(0);
    Ctrl<wxRadioButton>(this, "ID_TRANSFERMODE_DEFAULT")->SetValue(true);
    Ctrl<wxCheckBox>(this, "ID_LIMITMULTIPLE")->SetValue(false);
    Ctrl<wxSpinCtrl>(this, "ID_MAXMULTIPLE")->SetValue(1);
    Ctrl<wxRadioButton>(this, "ID_CHARSET_AUTO")->SetValue(true);
}

// ANONYMOUS disables all three fields, NORMAL enables user and password, ACCOUNT enables all
// three, and any other type, such as ASK, enables only the user field.
void CSiteManagerDialog::EnableLogonFields(LogonType type)
{
    EnableControl(this, "ID_USER", type != ANONYMOUS);
    EnableControl(this, "ID_PASS", type == NORMAL || type == ACCOUNT);
    EnableControl(this, "ID_ACCOUNT", type == ACCOUNT);
}

// Copies the controls back into the selected item's data. It returns false when there is no tree,
// when the item has no data, or when a bookmark's parent has no site data. A predefined item
// returns true without writing anything, so its data never changes.
bool CSiteManagerDialog::StoreSelectedItem()
{
    if (!m_tree) {
        return false;
    }
    const wxTreeItemId item = m_tree->GetSelection();
    CSiteManagerItemData* data = GetData(item);
    if (!data) {
        return false;
    }
    if (IsPredefinedItem(item)) {
        return true;
    }
    if (data->type == CSiteManagerItemData::SITE) {
        // The tree label becomes the server name, so a rename already applied to the tree is
        // stored together with the other fields.
        return UpdateServer(*static_cast<CSiteManagerItemData_Site*>(data), m_tree->GetItemText(item));
    }
    // A bookmark's remote path is parsed with the server type of its parent site, which is why the
    // parent's data is fetched here.
    CSiteManagerItemData_Site* site = GetSiteData(m_tree->GetItemParent(item));
    return site && StoreBookmark(*data, site->server);
}

// Stores without validating; callers such as OnCopy run Verify first. The protocol is set before
// the port so that the fallback default port matches the protocol just chosen.
bool CSiteManagerDialog::UpdateServer(CSiteManagerItemData_Site& site, const wxString& name)
{
    CServer& server = site.server;
    const ServerProtocol protocol = ProtocolFromChoices();
    server.SetProtocol(protocol);

    unsigned long port = 0;
    // Text that does not parse, 0 and values above 65535 all fall back to the default port, e.g.
    // an empty field or "70000".
    if (!TextOf(this, "ID_PORT").ToULong(&port) || port == 0 || port > 65535) {
        port = CServer::GetDefaultPort(protocol);
    }
    wxString host = TextOf(this, "ID_HOST");
    // A host starting with "[" loses its first and last characters, e.g. "[::1]" is stored as
    // "::1".
    if (host.StartsWith(wxS("["))) {
        host = host.Mid(1, host.size() - 2);
    }
    server.SetHost(host, static_cast<unsigned int>(port));

    server.SetLogonType(CServer::GetLogonTypeFromName(Ctrl<wxChoice>(this, "ID_LOGONTYPE")->GetStringSelection()));
    server.SetUser(TextOf(this, "ID_USER"), TextOf(this, "ID_PASS"));
    server.SetAccount(TextOf(this, "ID_ACCOUNT"));
    site.comments = TextOf(this, "ID_COMMENTS");
    server.SetType(CServer::GetServerTypeFromName(Ctrl<wxChoice>(this, "ID_SERVERTYPE")->GetStringSelection()));

    site.local_dir = TextOf(this, "ID_LOCALDIR");
    // The path's type is set before SetPath, so the remote directory is parsed by the rules of the
    // server type stored just above.
    CServerPath remote;
    remote.SetType(server.GetType());
    remote.SetPath(TextOf(this, "ID_REMOTEDIR"));
    site.remote_dir = remote;
    site.sync = Checked(this, "ID_SYNC");

    // Hours and minutes are recombined into minutes, e.g. 2 and 30 give 150; this is the reverse
    // of the split in ShowSite.
    server.SetTimezoneOffset(Ctrl<wxSpinCtrl>(this, "ID_TIMEZONE_HOURS")->GetValue() * 60 +
                             Ctrl<wxSpinCtrl>(this, "ID_TIMEZONE_MINUTES")->GetValue());
    server.SetPasvMode(Checked(this, "ID_TRANSFERMODE_ACTIVE")    ? MODE_ACTIVE
                       : Checked(this, "ID_TRANSFERMODE_PASSIVE") ? MODE_PASSIVE
                                                                  : MODE_DEFAULT);
    // An unchecked limit is stored as 0, the same "unlimited" value that ShowSite reads back.
    server.SetMaximumMultipleConnections(
        Checked(this, "ID_LIMITMULTIPLE") ? Ctrl<wxSpinCtrl>(this, "ID_MAXMULTIPLE")->GetValue() : 0);
    if (Checked(this, "ID_CHARSET_UTF8")) {
        server.SetEncodingType(ENCODING_UTF8);
    }
    else if (Checked(this, "ID_CHARSET_CUSTOM")) {
        server.SetEncodingType(ENCODING_CUSTOM, TextOf(this, "ID_ENCODING"));
    }
    else {
        server.SetEncodingType(ENCODING_AUTO);
    }
    server.SetBypassProxy(Checked(this, "ID_BYPASSPROXY"));
    server.SetName(name);
    return true;
}

// Always returns true; the bookmark's fields are checked beforehand by VerifyBookmark.
bool CSiteManagerDialog::StoreBookmark(CSiteManagerItemData& bookmark, const CServer& siteServer)
{
    bookmark.local_dir = TextOf(this, "ID_BOOKMARK_LOCALDIR");
    CServerPath remote;
    remote.SetType(siteServer.GetType());
    remote.SetPath(TextOf(this, "ID_BOOKMARK_REMOTEDIR"));
    bookmark.remote_dir = remote;
    bookmark.sync = Checked(this, "ID_BOOKMARK_SYNC");
    return true;
}

// Moves focus to the offending control and shows the message. It always returns false, so
// validators can end with "return Refuse(...)".
bool CSiteManagerDialog::Refuse(const char* control, const wxString& message)
{
    FindWindow(XRCID(control))->SetFocus();
    wxMessageBoxEx(message, _("Site Manager - Invalid data"), wxICON_EXCLAMATION, this);
    return false;
}

// Folders, the root and an empty selection have nothing to check and pass; a bookmark is checked
// against its parent site.
bool CSiteManagerDialog::Verify()
{
    if (!m_tree) {
        return true;
    }
    const wxTreeItemId item = m_tree->GetSelection();
    CSiteManagerItemData* data = GetData(item);
    if (!data) {
        return true;
    }
    return data->type == CSiteManagerItemData::SITE ? VerifySite() : VerifyBookmark(item);
}

// The checks run in order and stop at the first failure. Apart from refusing, this can also change
// the controls: in kiosk mode the logon type is switched to ASK, and the host, port and protocol
// are normalized by ParseUrl.
bool CSiteManagerDialog::VerifySite()
{
    const wxString host = TextOf(this, "ID_HOST");
    if (host.empty()) {
        return Refuse("ID_HOST", _("You have to enter a hostname."));
    }

    auto* logonChoice = Ctrl<wxChoice>(this, "ID_LOGONTYPE");
    LogonType logonType = CServer::GetLogonTypeFromName(logonChoice->GetStringSelection());
    const ServerProtocol protocol = ProtocolFromChoices();
    // SFTP cannot use the ACCOUNT logon type, so that pairing is refused before any other parsing.
    if (protocol == SFTP && logonType == ACCOUNT) {
        return Refuse("ID_LOGONTYPE", _("'Account' logontype not supported by selected protocol"));
    }

    COptions* options = COptions::Get();
    // In kiosk mode a password-storing logon type on a non-predefined item is changed to ASK and
    // its password cleared rather than refused, and validation then goes on with ASK. The message
    // wording depends on whether the option came from the defaults file.
    if (options->GetIntOption(OPTION_DEFAULT_KIOSKMODE) != 0 && !IsPredefinedItem(m_tree->GetSelection()) &&
        (logonType == NORMAL || logonType == ACCOUNT)) {
        logonChoice->SetFocus();
        const wxString why = options->OptionFromDefaultsFile(OPTION_DEFAULT_KIOSKMODE)
                                 ? _("Saving of password has been disabled by your system administrator.")
                                 : _("Saving of passwords has been disabled by you.");
        wxMessageBoxEx(why + wxS("\n") +
                           _("'Normal' and 'Account' logontypes are not available. Your entry has been changed to "
                             "'Ask for password'."),
                       _("Site Manager - Cannot remember password"), wxICON_INFORMATION, this);
        logonChoice->SetStringSelection(CServer::GetNameFromLogonType(ASK));
        Ctrl<wxTextCtrl>(this, "ID_PASS")->ChangeValue(wxString());
        logonType = ASK;
        EnableLogonFields(logonType);
    }

    // A scratch server is used only for parsing; the host, port and protocol it ends up with are
    // written back into the controls, so UpdateServer later stores the normalized form.
    CServer server;
    server.SetLogonType(logonType);
    server.SetProtocol(protocol);
    wxString error;
    CServerPath path;
    if (!server.ParseUrl(host, TextOf(this, "ID_PORT"), wxString(), wxString(), error, path)) {
        return Refuse("ID_HOST", error);
    }
    Ctrl<wxTextCtrl>(this, "ID_HOST")->ChangeValue(server.FormatHost(true));
    Ctrl<wxTextCtrl>(this, "ID_PORT")->ChangeValue(PortText(server.GetPort(), server.GetProtocol()));
    ShowProtocol(server.GetProtocol());

    if (Checked(this, "ID_CHARSET_CUSTOM") && TextOf(this, "ID_ENCODING").empty()) {
        return Refuse("ID_ENCODING", _("Need to specify a character encoding"));
    }
    const wxString user = TextOf(this, "ID_USER");
    if ((logonType == NORMAL || logonType == ACCOUNT) && user.empty()) {
        return Refuse("ID_USER", _("You have to specify a user name"));
    }
    // A user name made only of spaces, such as "   ", is refused; an empty name passes this check
    // and is only refused above for NORMAL and ACCOUNT.
    if (!user.empty() && user.find_first_not_of(' ') == wxString::npos) {
        return Refuse("ID_USER", _("Username cannot be a series of spaces"));
    }
    if (logonType == ACCOUNT && TextOf(this, "ID_ACCOUNT").empty()) {
        return Refuse("ID_ACCOUNT", _("You have to enter an account name"));
    }
    // The remote directory is optional, but when given it must parse with the server type
    // currently selected in the choice, not the one already stored.
    const wxString remote = TextOf(this, "ID_REMOTEDIR");
    if (!remote.empty()) {
        CServerPath remotePath;
        remotePath.SetType(
            CServer::GetServerTypeFromName(Ctrl<wxChoice>(this, "ID_SERVERTYPE")->GetStringSelection()));
        if (!remotePath.SetPath(remote)) {
            return Refuse("ID_REMOTEDIR", _("Default remote path cannot be parsed. Make sure it is a valid absolute "
                                            "path for the selected server type."));
        }
    }
    // Synchronized browsing needs both directories, so turning it on with either field empty is
    // refused.
    if (Checked(this, "ID_SYNC") && (remote.empty() || TextOf(this, "ID_LOCALDIR").empty())) {
        return Refuse("ID_SYNC", _("You need to enter both a local and a remote path to enable synchronized "
                                   "browsing for this site."));
    }
    return true;
}

// A bookmark without a parent site fails with no message. Its remote path is checked against the
// parent's server type, and the message names that type unless it is DEFAULT.
bool CSiteManagerDialog::VerifyBookmark(const wxTreeItemId& item)
{
    CSiteManagerItemData_Site* site = GetSiteData(m_tree->GetItemParent(item));
    if (!site) {
        return false;
    }
    const wxString remote = TextOf(this, "ID_BOOKMARK_REMOTEDIR");
    const wxString local = TextOf(this, "ID_BOOKMARK_LOCALDIR");
    if (!remote.empty()) {
        const ServerType type = site->server.GetType();
        CServerPath path;
        path.SetType(type);
        if (!path.SetPath(remote)) {
            return Refuse("ID_BOOKMARK_REMOTEDIR",
                          type != DEFAULT
                              ? wxString::Format(_("Remote path cannot be parsed. Make sure it is a valid absolute "
                                                   "path and is supported by the servertype (%s) selected on the "
                                                   "parent site."),
                                                 CServer::GetNameFromServerType(type))
                              : _("Remote path cannot be parsed. Make sure it is a valid absolute path."));
        }
    }
    // At least one directory must be filled in; the check runs after the remote path parse, so a
    // bad remote path is reported first.
    if (remote.empty() && local.empty()) {
        return Refuse("ID_BOOKMARK_LOCALDIR",
                      _("You need to enter at least one path, empty bookmarks are not supported."));
    }
    if (Checked(this, "ID_BOOKMARK_SYNC") && (remote.empty() || local.empty())) {
        return Refuse("ID_BOOKMARK_SYNC", _("You need to enter both a local and a remote path to enable "
                                            "synchronized browsing for this bookmark."));
    }
    return true;
}

// Only shows or hides the encryption controls for the new protocol choice; it does not change the
// encryption selection or the port text.
void CSiteManagerDialog::OnProtocolChanged(wxCommandEvent&)
{
    const bool sftp = Ctrl<wxChoice>(this, "ID_PROTOCOL")->GetSelection() == 1;
    FindWindow(XRCID("ID_ENCRYPTION"))->Show(!sftp);
    FindWindow(XRCID("ID_ENCRYPTION_DESC"))->Show(!sftp);
    FindWindow(XRCID("ID_ENCRYPTION"))->GetParent()->Layout();
}

// Ignored when the selection has no data, because the site controls are then disabled and reset.
void CSiteManagerDialog::OnLogonTypeChanged(wxCommandEvent&)
{
    if (!GetData(m_tree->GetSelection())) {
        return;
    }
    EnableLogonFields(CServer::GetLogonTypeFromName(Ctrl<wxChoice>(this, "ID_LOGONTYPE")->GetStringSelection()));
}

void CSiteManagerDialog::OnLimitMultiple(wxCommandEvent&)
{
    EnableControl(this, "ID_MAXMULTIPLE", Checked(this, "ID_LIMITMULTIPLE"));
}

void CSiteManagerDialog::OnCharsetChanged(wxCommandEvent&)
{
    EnableControl(this, "ID_ENCODING", Checked(this, "ID_CHARSET_CUSTOM"));
}

// The chooser opens at the current field value, and the field changes only when the user confirms
// with OK.
void CSiteManagerDialog::OnBrowse(wxCommandEvent&)
{
    if (!GetData(m_tree->GetSelection())) {
        return;
    }
    auto* text = Ctrl<wxTextCtrl>(this, "ID_LOCALDIR");
    wxDirDialog chooser(this, _("Choose the default local directory"), text->GetValue(), wxDD_NEW_DIR_BUTTON);
    if (chooser.ShowModal() == wxID_OK) {
        text->ChangeValue(chooser.GetPath());
    }
}

// Acts only when a bookmark is selected, because only the bookmark notebook has this field.
void CSiteManagerDialog::OnBookmarkBrowse(wxCommandEvent&)
{
    CSiteManagerItemData* data = GetData(m_tree->GetSelection());
    if (!data || data->type != CSiteManagerItemData::BOOKMARK) {
        return;
    }
    auto* text = Ctrl<wxTextCtrl>(this, "ID_BOOKMARK_LOCALDIR");
    wxDirDialog chooser(this, _("Choose the local directory"), text->GetValue(), wxDD_NEW_DIR_BUTTON);
    if (chooser.ShowModal() == wxID_OK) {
        text->ChangeValue(chooser.GetPath());
    }
}
