/*
 * Builds the Site Manager dialog, fills its tree from the predefined and user site files, and
 * writes the tree back when the dialog is left through OK or Connect. Create takes the
 * inter-process lock, or goes on without it, in which case SaveTree writes nothing. It then builds
 * and sizes the controls, loads both trees, restores the window state, links the connected tabs to
 * their sites and may add a new site. Edits stay in the tree's item data until EndWith verifies
 * the selected entry, stores it, saves the whole tree and records the selection. m_unshown carries
 * the file entries the tree does not show from LoadTree through SaveTree and WriteItem.
 */
#include "interface/sites/site_manager_dialog.h"

#include "interface/app/kestrelon_app.h"
#include "interface/app/message_box.h"
#include "interface/app/options.h"
#include "interface/app/theme_provider.h"
#include "interface/app/window_state_manager.h"
#include "interface/app/xml_helpers.h"
#include "interface/sites/site_manager.h"
#include "interface/sites/site_manager_drop_target.h"
#include "interface/sites/site_manager_xml_handler_tree.h"
#include "interface/sites/sites_file.h"

#include <tinyxml.h>

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/imaglist.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/xrc/xmlres.h>

wxBEGIN_EVENT_TABLE(CSiteManagerDialog, wxDialogEx)
    EVT_BUTTON(wxID_OK, CSiteManagerDialog::OnOK)
    EVT_BUTTON(wxID_CANCEL, CSiteManagerDialog::OnCancel)
    EVT_BUTTON(XRCID("ID_CONNECT"), CSiteManagerDialog::OnConnect)
    EVT_TREE_ITEM_ACTIVATED(XRCID("ID_SITETREE"), CSiteManagerDialog::OnItemActivated)
    EVT_TREE_SEL_CHANGING(XRCID("ID_SITETREE"), CSiteManagerDialog::OnSelChanging)
    EVT_TREE_SEL_CHANGED(XRCID("ID_SITETREE"), CSiteManagerDialog::OnSelChanged)
    EVT_CHOICE(XRCID("ID_PROTOCOL"), CSiteManagerDialog::OnProtocolChanged)
    EVT_CHOICE(XRCID("ID_LOGONTYPE"), CSiteManagerDialog::OnLogonTypeChanged)
    EVT_CHECKBOX(XRCID("ID_LIMITMULTIPLE"), CSiteManagerDialog::OnLimitMultiple)
    EVT_RADIOBUTTON(XRCID("ID_CHARSET_AUTO"), CSiteManagerDialog::OnCharsetChanged)
    EVT_RADIOBUTTON(XRCID("ID_CHARSET_UTF8"), CSiteManagerDialog::OnCharsetChanged)
    EVT_RADIOBUTTON(XRCID("ID_CHARSET_CUSTOM"), CSiteManagerDialog::OnCharsetChanged)
    EVT_BUTTON(XRCID("ID_BROWSE"), CSiteManagerDialog::OnBrowse)
    EVT_BUTTON(XRCID("ID_BOOKMARK_BROWSE"), CSiteManagerDialog::OnBookmarkBrowse)
    EVT_BUTTON(XRCID("ID_NEWFOLDER"), CSiteManagerDialog::OnNewFolder)
    EVT_BUTTON(XRCID("ID_NEWSITE"), CSiteManagerDialog::OnNewSite)
    EVT_BUTTON(XRCID("ID_NEWBOOKMARK"), CSiteManagerDialog::OnNewBookmark)
    EVT_BUTTON(XRCID("ID_COPY"), CSiteManagerDialog::OnCopy)
    EVT_BUTTON(XRCID("ID_RENAME"), CSiteManagerDialog::OnRename)
    EVT_BUTTON(XRCID("ID_DELETE"), CSiteManagerDialog::OnDelete)
    EVT_TREE_BEGIN_LABEL_EDIT(XRCID("ID_SITETREE"), CSiteManagerDialog::OnBeginLabelEdit)
    EVT_TREE_END_LABEL_EDIT(XRCID("ID_SITETREE"), CSiteManagerDialog::OnEndLabelEdit)
    EVT_TREE_BEGIN_DRAG(XRCID("ID_SITETREE"), CSiteManagerDialog::OnBeginDrag)
    EVT_TREE_ITEM_MENU(XRCID("ID_SITETREE"), CSiteManagerDialog::OnItemMenu)
    EVT_TREE_DELETE_ITEM(XRCID("ID_SITETREE"), CSiteManagerDialog::OnItemDeleted)
    EVT_MENU(XRCID("ID_EXPORT"), CSiteManagerDialog::OnExport)
