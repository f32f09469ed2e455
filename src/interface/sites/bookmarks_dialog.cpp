// The bookmarks dialog: the global bookmarks and the current site's in one
// tree, edited on the Site Manager's bookmark panel.

#include "interface/sites/bookmarks_dialog.h"

#include "engine/server.h"
#include "engine/utf16.h"
#include "interface/app/message_box.h"
#include "interface/app/theme_provider.h"
#include "interface/sites/bookmark_item_data.h"
#include "interface/sites/site_manager.h"

#include <wx/artprov.h>
#include <wx/checkbox.h>
#include <wx/dirdlg.h>
#include <wx/imaglist.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/xrc/xmlres.h>

wxBEGIN_EVENT_TABLE(CBookmarksDialog, wxDialogEx)
    EVT_TREE_SEL_CHANGING(XRCID("ID_TREE"), CBookmarksDialog::OnSelChanging)
    EVT_TREE_SEL_CHANGED(XRCID("ID_TREE"), CBookmarksDialog::OnSelChanged)
    EVT_BUTTON(wxID_OK, CBookmarksDialog::OnOK)
    EVT_BUTTON(XRCID("ID_BOOKMARK_BROWSE"), CBookmarksDialog::OnBrowse)
    EVT_BUTTON(XRCID("ID_NEW"), CBookmarksDialog::OnNewBookmark)
    EVT_BUTTON(XRCID("ID_RENAME"), CBookmarksDialog::OnRename)
    EVT_BUTTON(XRCID("ID_DELETE"), CBookmarksDialog::OnDelete)
    EVT_BUTTON(XRCID("ID_COPY"), CBookmarksDialog::OnCopy)
    EVT_TREE_BEGIN_LABEL_EDIT(XRCID("ID_TREE"), CBookmarksDialog::OnBeginLabelEdit)
    EVT_TREE_END_LABEL_EDIT(XRCID("ID_TREE"), CBookmarksDialog::OnEndLabelEdit)
wxEND_EVENT_TABLE()

namespace {

// A path typed for a bookmark: for a site bookmark in the server's type.
bool ParseRemote(const wxString& text, const CServer* server, CServerPath& path)
{
    // Clearing first drops any earlier path. Only a site bookmark gets the server's type; a global
    // one parses with the path's default type.
    path.clear();
    if (server) {
        path.SetType(server->GetType());
    }
    return path.SetPath(text);
}

}  // namespace

// A pointer to the caller's string is kept so that EnsureSite's new site path reaches the caller;
// the string must outlive the dialog.
CBookmarksDialog::CBookmarksDialog(wxWindow* parent, wxString& site_path, const CServer* server)
    : m_parent(parent)
    , m_site_path(&site_path)
    , m_server(server)
{
}

int CBookmarksDialog::Run()
{
    // If the layout cannot be loaded, the dialog behaves like a cancel.
    if (!Load(m_parent, wxS("ID_BOOKMARKS"))) {
        return wxID_CANCEL;
    }
    m_pTree = XRCCTRL(*this, "ID_TREE", wxTreeCtrl);
    if (!m_pTree) {
        return 0;
    }

    // Image 0 is the folder used for groups and image 1 the bookmark icon. Missing art is replaced
    // by a blank bitmap of the same size, so the indexes stay valid.
    const wxSize size = CThemeProvider::GetIconSize(0);
    auto* images = new wxImageList(size.x, size.y);
    for (const char* art : {"ART_FOLDER", "ART_BOOKMARK"}) {
        wxBitmap bitmap = wxArtProvider::GetBitmap(art, wxART_OTHER, size);
        images->Add(bitmap.IsOk() ? bitmap : wxBitmap(size.x, size.y));
    }
    m_pTree->AssignImageList(images);

    const wxTreeItemId root = m_pTree->AddRoot(wxString());
    m_bookmarks_global = m_pTree->AppendItem(root, _("Global bookmarks"), 0, 0);
    LoadGlobalBookmarks();
    m_pTree->Expand(m_bookmarks_global);
    // Without a server, m_bookmarks_site stays invalid; SaveSiteSpecificBookmarks and the group
    // checks rely on that.
    if (m_server) {
        m_bookmarks_site = m_pTree->AppendItem(root, _("Site-specific bookmarks"), 0, 0);
        LoadSiteSpecificBookmarks();
        m_pTree->Expand(m_bookmarks_site);
    }

    auto* notebook = XRCCTRL(*this, "ID_NOTEBOOK", wxNotebook);
    // The bookmark panel's controls become children of this dialog, so later XRCCTRL and
    // FindWindow lookups on *this find them.
    wxPanel* panel = wxXmlResource::Get()->LoadPanel(notebook, wxS("ID_SITEMANAGER_BOOKMARK_PANEL"));
    if (panel) {
        notebook->AddPage(panel, _("Bookmark"));
    }
    if (wxWindow* local = FindWindow(XRCID("ID_BOOKMARK_LOCALDIR"))) {
        // Gives the first item of the local directory's sizer a minimum width of 200 pixels.
        if (wxSizer* sizer = local->GetContainingSizer(); sizer && sizer->GetItem(size_t(0))) {
            sizer->GetItem(size_t(0))->SetMinSize(200, -1);
        }
    }
    GetSizer()->Fit(this);
    // The frame size is the window size minus the client size. Adding it to the sizer's minimum
    // keeps the client area from shrinking below the layout.
    const wxSize frame = GetSize() - GetClientSize();
    SetMinSize(GetSizer()->GetMinSize() + frame);
    SetClientSize(GetSizer()->GetMinSize());

    // Selecting a group leaves the bookmark fields empty and the bookmark controls disabled until
    // a bookmark is picked.
    m_pTree->SelectItem(m_bookmarks_global);
    DisplayBookmark();
    return ShowModal();
}

