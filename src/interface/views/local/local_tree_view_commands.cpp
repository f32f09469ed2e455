// The local tree's commands on one directory (the item of the context menu
// or, for keys, the selected one): uploads into the queue, new directories,
// deleting, renaming in place, opening in the file manager, and dragging a
// directory out.

#include "interface/views/local/local_tree_view.h"

#include "interface/app/message_box.h"
#include "interface/dialogs/input_dialog.h"
#include "interface/edit/open_in_file_manager.h"
#include "interface/queue/queue_view.h"
#include "interface/tab/state.h"
#include "interface/views/drag_drop_manager.h"
#include "interface/views/local/local_delete.h"
#include "interface/views/local/local_directory_creation.h"
#include "interface/views/local/local_mount_point.h"
#include "interface/views/local/local_tree_item_data.h"
#include "interface/views/local/rename_local_file.h"

#include <wx/dnd.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <memory>

namespace {

// Drops one trailing "/" but keeps the root whole: "/home/a/" becomes "/home/a", and "/" stays "/"
// because of the size check.
wxString WithoutSeparator(wxString path)
{
    if (path.size() > 1 && path.Last() == '/') {
        path.RemoveLast();
    }
    return path;
}

}  // namespace

void CLocalTreeView::BindCommands()
{
    // Upload and Add to queue share one handler, which tells them apart by the event's id.
    Bind(wxEVT_TREE_ITEM_MENU, &CLocalTreeView::OnContextMenu, this);
    Bind(wxEVT_CHAR, &CLocalTreeView::OnChar, this);
    Bind(wxEVT_MENU, &CLocalTreeView::OnMenuUpload, this, XRCID("ID_UPLOAD"));
    Bind(wxEVT_MENU, &CLocalTreeView::OnMenuUpload, this, XRCID("ID_ADDTOQUEUE"));
    Bind(wxEVT_MENU, &CLocalTreeView::OnMenuDelete, this, XRCID("ID_DELETE"));
    Bind(wxEVT_MENU, &CLocalTreeView::OnMenuRename, this, XRCID("ID_RENAME"));
    Bind(wxEVT_MENU, &CLocalTreeView::OnMenuMkdir, this, XRCID("ID_MKDIR"));
    Bind(wxEVT_MENU, &CLocalTreeView::OnMenuMkdirChgDir, this, XRCID("ID_MKDIR_CHGDIR"));
    Bind(wxEVT_MENU, &CLocalTreeView::OnMenuOpen, this, XRCID("ID_OPEN"));
    Bind(wxEVT_TREE_BEGIN_LABEL_EDIT, &CLocalTreeView::OnBeginLabelEdit, this);
    Bind(wxEVT_TREE_END_LABEL_EDIT, &CLocalTreeView::OnEndLabelEdit, this);
    Bind(wxEVT_TREE_BEGIN_DRAG, &CLocalTreeView::OnBeginDrag, this);
    Bind(wxEVT_TREE_DELETE_ITEM, &CLocalTreeView::OnDeleteItem, this);
}

void CLocalTreeView::OnDeleteItem(wxTreeEvent& event)
{
    // No id of a deleted item is kept.
    if (event.GetItem() == m_menuItem) {
        m_menuItem = wxTreeItemId();
    }
    if (event.GetItem() == m_dropHighlightItem) {
        m_dropHighlightItem = wxTreeItemId();
    }
    // Skipping lets the tree and any other handler of the delete event still see it.
    event.Skip();
}

bool CLocalTreeView::IsProtectedItem(const wxTreeItemId& item) const
{
    return item == m_desktopItem || item == m_homeItem || item == m_documentsItem || item == m_computerItem;
}

bool CLocalTreeView::IsChangeableItem(const wxTreeItemId& item) const
{
    // Invalid and protected items are rejected before any path is built; HasParent then excludes
    // the root "/".
    if (!item.IsOk() || IsProtectedItem(item)) {
        return false;
    }
    const CLocalPath path(GetPathOfItem(item));
    return path.HasParent() && path.IsWriteable() && !IsLocalMountPoint(path.GetPath());
}