wxEND_EVENT_TABLE()

CSiteManagerDialog::CSiteManagerDialog() = default;

// m_windowState exists only when Create got past building and loading, so a dialog that failed
// earlier stores no position.
CSiteManagerDialog::~CSiteManagerDialog()
{
    if (m_windowState) {
        m_windowState->Remember(OPTION_SITEMANAGER_POSITION);
    }
}

bool CSiteManagerDialog::Create(wxWindow* parent, std::vector<t_siteLink>* connectedSites, const CServer* serverToAdd)
{
    // TryLock fails when another client holds the lock; the user may then go on without it.
    m_guard = std::make_unique<CInterProcessMutex>(MUTEX_SITEMANAGERGLOBAL, false);
    if (!m_guard->TryLock()) {
        const int answer = wxMessageBoxEx(_("The Site Manager is opened in another instance of Kestrelon 3.\nDo you "
                                            "want to continue? Any changes made in the Site Manager won't be saved "
                                            "then."),
                                          _("Site Manager already open"), wxYES_NO | wxICON_QUESTION);
        if (answer != wxYES) {
            return false;
        }
        // Without the guard SaveTree returns at once, so this instance never overwrites the file.
        m_guard.reset();
    }

    CreateControls(parent);
    // CreateControls' result is not checked; if the layout did not load, no tree is found here and
    // Create fails.
    m_tree = dynamic_cast<wxTreeCtrlEx*>(FindWindow(XRCID("ID_SITETREE")));
    if (!m_tree) {
        return false;
    }
    // The tree must exist before the image list is assigned to it.
    CreateImageList();

    m_siteNotebook = dynamic_cast<wxNotebook*>(FindWindow(XRCID("ID_NOTEBOOK")));
    // This sets the first page's minimum width before Layout, so the sizes computed below leave
    // room for all the tab headers.
    SetFirstPageWidth();

    Layout();
    // The dialog itself serves as the wrap engine when the application offers none.
    auto* app = dynamic_cast<CKestrelonApp*>(wxApp::GetInstance());
    CWrapEngine* wrapEngine = app && app->GetWrapEngine() ? app->GetWrapEngine() : this;
    wrapEngine->WrapWindowToRatio(this, 1.33, wxS("Site Manager"));
    // GetSize() - GetClientSize() is the frame's border and title bar. For example, a sizer
    // minimum of 600x400 with 16x40 of decoration gives a minimum window size of 616x440 and a
    // client size of 600x400.
    const wxSize minSize = GetSizer()->GetMinSize();
    SetMinSize(minSize + GetSize() - GetClientSize());
    SetClientSize(minSize);

    // This runs after the sizing so the bookmark notebook can copy the site notebook's computed
    // minimum width.
    CreateBookmarkNotebook();

    LoadTree();
    // LoadTree may already have selected the last used entry; otherwise My Sites is selected so
    // ShowItemProperties has an entry to show.
    if (!m_tree->GetSelection()) {
        m_tree->SelectItemQuietly(m_ownSites);
    }
    ShowItemProperties();

    // Restoring after the initial sizing lets a remembered position and size override the computed
    // ones.
    m_windowState = std::make_unique<CWindowStateManager>(this);
    m_windowState->Restore(OPTION_SITEMANAGER_POSITION);

    m_tree->SetDropTarget(new CSiteManagerDropTarget(this));

    // Marking needs the loaded tree, because MarkConnectedSite finds each site by walking the
    // tree's labels.
    m_connectedSites = connectedSites;
    if (m_connectedSites) {
        for (size_t i = 0; i < m_connectedSites->size(); ++i) {
            MarkConnectedSite(static_cast<int>(i));
        }
    }

    // The new site is inserted only when the selected entry's controls pass Verify.
    if (serverToAdd && Verify()) {
        InsertSite(m_ownSites, *serverToAdd, true);
    }
    return true;
}