void CBookmarksDialog::LoadSiteSpecificBookmarks()
{
    std::vector<wxString> names;
    // With no site path, or with bookmarks that cannot be read, the site group stays empty.
    if (m_site_path->empty() || !CSiteManager::GetBookmarks(*m_site_path, names)) {
        return;
    }
    for (const wxString& name : names) {
        // Each bookmark is looked up as a child of the site's path. The name is escaped so that it
        // stays one path segment. A bookmark whose lookup fails is left out.
        auto site = CSiteManager::GetSiteByPath(*m_site_path + "/" + CSiteManager::EscapeSegment(name));
        if (site) {
            m_pTree->AppendItem(m_bookmarks_site, name, 1, 1,
                                new CBookmarkItemData(site->local_dir, site->remote_dir, site->sync));
        }
    }
    // Both groups are kept sorted by name; AddAndEdit and OnEndLabelEdit sort again after each
    // change.
    m_pTree->SortChildren(m_bookmarks_site);
}

void CBookmarksDialog::SaveSiteSpecificBookmarks()
{
    // There is nothing to save without a site path or without a site group.
    if (m_site_path->empty() || !m_bookmarks_site) {
        return;
    }
    std::vector<CSiteBookmark> bookmarks;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId item = m_pTree->GetFirstChild(m_bookmarks_site, cookie); item;
         item = m_pTree->GetNextChild(m_bookmarks_site, cookie)) {
        // Every child of a group carries CBookmarkItemData, since it is added either by
        // LoadSiteSpecificBookmarks or by AddAndEdit.
        auto* data = static_cast<CBookmarkItemData*>(m_pTree->GetItemData(item));
        bookmarks.push_back({m_pTree->GetItemText(item), data->local_dir, data->remote_dir, data->sync});
    }
    // One change of the file: on any failure the site keeps its bookmarks.
    wxString error;
    // Only "replaced" returns silently. "site_missing" gets its own text; every other result shows
    // the error text that ReplaceBookmarks filled in.
    switch (CSiteManager::ReplaceBookmarks(*m_site_path, bookmarks, &error)) {
    case CSiteManager::ReplaceResult::replaced:
        return;
    case CSiteManager::ReplaceResult::site_missing:
        error = _("The site is no longer in the Site Manager; it may have been renamed or deleted meanwhile.");
        break;
    default:
        break;
    }
    wxMessageBoxEx(_("The site-specific bookmarks could not be saved.") + "\n" + error, _("Error saving bookmarks"),
                   wxICON_ERROR, this);
}

// Only bookmark items carry item data; the root and the two groups have none.
bool CBookmarksDialog::IsBookmark(const wxTreeItemId& item) const
{
    return item && m_pTree->GetItemData(item) != nullptr;
}