// ---- The context menu and the keys

void CLocalTreeView::OnContextMenu(wxTreeEvent& event)
{
    // Kept because the menu's commands arrive later and act on this item, not on the selection.
    m_menuItem = event.GetItem();
    if (!m_menuItem.IsOk()) {
        return;
    }
    // The loaded menu is owned here and freed once PopupMenu returns.
    std::unique_ptr<wxMenu> menu(wxXmlResource::Get()->LoadMenu(wxS("ID_MENU_LOCALTREE")));
    if (!menu) {
        return;
    }
    const CLocalPath path(GetPathOfItem(m_menuItem));
    // Uploading needs a connection with a known remote path, and the root, which has no parent, is
    // never offered.
    const bool upload =
        path.HasParent() && m_pState->IsRemoteConnected() && !m_pState->GetRemotePath().empty();
    menu->Enable(XRCID("ID_UPLOAD"), upload);
    menu->Enable(XRCID("ID_ADDTOQUEUE"), upload);
    menu->Enable(XRCID("ID_MKDIR"), path.IsWriteable());
    const bool changeable = IsChangeableItem(m_menuItem);
    menu->Enable(XRCID("ID_DELETE"), changeable);
    menu->Enable(XRCID("ID_RENAME"), changeable);
    PopupMenu(menu.get());
}

void CLocalTreeView::OnChar(wxKeyEvent& event)
{
    // Keys act on the selection by making it the menu item, so Delete and F2 reuse the menu
    // handlers; every other key goes on to default handling.
    m_menuItem = GetSelection();
    wxCommandEvent command(wxEVT_MENU);
    const int code = event.GetKeyCode();
    if (code == WXK_DELETE || code == WXK_NUMPAD_DELETE) {
        OnMenuDelete(command);
    }
    else if (code == WXK_F2) {
        OnMenuRename(command);
    }
    else {
        event.Skip();
    }
}

// ---- Uploads

void CLocalTreeView::OnMenuUpload(wxCommandEvent& event)
{
    if (!m_menuItem.IsOk()) {
        return;
    }
    const CLocalPath path(GetPathOfItem(m_menuItem));
    const CServer* server = m_pState->GetServer();
    CServerPath remotePath = m_pState->GetRemotePath();
    // The conditions of the menu are checked again when the command runs, and the server is also
    // required here.
    if (!path.HasParent() || !m_pState->IsRemoteConnected() || !server || remotePath.empty()) {
        return;
    }
    if (!m_pQueueView) {
        wxBell();
        return;
    }
    // The directory's own name, whatever its label shows.
    if (!remotePath.ChangePath(path.GetLastSegment())) {
        return;
    }
    // The first argument is true only for Add to queue, which is the one difference between the
    // two menu entries.
    m_pQueueView->QueueLocalFolder(event.GetId() == XRCID("ID_ADDTOQUEUE"), false, path, remotePath, *server);
}

// ---- Deleting

void CLocalTreeView::OnMenuDelete(wxCommandEvent&)
{
    if (!IsChangeableItem(m_menuItem)) {
        return;
    }
    const wxString path = GetPathOfItem(m_menuItem);
    // The path is passed without its trailing separator, along with the state of the Shift key; on
    // failure or refusal nothing in the tree or tab changes.
    if (!DeleteLocalEntries(this, {WithoutSeparator(path)}, wxGetKeyState(WXK_SHIFT))) {
        return;
    }

    const wxTreeItemId selection = GetSelection();
    bool below = false;
    // Walks up from the selection to learn whether the deleted item is the selection or one of its
    // ancestors.
    for (wxTreeItemId i = selection; i.IsOk() && !below; i = GetItemParent(i)) {
        below = i == m_menuItem;
    }
    if (below) {
        // The tab's directory no longer exists, so it moves to the deleted directory's parent:
        // deleting "/a/b/" sets "/a/".
        CLocalPath parent(path);
        parent.MakeParent();
        m_pState->SetLocalDir(parent);
        Resync();
    }
    else if (GetItemParent(m_menuItem) == selection) {
        // The list shows the deleted directory's parent, so refreshing it also updates the tree
        // through the tab's state.
        m_pState->RefreshLocal();
    }
    else {
        Resync();
    }
}