bool CSiteManagerDialog::CreateControls(wxWindow* parent)
{
    if (!Load(parent, wxS("ID_SITEMANAGER"))) {
        return false;
    }

    // The protocol choice holds only FTP and SFTP; the FTP variant comes from the encryption
    // choice, whose first entry is preselected.
    auto* protocol = XRCCTRL(*this, "ID_PROTOCOL", wxChoice);
    protocol->Append(_("FTP - File Transfer Protocol"));
    protocol->Append(CServer::GetProtocolName(SFTP));

    auto* encryption = XRCCTRL(*this, "ID_ENCRYPTION", wxChoice);
    encryption->Append(_("Use explicit FTP over TLS if available"));
    encryption->Append(_("Require explicit FTP over TLS"));
    encryption->Append(_("Require implicit FTP over TLS"));
    encryption->Append(_("Only use plain FTP (insecure)"));
    encryption->SetSelection(0);

    auto* serverType = XRCCTRL(*this, "ID_SERVERTYPE", wxChoice);
    // Entry i of the server type and logon type choices is the enum value i, so a selection index
    // converts directly back to the enum.
    for (int i = 0; i < SERVERTYPE_MAX; ++i) {
        serverType->Append(CServer::GetNameFromServerType(static_cast<ServerType>(i)));
    }

    auto* logonType = XRCCTRL(*this, "ID_LOGONTYPE", wxChoice);
    for (int i = 0; i < LOGONTYPE_MAX; ++i) {
        logonType->Append(CServer::GetNameFromLogonType(static_cast<LogonType>(i)));
    }
    return true;
}

void CSiteManagerDialog::CreateImageList()
{
    const wxSize size = CThemeProvider::GetIconSize(0);
    auto* images = new wxImageList(size.x, size.y);
    // The order matches the Image enum (0 to 3). A missing artwork becomes a blank bitmap of the
    // same size, so the later indices still point at the right images.
    for (const char* art : {"ART_FOLDERCLOSED", "ART_FOLDER", "ART_SERVER", "ART_BOOKMARK"}) {
        wxBitmap bitmap = wxArtProvider::GetBitmap(art, wxART_OTHER, size);
        if (!bitmap.IsOk()) {
            bitmap = wxBitmap(size.x, size.y);
        }
        images->Add(bitmap);
    }
    m_tree->AssignImageList(images);
}

// GTK's notebook cannot tell where its tab headers are, so their width is
// measured from the labels plus the room the theme gives each tab.
void CSiteManagerDialog::SetFirstPageWidth()
{
    if (!m_siteNotebook || !m_siteNotebook->GetPageCount()) {
        return;
    }
    // For example, three tabs whose labels measure 50, 60 and 70 pixels give 180 + 3 * 24 = 252.
    // With the notebook 10 pixels wider than its page, the page's minimum width becomes 252 + 4 -
    // 10 = 246.
    constexpr int tabPadding = 24;
    int tabsWidth = 0;
    for (size_t i = 0; i < m_siteNotebook->GetPageCount(); ++i) {
        tabsWidth += m_siteNotebook->GetTextExtent(wxStripMenuCodes(m_siteNotebook->GetPageText(i))).x + tabPadding;
    }
    wxWindow* page = m_siteNotebook->GetPage(0);
    const int origin = m_siteNotebook->GetSize().x - page->GetSize().x;
    if (wxSizer* sizer = page->GetSizer()) {
        sizer->SetMinSize(wxSize(tabsWidth + 4 - origin, 0));
    }
}

void CSiteManagerDialog::CreateBookmarkNotebook()
{
    if (!m_siteNotebook) {
        return;
    }
    // The bookmark notebook is created hidden as a sibling of the site notebook, so a site or a
    // bookmark can each show its own notebook in the same place.
    m_bookmarkNotebook = new wxNotebook(m_siteNotebook->GetParent(), wxID_ANY);
    m_bookmarkNotebook->Hide();
    wxPanel* panel = wxXmlResource::Get()->LoadPanel(m_bookmarkNotebook, wxS("ID_SITEMANAGER_BOOKMARK_PANEL"));
    if (panel) {
        m_bookmarkNotebook->AddPage(panel, _("Bookmark"));
    }
    wxSizer* sizer = m_siteNotebook->GetContainingSizer();
    if (!sizer) {
        return;
    }
    sizer->Add(m_bookmarkNotebook, 1, wxEXPAND);
    // Item 0 is the site notebook and item 1 the bookmark notebook just added; giving both the
    // same minimum width keeps the dialog's width when they swap.
    sizer->GetItem(static_cast<size_t>(1))->SetMinSize(sizer->GetItem(static_cast<size_t>(0))->GetMinSize().x, -1);
}