// A group, or an invalid id, is returned as it is; a bookmark yields its parent group.
wxTreeItemId CBookmarksDialog::GroupOf(const wxTreeItemId& item) const
{
    return IsBookmark(item) ? m_pTree->GetItemParent(item) : item;
}

// Names are compared without regard to case. `except` lets an item keep its own name, so renaming
// "Docs" to "docs" is not a clash.
bool CBookmarksDialog::NameTaken(const wxTreeItemId& group, const wxString& name, const wxTreeItemId& except) const
{
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = m_pTree->GetFirstChild(group, cookie); child;
         child = m_pTree->GetNextChild(group, cookie)) {
        if (child != except && CompareUtf16NoCase(m_pTree->GetItemText(child), name) == 0) {
            return true;
        }
    }
    // Hidden names exist only for the global group; LoadGlobalBookmarks fills them.
    if (group == m_bookmarks_global) {
        for (const wxString& hidden : m_hidden_global_names) {
            if (CompareUtf16NoCase(hidden, name) == 0) {
                return true;
            }
        }
    }
    return false;
}

void CBookmarksDialog::DisplayBookmark()
{
    const wxTreeItemId item = m_pTree->GetSelection();
    // The selection may be a group, or there may be no selection; both leave data null.
    auto* data = IsBookmark(item) ? static_cast<CBookmarkItemData*>(m_pTree->GetItemData(item)) : nullptr;
    // Delete, rename, copy and the whole panel are usable only while a bookmark is selected.
    for (const char* name : {"ID_DELETE", "ID_RENAME", "ID_COPY", "ID_NOTEBOOK"}) {
        FindWindow(XRCID(name))->Enable(data != nullptr);
    }
    auto* remote = XRCCTRL(*this, "ID_BOOKMARK_REMOTEDIR", wxTextCtrl);
    auto* local = XRCCTRL(*this, "ID_BOOKMARK_LOCALDIR", wxTextCtrl);
    if (!remote || !local) {
        return;
    }
    // ChangeValue sets the text without sending text-change events, unlike SetValue.
    remote->ChangeValue(data ? data->remote_dir.GetPath() : wxString());
    local->ChangeValue(data ? data->local_dir : wxString());
    // For a group the sync box keeps its state, hidden behind the disabled panel.
    if (data) {
        XRCCTRL(*this, "ID_BOOKMARK_SYNC", wxCheckBox)->SetValue(data->sync);
    }
}

// Checks the panel's fields for the selected bookmark before they are committed; groups always
// pass. The checks run in order: the remote path must parse, at least one path must be given, and
// sync needs both paths. A failure focuses the field where that fits, shows a box and returns
// false so that the caller can veto.
bool CBookmarksDialog::Verify()
{
    const wxTreeItemId item = m_pTree->GetSelection();
    if (!IsBookmark(item)) {
        return true;
    }
    const bool site = GroupOf(item) == m_bookmarks_site;
    auto* remote = XRCCTRL(*this, "ID_BOOKMARK_REMOTEDIR", wxTextCtrl);
    auto* local = XRCCTRL(*this, "ID_BOOKMARK_LOCALDIR", wxTextCtrl);
    const wxString remote_text = remote->GetValue();
    if (!remote_text.empty()) {
        CServerPath path;
        // A site bookmark's path must parse in the server's type; a global one uses the default.
        if (!ParseRemote(remote_text, site ? m_server : nullptr, path)) {
            remote->SetFocus();
            // The server type is named in the message only when it is not DEFAULT.
            if (site && m_server->GetType() != DEFAULT) {
                wxMessageBoxEx(wxString::Format(_("Remote path cannot be parsed. Make sure it is a valid absolute path "
                                                  "and is supported by the current site's servertype (%s)."),
                                                CServer::GetNameFromServerType(m_server->GetType())),
                               _("Message"), wxOK);
            }
            else {
                wxMessageBoxEx(_("Remote path cannot be parsed. Make sure it is a valid absolute path."), _("Message"),
                               wxOK);
            }
            return false;
        }
    }
    // For example, empty remote and empty local fields are refused here.
    if (remote_text.empty() && local->GetValue().empty()) {
        local->SetFocus();
        wxMessageBoxEx(_("You need to enter at least one path, empty bookmarks are not supported."), _("Message"),
                       wxOK);
        return false;
    }
    // For example, sync with only a local path is refused.
    if (XRCCTRL(*this, "ID_BOOKMARK_SYNC", wxCheckBox)->GetValue() &&
        (remote_text.empty() || local->GetValue().empty())) {
        wxMessageBoxEx(_("You need to enter both a local and a remote path to enable synchronized browsing for this "
                         "bookmark."),
                       _("New bookmark"), wxICON_EXCLAMATION, this);
        return false;
    }
    return true;
}