// ---- Renaming

void CLocalTreeView::OnMenuRename(wxCommandEvent&)
{
    if (!IsChangeableItem(m_menuItem)) {
        wxBell();
        return;
    }
    // Only starts the in-place edit; the rename itself happens in OnEndLabelEdit.
    EditLabel(m_menuItem);
}

void CLocalTreeView::OnBeginLabelEdit(wxTreeEvent& event)
{
    // Checked here too, so an edit begun without the menu or F2 is refused the same way.
    if (!IsChangeableItem(event.GetItem())) {
        wxBell();
        event.Veto();
    }
}

void CLocalTreeView::OnEndLabelEdit(wxTreeEvent& event)
{
    // The tree sets the new label itself, and only after a rename worked.
    event.Veto();
    if (event.IsEditCancelled()) {
        return;
    }
    const wxTreeItemId item = event.GetItem();
    // The item is checked again when the edit ends, not only when it began.
    if (!IsChangeableItem(item)) {
        wxBell();
        return;
    }
    const wxString oldPath = GetPathOfItem(item);
    const wxString withoutSeparator = WithoutSeparator(oldPath);
    // For "/home/a/b/", withoutSeparator is "/home/a/b", parent "/home/a/" and oldName "b".
    const wxString parent = withoutSeparator.BeforeLast('/') + wxS("/");
    const wxString oldName = withoutSeparator.AfterLast('/');
    const wxString label = event.GetLabel();
    if (label.empty()) {
        wxBell();
        return;
    }
    // An unchanged name is no rename and needs no disk work.
    if (label == oldName) {
        return;
    }
    if (!RenameLocalFile(this, parent, oldName, label)) {
        return;
    }
    const wxString newName = CutLocalFileName(label);
    // The new path is the parent, the name from CutLocalFileName and a separator: with parent
    // "/home/a/" and name "c", "/home/a/c/".
    const wxString newPath = parent + newName + wxS("/");

    // The item and everything below it take the new path.
    std::vector<wxTreeItemId> work{item};
    while (!work.empty()) {
        const wxTreeItemId current = work.back();
        work.pop_back();
        // Items without path data are skipped. Each path starting with the old one has that prefix
        // swapped, so "/home/a/b/x/" becomes "/home/a/c/x/".
        if (auto* data = dynamic_cast<CLocalTreePathData*>(GetItemData(current))) {
            if (data->m_path.StartsWith(oldPath)) {
                data->m_path = newPath + data->m_path.Mid(oldPath.size());
            }
        }
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = GetFirstChild(current, cookie); child.IsOk();
             child = GetNextChild(current, cookie)) {
            work.push_back(child);
        }
    }
    SetItemText(item, newName);
    // The parent's children are sorted again so the renamed item moves to its place among them.
    SortChildren(GetItemParent(item));

    const wxTreeItemId selection = GetSelection();
    if (!selection.IsOk()) {
        // With no selection nothing in the tab depends on the renamed item, so only the tree is
        // brought in line.
        Resync();
        return;
    }
    bool below = false;
    for (wxTreeItemId i = selection; i.IsOk() && !below; i = GetItemParent(i)) {
        below = i == item;
    }
    if (below) {
        // The tab's directory follows the new name, also from below it.
        m_pState->SetLocalDir(CLocalPath(GetPathOfItem(selection)), nullptr, true);
    }
    else if (GetItemParent(item) == selection) {
        // The list shows the renamed directory's parent.
        m_pState->RefreshLocal();
    }
}

// ---- New directories and opening