bool CSiteManagerDialog::LoadTree()
{
    m_tree->DeleteAllItems();
    // The old predefined root id would otherwise survive DeleteAllItems and make BuildSitePath and
    // IsPredefinedItem match a dead item.
    m_predefinedSites = wxTreeItemId();

    CSitesFile file('0');
    const bool predefined = LoadPredefinedSites();
    // With predefined sites, both roots hang below a hidden root. Without them, My Sites is the
    // tree's visible root.
    if (predefined) {
        m_ownSites = m_tree->AppendItem(m_tree->GetRootItem(), _("My Sites"), imageFolder);
    }
    else {
        m_ownSites = m_tree->AddRoot(_("My Sites"), imageFolder);
    }
    m_tree->SetItemImage(m_ownSites, imageFolderOpen, wxTreeItemIcon_Expanded);
    m_tree->SetItemImage(m_ownSites, imageFolderOpen, wxTreeItemIcon_SelectedExpanded);

    // If loading fails, the tree keeps only an empty My Sites and LoadTree returns false. Create
    // still shows the dialog.
    TiXmlElement* document = file.Load();
    if (!document) {
        // Saving keeps whatever a repaired file then holds.
        m_unshown.LoadFailed(m_ownSites);
        wxMessageBoxEx(file.GetError() + wxS("\n") +
                           _("Any changes made in the Site Manager will not be saved unless you repair the file."),
                       _("Error loading xml file"), wxICON_ERROR, this);
        return false;
    }
    TiXmlElement* servers = document->FirstChildElement("Servers");
    if (!servers) {
        // A file without "Servers" still gets m_unshown set up for My Sites, with nothing kept.
        m_unshown.Collect(nullptr, m_ownSites, {});
        return true;
    }

    bool result;
    {
        // The handler lives only in this block, so it is gone before the children of My Sites are
        // sorted and expanded.
        CSiteManagerXmlHandler_Tree handler(m_tree, m_ownSites, LastSelectionBelow('0', m_ownSites), false);
        result = CSiteManager::Load(servers, handler);
        m_unshown.Collect(servers, m_ownSites, handler.AddedFolders());
    }
    // Only the direct children of My Sites are sorted here.
    m_tree->SortChildren(m_ownSites);
    m_tree->Expand(m_ownSites);
    if (!m_tree->GetSelection()) {
        m_tree->SelectItemQuietly(m_ownSites);
    }
    m_tree->EnsureVisible(m_tree->GetSelection());
    return result;
}

bool CSiteManagerDialog::LoadPredefinedSites()
{
    // If there is no predefined file name or no readable "Servers" element, the tree's style and
    // items are left as they were.
    if (CSitesFile::PredefinedFileName().empty()) {
        return false;
    }
    CSitesFile file('1');
    TiXmlElement* document = file.Load();
    TiXmlElement* servers = document ? document->FirstChildElement("Servers") : nullptr;
    if (!servers) {
        return false;
    }

    m_tree->SetWindowStyle(m_tree->GetWindowStyle() | wxTR_HIDE_ROOT);
    const wxTreeItemId root = m_tree->AddRoot(wxString(), imageFolder);
    // The tree selects a new root; a hidden one must not stay selected.
    m_tree->Unselect();
    m_predefinedSites = m_tree->AppendItem(root, _("Predefined Sites"), imageFolder);
    m_tree->SetItemImage(m_predefinedSites, imageFolderOpen, wxTreeItemIcon_Expanded);
    m_tree->SetItemImage(m_predefinedSites, imageFolderOpen, wxTreeItemIcon_SelectedExpanded);

    CSiteManagerXmlHandler_Tree handler(m_tree, m_predefinedSites, LastSelectionBelow('1', m_predefinedSites), true);
    // A walk that stops early still leaves the predefined root in place, and the function returns
    // true.
    CSiteManager::Load(servers, handler);
    return true;
}