// Copies the panel into the selected bookmark's data. Callers run Verify first, and Verify has
// already parsed the same remote text.
void CBookmarksDialog::UpdateBookmark()
{
    const wxTreeItemId item = m_pTree->GetSelection();
    if (!IsBookmark(item)) {
        return;
    }
    auto* data = static_cast<CBookmarkItemData*>(m_pTree->GetItemData(item));
    const wxString remote_text = XRCCTRL(*this, "ID_BOOKMARK_REMOTEDIR", wxTextCtrl)->GetValue();
    // An empty field means the bookmark has no remote directory.
    if (remote_text.empty()) {
        data->remote_dir.clear();
    }
    else {
        ParseRemote(remote_text, GroupOf(item) == m_bookmarks_site ? m_server : nullptr, data->remote_dir);
    }
    data->local_dir = XRCCTRL(*this, "ID_BOOKMARK_LOCALDIR", wxTextCtrl)->GetValue();
    data->sync = XRCCTRL(*this, "ID_BOOKMARK_SYNC", wxCheckBox)->GetValue();
}

// Checking before the selection moves keeps the panel's edits tied to the item they were made for.
// A veto keeps the selection until the errors are fixed.
void CBookmarksDialog::OnSelChanging(wxTreeEvent& event)
{
    // Selection events can arrive while Run is still building, before m_pTree is set.
    if (!m_pTree) {
        return;  // still being built
    }
    if (Verify()) {
        UpdateBookmark();
    }
    else {
        event.Veto();
    }
}

void CBookmarksDialog::OnSelChanged(wxTreeEvent&)
{
    if (m_pTree) {
        DisplayBookmark();
    }
}

void CBookmarksDialog::OnOK(wxCommandEvent&)
{
    if (!Verify()) {
        return;
    }
    // The panel is committed before both lists are written. The dialog closes even when a save
    // reports an error box.
    UpdateBookmark();
    SaveGlobalBookmarks();
    SaveSiteSpecificBookmarks();
    EndModal(wxID_OK);
}

void CBookmarksDialog::OnBrowse(wxCommandEvent&)
{
    // Browsing only makes sense while a bookmark's fields are shown.
    if (!IsBookmark(m_pTree->GetSelection())) {
        return;
    }
    auto* text = XRCCTRL(*this, "ID_BOOKMARK_LOCALDIR", wxTextCtrl);
    wxDirDialog chooser(this, _("Choose the local directory"), text->GetValue(), wxDD_NEW_DIR_BUTTON);
    if (chooser.ShowModal() == wxID_OK) {
        // The choice reaches the bookmark's data only at the next UpdateBookmark.
        text->ChangeValue(chooser.GetPath());
    }
}

// The site counts as present when its path is set and its bookmarks can be read. Otherwise the
// user is asked to store the connection. AddServer's new path is written through m_site_path back
// to the caller, and an empty path means it failed. m_server is set here because the site group
// exists only with a server.
bool CBookmarksDialog::EnsureSite()
{
    std::vector<wxString> names;
    if (!m_site_path->empty() && CSiteManager::GetBookmarks(*m_site_path, names)) {
        return true;
    }
    if (wxMessageBoxEx(_("Site-specific bookmarks require the server to be stored in the Site Manager.\nAdd current "
                         "connection to the site manager?"),
                       _("New bookmark"), wxYES_NO | wxICON_QUESTION, this) != wxYES) {
        return false;
    }
    *m_site_path = CSiteManager::AddServer(*m_server);
    if (m_site_path->empty()) {
        wxMessageBoxEx(_("Could not add connection to Site Manager"), _("New bookmark"), wxICON_EXCLAMATION, this);
        return false;
    }
    return true;
}

void CBookmarksDialog::AddAndEdit(const wxTreeItemId& group, const wxString& name, wxTreeItemData* data)
{
    // The new item gets the bookmark image. It is sorted into place, selected so the panel shows
    // its data, and then its label is opened for editing.
    const wxTreeItemId item = m_pTree->AppendItem(group, name, 1, 1, data);
    m_pTree->SortChildren(group);
    m_pTree->SelectItem(item);
    m_pTree->EditLabel(item);
}