wxString CLocalTreeView::CreateDirectoryFromMenu()
{
    if (!m_menuItem.IsOk()) {
        return wxString();
    }
    wxString base = GetPathOfItem(m_menuItem);
    // Ensures a trailing "/" so the typed name can be appended directly and the selection below
    // starts at the right place.
    if (!base.EndsWith(wxS("/"))) {
        base += '/';
    }
    if (!CLocalPath(base).IsWriteable()) {
        wxBell();
        return wxString();
    }
    CInputDialog dialog;
    if (!dialog.Create(this, _("Create directory"),
                       _("Please enter the name of the directory which should be created:"))) {
        wxBell();
        return wxString();
    }
    // The dialog shows the full path with only the default name selected: with base "/home/a/" (8
    // characters), the selection runs from 8 to the end, so typing replaces only "New directory".
    const wxString value = base + _("New directory");
    dialog.SetValue(value);
    dialog.SelectText(static_cast<int>(base.size()), static_cast<int>(value.size()));
    // A cancelled dialog also beeps and returns empty, as any failure does.
    if (dialog.ShowModal() != wxID_OK) {
        wxBell();
        return wxString();
    }
    // An empty result from CreateLocalDirectory means nothing was created.
    const wxString path = CreateLocalDirectory(base, dialog.GetValue());
    if (path.empty()) {
        wxBell();
    }
    return path;
}

void CLocalTreeView::OnMenuMkdir(wxCommandEvent&)
{
    if (!CreateDirectoryFromMenu().empty()) {
        // The new directory may lie inside the tab's directory, so both the tree and the list are
        // updated.
        Resync();
        m_pState->RefreshLocal();
    }
}

void CLocalTreeView::OnMenuMkdirChgDir(wxCommandEvent&)
{
    const wxString path = CreateDirectoryFromMenu();
    if (path.empty()) {
        return;
    }
    wxString error;
    // On failure a reported error is shown in a message box, and a failure without text only
    // beeps.
    if (m_pState->SetLocalDir(CLocalPath(path), &error, true)) {
        return;
    }
    if (!error.empty()) {
        wxMessageBoxEx(error, _("Failed to change directory"), wxICON_INFORMATION);
    }
    else {
        wxBell();
    }
}

void CLocalTreeView::OnMenuOpen(wxCommandEvent&)
{
    if (!m_menuItem.IsOk()) {
        return;
    }
    const wxString path = GetPathOfItem(m_menuItem);
    // An empty path is never passed to the file manager.
    if (!path.empty()) {
        OpenInFileManager(path);
    }
}

// ---- Dragging out

void CLocalTreeView::OnBeginDrag(wxTreeEvent& event)
{
    const wxTreeItemId item = event.GetItem();
    // Protected items, the root and mount points are never dragged out.
    if (!item.IsOk() || IsProtectedItem(item)) {
        return;
    }
    const wxString path = WithoutSeparator(GetPathOfItem(item));
    if (path == wxS("/") || IsLocalMountPoint(path)) {
        return;
    }
    CLocalPath parent(GetPathOfItem(item));
    // The drag needs the parent directory, which is stored as the source's location.
    if (!parent.MakeParent()) {
        return;
    }

    wxFileDataObject data;
    data.AddFile(path);
    // The shared drag state tells drop targets in this program that the drag came from this tree,
    // along with its parent directory and the dragged path.
    CDragDropManager* manager = CDragDropManager::Init();
    manager->pDragSource = this;
    manager->localParent = parent;
    manager->m_localFiles.push_back(path);

    wxDropSource source(data, this);
    const wxDragResult result = source.DoDragDrop(wxDrag_AllowMove);
    // Read before Release, which clears the shared state; a non-null target means the drop landed
    // inside the program.
    const bool droppedInside = manager->pDropTarget != nullptr;
    CDragDropManager::Release();
    // A copy or move done outside the program may have changed the local directory, so the list is
    // refreshed.
    if (!droppedInside && (result == wxDragCopy || result == wxDragMove)) {
        m_pState->RefreshLocal();
    }
}