// Option "Sitemanager last selected" below one of the roots: "0" alone
// selects that root and is still offered to the walk as a name.
wxString CSiteManagerDialog::LastSelectionBelow(wxChar root, const wxTreeItemId& rootItem) const
{
    // The option holds a path written by StoreLastSelection. For example, "0/Work/Site" below root
    // '0' is handed to the walk as "/Work/Site".
    const wxString last = COptions::Get()->GetStringOption(OPTION_SITEMANAGER_LASTSELECTED);
    if (last.empty() || last[0] != root) {
        return wxString();
    }
    if (last.size() == 1) {
        m_tree->SelectItemQuietly(rootItem);
        return last;
    }
    return last.Mid(1);
}

void CSiteManagerDialog::MarkConnectedSite(int index)
{
    t_siteLink& link = (*m_connectedSites)[static_cast<size_t>(index)];
    const wxString& path = link.path_before;
    // Predefined sites cannot be renamed or moved, so their path stays as it was.
    if (path.StartsWith(wxS("1"))) {
        link.path_after = path;
        return;
    }
    // An empty path_before, as for a server being added, matches neither root and leaves the link
    // unmarked.
    if (!path.StartsWith(wxS("0"))) {
        return;
    }
    std::vector<wxString> segments;
    if (!CSiteManager::UnescapeSitePath(path.Mid(1), segments)) {
        return;
    }
    wxTreeItemId item = m_ownSites;
    // Each segment is matched against the child labels, and the first child with an equal label is
    // taken. One missing level leaves the link unmarked.
    for (const wxString& segment : segments) {
        wxTreeItemIdValue cookie;
        wxTreeItemId child = m_tree->GetFirstChild(item, cookie);
        while (child && m_tree->GetItemText(child) != segment) {
            child = m_tree->GetNextChild(item, cookie);
        }
        if (!child) {
            return;
        }
        item = child;
    }
    CSiteManagerItemData* data = GetData(item);
    // A path that ends at a bookmark or a folder marks nothing; only a site item stores the link's
    // index.
    if (data && data->type == CSiteManagerItemData::SITE) {
        static_cast<CSiteManagerItemData_Site*>(data)->connected_item = index;
    }
}

wxString CSiteManagerDialog::BuildSitePath(const wxTreeItemId& start, bool stopAtSite) const
{
    if (!m_tree || !start) {
        return wxString();
    }
    CSiteManagerItemData* data = GetData(start);
    // Folders and the roots carry no item data, so they yield an empty path. A selected folder is
    // therefore stored as an empty last selection.
    if (!data) {
        return wxString();
    }
    wxTreeItemId item = start;
    if (stopAtSite && data->type == CSiteManagerItemData::BOOKMARK) {
        item = m_tree->GetItemParent(item);
    }
    wxString path;
    while (item) {
        if (item == m_predefinedSites) {
            return wxS("1") + path;
        }
        if (item == m_ownSites) {
            break;
        }
        // Labels are escaped so that a "/" inside a name does not split it. A site "A" in folder
        // "Work" gives "0/Work/A".
        path = wxS("/") + CSiteManager::EscapeSegment(m_tree->GetItemText(item)) + path;
        item = m_tree->GetItemParent(item);
    }
    return wxS("0") + path;
}