void CBookmarksDialog::OnNewBookmark(wxCommandEvent&)
{
    if (!Verify()) {
        return;
    }
    UpdateBookmark();

    const wxTreeItemId selection = m_pTree->GetSelection();
    // With nothing selected, the new bookmark goes into the global group.
    const wxTreeItemId group = selection ? GroupOf(selection) : m_bookmarks_global;
    if (group == m_bookmarks_site && !EnsureSite()) {
        return;
    }
    wxString name = _("New bookmark");
    // For example, if "New bookmark" and "New bookmark 2" are taken, the loop ends at "New
    // bookmark 3".
    for (int counter = 2; NameTaken(group, name); ++counter) {
        name = _("New bookmark") + wxString::Format(wxS(" %d"), counter);
    }
    AddAndEdit(group, name, new CBookmarkItemData());
}

void CBookmarksDialog::OnRename(wxCommandEvent&)
{
    const wxTreeItemId item = m_pTree->GetSelection();
    if (IsBookmark(item)) {
        m_pTree->EditLabel(item);
    }
}

void CBookmarksDialog::OnDelete(wxCommandEvent&)
{
    const wxTreeItemId item = m_pTree->GetSelection();
    if (!IsBookmark(item)) {
        return;
    }
    // The parent is read before the item is deleted, because the id is gone afterwards.
    const wxTreeItemId group = m_pTree->GetItemParent(item);
    // Selecting the group first spares the deleted item a check of its fields.
    m_pTree->Delete(item);
    m_pTree->SelectItem(group);
    // With a group selected, this clears the panel and disables the bookmark controls.
    DisplayBookmark();
}

void CBookmarksDialog::OnCopy(wxCommandEvent&)
{
    const wxTreeItemId item = m_pTree->GetSelection();
    // A copy takes the panel's current values, so they are verified and committed first.
    if (!IsBookmark(item) || !Verify()) {
        return;
    }
    UpdateBookmark();
    const wxTreeItemId group = m_pTree->GetItemParent(item);
    const wxString original = m_pTree->GetItemText(item);
    // For example, copying "Docs" gives "Copy of Docs", then "Copy (2) of Docs", and so on.
    wxString name = wxString::Format(_("Copy of %s"), original);
    for (int counter = 2; NameTaken(group, name); ++counter) {
        name = wxString::Format(_("Copy (%d) of %s"), counter, original);
    }
    auto* data = static_cast<CBookmarkItemData*>(m_pTree->GetItemData(item));
    // The copy gets its own data object; the tree control owns and deletes the item data.
    AddAndEdit(group, name, new CBookmarkItemData(data->local_dir, data->remote_dir, data->sync));
}

void CBookmarksDialog::OnBeginLabelEdit(wxTreeEvent& event)
{
    const wxTreeItemId item = event.GetItem();
    // Only bookmarks can be renamed. Editing an item other than the selected one first requires
    // the selected bookmark's fields to verify.
    if (!IsBookmark(item) || (item != m_pTree->GetSelection() && !Verify())) {
        event.Veto();
    }
}

void CBookmarksDialog::OnEndLabelEdit(wxTreeEvent& event)
{
    // A cancelled edit keeps the old name and skips all checks.
    if (event.IsEditCancelled()) {
        return;
    }
    const wxTreeItemId item = event.GetItem();
    if (!IsBookmark(item) || (item != m_pTree->GetSelection() && !Verify())) {
        event.Veto();
        return;
    }
    // A nameless bookmark is never read back: a site's is dropped at the
    // next save, a global one stays hidden in the file.
    if (wxString(event.GetLabel()).Trim(true).Trim(false).empty()) {
        wxBell();
        event.Veto();
        return;
    }
    const wxTreeItemId group = m_pTree->GetItemParent(item);
    // Passing the item itself as `except` lets a rename change only letter case.
    if (NameTaken(group, event.GetLabel(), item)) {
        // The veto keeps the old label, and the box tells the user why.
        wxMessageBoxEx(_("Name already exists"), _("Cannot rename entry"), wxICON_EXCLAMATION, this);
        event.Veto();
        return;
    }
    // The label changes after this handler; sort once it has.
    CallAfter([this, group] { m_pTree->SortChildren(group); });
}