void CSiteManagerDialog::SaveTree()
{
    if (!m_guard || !m_tree) {
        return;
    }
    CSitesFile file('0');
    // The file is loaded again instead of reusing what LoadTree read, so only the "Servers" part
    // is replaced and the rest of the document is written back as currently loaded.
    TiXmlElement* document = file.Load();
    if (!document) {
        wxMessageBoxEx(file.GetError() + wxS("\n") + _("Any changes made in the Site Manager could not be saved."),
                       _("Error loading xml file"), wxICON_ERROR, this);
        return;
    }
    // m_unshown takes what it needs from the current "Servers" element before every "Servers"
    // element is removed and one is rebuilt from the tree.
    m_unshown.TakeNew(document->FirstChildElement("Servers"));
    while (TiXmlElement* old = document->FirstChildElement("Servers")) {
        document->RemoveChild(old);
    }
    TiXmlElement* servers = document->LinkEndChild(new TiXmlElement("Servers"))->ToElement();
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = m_tree->GetFirstChild(m_ownSites, cookie); child;
         child = m_tree->GetNextChild(m_ownSites, cookie)) {
        WriteItem(servers, child, true);
    }
    m_unshown.WriteInto(servers, m_ownSites);
    // A write failure is reported unless CSitesFile has write errors silenced. The dialog closes
    // either way.
    if (!file.Save() && !CSitesFile::WriteErrorsSilenced()) {
        wxMessageBoxEx(wxString::Format(_("Could not write \"%s\", any changes to the Site Manager could not be "
                                          "saved: %s"),
                                        file.GetFileName(), file.GetError()),
                       _("Error writing xml file"), wxICON_ERROR, this);
    }
}

void CSiteManagerDialog::WriteItem(TiXmlElement* parent, const wxTreeItemId& item, bool save)
{
    const wxString label = m_tree->GetItemText(item);
    CSiteManagerItemData* data = GetData(item);
    if (!data) {
        TiXmlElement* folder = parent->LinkEndChild(new TiXmlElement("Folder"))->ToElement();
        // Folders have no item data. Their expanded state is written as "1" or "0".
        folder->SetAttribute("expanded", m_tree->IsExpanded(item) ? "1" : "0");
        AddTextElement(folder, label);
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = m_tree->GetFirstChild(item, cookie); child;
             child = m_tree->GetNextChild(item, cookie)) {
            WriteItem(folder, child, save);
        }
        if (save) {
            m_unshown.WriteInto(folder, item);
        }
        return;
    }

    if (data->type == CSiteManagerItemData::BOOKMARK) {
        TiXmlElement* bookmark = parent->LinkEndChild(new TiXmlElement("Bookmark"))->ToElement();
        AddTextElement(bookmark, "Name", label);
        AddTextElement(bookmark, "LocalDir", data->local_dir);
        AddTextElement(bookmark, "RemoteDir", data->remote_dir.Serialize());
        AddTextElementRaw(bookmark, "SyncBrowsing", data->sync ? "1" : "0");
        return;
    }

    auto* site = static_cast<CSiteManagerItemData_Site*>(data);
    TiXmlElement* node = parent->LinkEndChild(new TiXmlElement("Server"))->ToElement();
    // The label is the site's name even when the entry was renamed while
    // another one was selected, so its record was not stored since.
    CServer server = site->server;
    server.SetName(label);
    SetServer(node, server);
    AddTextElement(node, "Comments", site->comments);
    AddTextElement(node, "LocalDir", site->local_dir);
    AddTextElement(node, "RemoteDir", site->remote_dir.Serialize());
    AddTextElementRaw(node, "SyncBrowsing", site->sync ? "1" : "0");
    // The site's label goes in as the element's text after its setting elements, and its bookmarks
    // follow as child elements.
    AddTextElement(node, label);
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = m_tree->GetFirstChild(item, cookie); child; child = m_tree->GetNextChild(item, cookie)) {
        WriteItem(node, child, save);
    }

    // The index is checked against the list before use. When `save` is false, the connected links
    // and m_unshown are left alone.
    if (save && site->connected_item != -1 && m_connectedSites &&
        static_cast<size_t>(site->connected_item) < m_connectedSites->size()) {
        t_siteLink& link = (*m_connectedSites)[static_cast<size_t>(site->connected_item)];
        // A link learns the site's saved path only while its server still equals the site's
        // server.
        if (link.server == site->server) {
            link.path_after = BuildSitePath(item);
            link.server = site->server;
        }
    }
}

void CSiteManagerDialog::StoreLastSelection()
{
    COptions::Get()->SetStringOption(OPTION_SITEMANAGER_LASTSELECTED, BuildSitePath(m_tree->GetSelection(), false));
}

bool CSiteManagerDialog::EndWith(int result)
{
    // If Verify fails, the dialog stays open with the offending control focused. The selected
    // entry's controls must be stored into the item data before SaveTree writes the tree.
    if (!Verify()) {
        return false;
    }
    StoreSelectedItem();
    SaveTree();
    StoreLastSelection();
    EndModal(result);
    return true;
}

void CSiteManagerDialog::OnOK(wxCommandEvent&)
{
    EndWith(wxID_OK);
}

void CSiteManagerDialog::OnCancel(wxCommandEvent&)
{
    // Cancel writes nothing and does not record the selection, so all edits made in the tree are
    // dropped.
    EndModal(wxID_CANCEL);
}

void CSiteManagerDialog::OnConnect(wxCommandEvent&)
{
    // A folder or no selection has no item data, so there is nothing to connect to and the bell
    // sounds.
    if (!GetData(m_tree->GetSelection()) || !EndWith(wxID_YES)) {
        wxBell();
    }
}

void CSiteManagerDialog::OnItemActivated(wxTreeEvent& event)
{
    // Activating a folder is passed on, so the tree's own handling of activation applies.
    if (!GetData(event.GetItem())) {
        event.Skip();
        return;
    }
    if (!EndWith(wxID_YES)) {
        wxBell();
    }
}

bool CSiteManagerDialog::GetSelectedSite(CSiteManagerItemData_Site& out) const
{
    if (!m_tree) {
        return false;
    }
    const wxTreeItemId item = m_tree->GetSelection();
    CSiteManagerItemData* data = GetData(item);
    if (!data) {
        return false;
    }
    if (data->type == CSiteManagerItemData::SITE) {
        out = *static_cast<CSiteManagerItemData_Site*>(data);
    }
    else {
        CSiteManagerItemData_Site* site = GetSiteData(m_tree->GetItemParent(item));
        if (!site) {
            return false;
        }
        out = *site;
        // The bookmark's directories override the site's only when they are non-empty. For
        // example, site "/home" and "/pub" with bookmark "" and "/pub/x" give "/home" and
        // "/pub/x".
        if (!data->local_dir.empty()) {
            out.local_dir = data->local_dir;
        }
        if (!data->remote_dir.empty()) {
            out.remote_dir = data->remote_dir;
        }
        // Sync stays on only when both resulting directories are set and the bookmark asked for
        // it.
        out.sync = !out.local_dir.empty() && !out.remote_dir.empty() && data->sync;
    }
    // For a bookmark, stopAtSite makes this the owning site's path.
    out.path = BuildSitePath(item);
    return true;
}

CSiteManagerItemData* CSiteManagerDialog::GetData(const wxTreeItemId& item) const
{
    return item ? static_cast<CSiteManagerItemData*>(m_tree->GetItemData(item)) : nullptr;
}

CSiteManagerItemData_Site* CSiteManagerDialog::GetSiteData(const wxTreeItemId& item) const
{
    CSiteManagerItemData* data = GetData(item);
    return data && data->type == CSiteManagerItemData::SITE ? static_cast<CSiteManagerItemData_Site*>(data) : nullptr;
}

bool CSiteManagerDialog::IsPredefinedItem(wxTreeItemId item) const
{
    if (!m_predefinedSites) {
        return false;
    }
    // This walks up through the ancestors until it reaches the predefined root or runs out of
    // parents.
    while (item) {
        if (item == m_predefinedSites) {
            return true;
        }
        item = m_tree->GetItemParent(item);
    }
    return false;
}

void CSiteManagerDialog::OnSelChanging(wxTreeEvent& event)
{
    // While items are being deleted, selection changes are not verified or stored.
    if (m_isDeleting) {
        return;
    }
    // A Verify failure vetoes the change, so the selection stays on the entry whose controls are
    // wrong.
    if (!Verify()) {
        event.Veto();
    }
    StoreSelectedItem();
}

void CSiteManagerDialog::OnItemDeleted(wxTreeEvent& event)
{
    // What m_unshown keeps for a deleted item is dropped together with it.
    m_unshown.Forget(event.GetItem());
}

void CSiteManagerDialog::OnSelChanged(wxTreeEvent&)
{
    // During deletion the properties are not shown again for each intermediate selection.
    if (!m_isDeleting) {
        ShowItemProperties();
    }
}
