// The remote tree's commands: its context menu and keys, new directories,
// renaming in place, permissions, URLs and dragging a directory out.

#include "interface/views/remote/remote_tree_view.h"

#include "engine/commands.h"
#include "engine/listing/directory_listing.h"
#include "engine/server_path_separators.h"
#include "interface/app/message_box.h"
#include "interface/dialogs/chmod_dialog.h"
#include "interface/dialogs/input_dialog.h"
#include "interface/filters/filter_manager.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/local_file_name_cleaning.h"
#include "interface/tab/recursive_operation.h"
#include "interface/tab/state.h"
#include "interface/views/drag_drop_manager.h"
#include "interface/views/remote/remote_directory_prompt.h"
#include "interface/views/remote/remote_url.h"
#include "interface/views/remote_data_object.h"

#include <wx/dnd.h>
#include <wx/menu.h>
#include <wx/xrc/xmlres.h>

#include <memory>

namespace {

// Hands the command to the tab's command queue. When the state has no queue, the command is
// destroyed with the unique_ptr when the call ends.
void Send(CState& state, std::unique_ptr<CCommand> command)
{
    if (CCommandQueue* queue = state.GetCommandQueue()) {
        queue->ProcessCommand(std::move(command));
    }
}

}  // namespace

void CRemoteTreeView::OnContextMenu(wxTreeEvent& event)
{
    // Kept so that the menu handlers, which receive only a command event, act on the item that was
    // right-clicked.
    m_menuItem = event.GetItem();
    std::unique_ptr<wxMenu> menu(wxXmlResource::Get()->LoadMenu(wxS("ID_MENU_REMOTETREE")));
    if (!menu) {
        return;
    }
    // A click on empty space gives an invalid item and so an empty path, which turns off every
    // entry in the list below.
    const CServerPath path = m_menuItem.IsOk() ? GetPathOfItem(m_menuItem) : CServerPath();
    const bool usable = m_pState->IsRemoteIdle() && !path.empty();
    for (const char* id : {"ID_DOWNLOAD", "ID_ADDTOQUEUE", "ID_MKDIR", "ID_MKDIR_CHGDIR", "ID_DELETE", "ID_CHMOD",
                           "ID_RENAME", "ID_GETURL"}) {
        menu->Enable(XRCID(id), usable);
    }
    // A top-level path has no parent to rename it in, so renaming stays off even while the tab is
    // idle.
    if (!path.HasParent()) {
        menu->Enable(XRCID("ID_RENAME"), false);
    }
    // Transfers need a writeable local directory, whatever the remote state is.
    if (!m_pState->GetLocalDir().IsWriteable()) {
        menu->Enable(XRCID("ID_DOWNLOAD"), false);
        menu->Enable(XRCID("ID_ADDTOQUEUE"), false);
    }
    PopupMenu(menu.get());
}

void CRemoteTreeView::OnChar(wxKeyEvent& event)
{
    // Keys act on the selected item, not on the last right-clicked one. The empty event only fills
    // the handlers' parameter.
    m_menuItem = GetSelection();
    wxCommandEvent command(wxEVT_MENU);
    switch (event.GetKeyCode()) {
    case WXK_DELETE:
    case WXK_NUMPAD_DELETE:
        OnMenuDelete(command);
        break;
    case WXK_F2:
        OnMenuRename(command);
        break;
    default:
        // Other keys are passed on to the default handling.
        event.Skip();
        break;
    }
}

void CRemoteTreeView::OnMenuDownload(wxCommandEvent& event)
{
    const CLocalPath localDir = m_pState->GetLocalDir();
    if (!localDir.IsWriteable()) {
        wxBell();
        return;
    }
    if (!m_pState->IsRemoteIdle() || !m_menuItem.IsOk()) {
        return;
    }
    const CServerPath path = GetPathOfItem(m_menuItem);
    if (path.empty()) {
        return;
    }
    CLocalPath localTarget = localDir;
    // The download goes into a local subdirectory named after the item's text, cleaned by
    // SanitizeLocalFileName.
    localTarget.AddSegment(SanitizeLocalFileName(GetItemText(m_menuItem)));
    CRecursiveOperation* recursion = m_pState->GetRecursiveOperation();
    recursion->AddDirectory(path, wxString(), localTarget, false);
    const CFilterManager filters;
    // The directory must be added before the operation starts. ID_ADDTOQUEUE only fills the queue;
    // any other id, including the plain download entry, downloads. SelectionPath() is passed in
    // the same place where OnMenuDelete passes its finalDir.
    recursion->StartRecursiveOperation(
        event.GetId() == XRCID("ID_ADDTOQUEUE") ? recursive_queue_download : recursive_download, path,
        filters.GetActiveFilters(false), true, SelectionPath());
}

void CRemoteTreeView::OnMenuDelete(wxCommandEvent&)
{
    if (!m_pState->IsRemoteIdle() || !m_menuItem.IsOk()) {
        return;
    }
    const CServerPath path = GetPathOfItem(m_menuItem);
    if (path.empty()) {
        return;
    }
    if (wxMessageBoxEx(_("Really delete all selected files and/or directories from the server?"),
                       _("Confirmation needed"), wxICON_QUESTION | wxYES_NO, this) != wxYES) {
        return;
    }
    // A top-level directory is handed over as itself with no name. Any other directory is handed
    // over as a named child of its parent, and the work starts there. For example, /a/b starts at
    // /a with the name b, and / starts at / with an empty name.
    const bool top = !path.HasParent();
    const CServerPath startDir = top ? path : path.GetParent();
    CRecursiveOperation* recursion = m_pState->GetRecursiveOperation();
    recursion->AddDirectory(startDir, top ? wxString() : GetItemText(m_menuItem), CLocalPath(), false);

    CServerPath finalDir = SelectionPath();
    // A selection on the deleted directory or below it would be gone afterwards, so the tab ends
    // in the start directory instead. For example, deleting /a/b while /a/b/c is selected ends at
    // /a.
    if (finalDir == path || finalDir.IsSubdirOf(path, false)) {
        finalDir = startDir;
    }
    const CFilterManager filters;
    recursion->StartRecursiveOperation(recursive_delete, startDir, filters.GetActiveFilters(false), top, finalDir);
}

void CRemoteTreeView::OnMenuRename(wxCommandEvent&)
{
    if (!m_pState->IsRemoteIdle() || !m_menuItem.IsOk()) {
        return;
    }
    const CServerPath path = GetPathOfItem(m_menuItem);
    if (path.empty() || !path.HasParent()) {
        return;
    }
    // Only opens the in-place editor; OnEndLabelEdit sends the rename.
    EditLabel(m_menuItem);
}

void CRemoteTreeView::OnBeginLabelEdit(wxTreeEvent& event)
{
    // A veto here keeps the editor from opening at all, both while the tab is busy and for a
    // top-level path.
    if (!m_pState->IsRemoteIdle()) {
        event.Veto();
        return;
    }
    const CServerPath path = GetPathOfItem(event.GetItem());
    if (path.empty() || !path.HasParent()) {
        event.Veto();
    }
}

void CRemoteTreeView::OnEndLabelEdit(wxTreeEvent& event)
{
    if (event.IsEditCancelled()) {
        event.Veto();
        return;
    }
    const wxTreeItemId item = event.GetItem();
    if (!m_pState->IsRemoteIdle() || !item.IsOk() || GetItemData(item)) {
        event.Veto();
        return;
    }
    const CServerPath path = GetPathOfItem(item);
    if (path.empty() || !path.HasParent()) {
        event.Veto();
        return;
    }
    const CServerPath parent = path.GetParent();
    const wxString oldName = GetItemText(item);
    const wxString newName = event.GetLabel();
    // An unchanged name needs no command on the server.
    if (newName == oldName) {
        event.Veto();
        return;
    }
    // A name that is empty or would be read as several segments renames
    // nothing the user meant.
    bool valid = !newName.empty();
    // Separators are judged for the kind of path being renamed, so a name that holds one would
    // reach into another directory.
    for (const wxUniChar c : newName) {
        if (IsSegmentSeparator(path, c)) {
            valid = false;
            break;
        }
    }
    if (!valid) {
        wxBell();
        event.Veto();
        return;
    }

    // Taken before the rename is sent and the tab moves to the parent, so the user's place can be
    // restored afterwards.
    const CServerPath selection = SelectionPath();
    Send(*m_pState, std::make_unique<CRenameCommand>(parent, oldName, parent, newName));
    // Listing the parent after the rename is queued shows the directory under its new name.
    m_pState->ChangeRemoteDir(parent, wxString(), 0, false);

    if (selection.empty() || selection == parent) {
        return;
    }
    if (selection == path || selection.IsSubdirOf(path, false)) {
        // The tab follows into the same place under the new name.
        std::vector<wxString> below;
        // Collects the segments below the renamed directory from the bottom up, so they end in
        // top-down order. Example: renaming /a/b to c with /a/b/d/e selected collects [d, e] and
        // builds /a/c/d/e. The HasParent check stops the walk at the root.
        for (CServerPath current = selection; current != path && current.HasParent();
             current = current.GetParent()) {
            below.insert(below.begin(), current.GetLastSegment());
        }
        CServerPath renamed = parent;
        renamed.AddSegment(newName);
        for (const wxString& segment : below) {
            renamed.AddSegment(segment);
        }
        m_pState->ChangeRemoteDir(renamed, wxString(), 0, false);
    }
    else {
        // A selection outside the renamed directory is unaffected, and the tab returns to it.
        m_pState->ChangeRemoteDir(selection, wxString(), 0, false);
    }
}

void CRemoteTreeView::OnMenuChmod(wxCommandEvent&)
{
    if (!m_pState->IsRemoteIdle() || !m_menuItem.IsOk()) {
        return;
    }
    const CServerPath path = GetPathOfItem(m_menuItem);
    if (path.empty()) {
        return;
    }
    // A top-level path has no segment of its own to look up in a parent listing.
    const wxString label = path.HasParent() ? path.GetLastSegment() : wxString();

    // The nine permission slots stay zero when the parent listing is not cached, and the dialog
    // receives them like that.
    char permissions[9]{};
    bool cached = false;
    CDirectoryListing parentListing;
    // Only a cached listing of the parent is searched, matched by the entry's name.
    if (path.HasParent() && CacheLookup(path.GetParent(), parentListing)) {
        for (unsigned int i = 0; i < parentListing.GetCount(); ++i) {
            if (parentListing[i].name == label) {
                CChmodDialog::ConvertPermissions(*parentListing[i].permissions, permissions);
                cached = true;
                break;
            }
        }
    }

    auto dialog = std::make_unique<CChmodDialog>();
    if (!dialog->Create(this, 0, 1, GetItemText(m_menuItem), permissions)) {
        return;
    }
    // The dialog is modal, so the item, the connection and the idle state are checked again after
    // it closes.
    if (dialog->ShowModal() != wxID_OK || !m_menuItem.IsOk() || !m_pState->IsRemoteConnected() ||
        !m_pState->IsRemoteIdle()) {
        return;
    }
    const bool recursive = dialog->Recursive();
    CRecursiveOperation* recursion = m_pState->GetRecursiveOperation();
    // With known permissions, the directory itself is changed by one command, and only when the
    // dialog applies to directories. Without recursion that is all, and the tab goes back to the
    // selection to show the change. With recursion, the contents are walked from the directory
    // itself.
    if (cached) {
        const int applies = dialog->AppliesTo();
        if (applies == CChmodDialog::applyAll || applies == CChmodDialog::applyDirectories) {
            Send(*m_pState,
                 std::make_unique<CChmodCommand>(path.GetParent(), label, dialog->GetPermissions(permissions, true)));
        }
        if (!recursive) {
            const CServerPath selection = SelectionPath();
            if (!selection.empty()) {
                m_pState->ChangeRemoteDir(selection, wxString(), 0, false);
            }
            return;
        }
        recursion->AddDirectory(path, wxString(), CLocalPath(), false);
    }
    else if (path.HasParent()) {
        // The parent's listing tells the directory's own permissions.
        recursion->AddRestrictedDirectory(path.GetParent(), label, recursive);
    }
    else {
        // A top-level directory has no parent listing, so it is handed over as itself.
        recursion->AddRestrictedDirectory(path, wxString(), recursive);
    }
    // release() keeps the unique_ptr from deleting the dialog now that the recursive operation
    // holds it.
    recursion->SetChmodDialog(dialog.release());
    const CFilterManager filters;
    // The walk starts at the parent whenever there is one.
    recursion->StartRecursiveOperation(recursive_chmod, path.HasParent() ? path.GetParent() : path,
                                       filters.GetActiveFilters(false), !cached, SelectionPath());
}

// Returns the path of the new directory, or an empty path when the tab is busy, the prompt cannot
// be built, the dialog is cancelled or the input is not a path. Callers tell success apart by
// emptiness.
CServerPath CRemoteTreeView::MenuMkdir()
{
    if (!m_pState->IsRemoteIdle() || !m_menuItem.IsOk()) {
        return CServerPath();
    }
    CServerPath path = GetPathOfItem(m_menuItem);
    if (path.empty()) {
        return CServerPath();
    }
    CInputDialog dialog;
    if (!CreateNewDirectoryPrompt(dialog, this, path)) {
        return CServerPath();
    }
    if (dialog.ShowModal() != wxID_OK) {
        return CServerPath();
    }
    // The input is applied to the item's path, so a plain name becomes a child of it and a failure
    // gives a bell.
    if (!path.ChangePath(dialog.GetValue())) {
        wxBell();
        return CServerPath();
    }
    // The command is only queued; the returned path is where the directory will be.
    Send(*m_pState, std::make_unique<CMkdirCommand>(path));
    return path;
}

void CRemoteTreeView::OnMenuMkdir(wxCommandEvent&)
{
    const CServerPath path = MenuMkdir();
    CServerPath parent;
    // Listing the parent makes the new directory appear. The tab then returns to the selection
    // unless that was the parent already.
    if (path.HasParent()) {
        parent = path.GetParent();
        m_pState->ChangeRemoteDir(parent, wxString(), 0, false);
    }
    const CServerPath selection = SelectionPath();
    if (!selection.empty() && selection != parent) {
        m_pState->ChangeRemoteDir(selection, wxString(), 0, false);
    }
}

void CRemoteTreeView::OnMenuMkdirChgDir(wxCommandEvent&)
{
    const CServerPath path = MenuMkdir();
    // An empty path means nothing was created, so there is nowhere to go.
    if (!path.empty()) {
        m_pState->ChangeRemoteDir(path, wxString(), 0, false);
    }
}

void CRemoteTreeView::OnMenuGetUrl(wxCommandEvent&)
{
    // Only the path and the server record are read, so this handler does not check whether the tab
    // is idle.
    if (!m_menuItem.IsOk()) {
        return;
    }
    const CServerPath path = GetPathOfItem(m_menuItem);
    const CServer* server = m_pState->GetServer();
    if (path.empty() || !server) {
        wxBell();
        return;
    }
    // A single URL goes on the clipboard as a URL object.
    CopyRemoteUrls({FormatRemoteUrl(*server, path.GetPath())});
}

void CRemoteTreeView::OnBeginDrag(wxTreeEvent& event)
{
    if (!m_pState->IsRemoteIdle()) {
        wxBell();
        return;
    }
    if (!event.GetItem().IsOk()) {
        return;
    }
    const CServerPath path = GetPathOfItem(event.GetItem());
    // A top-level directory has no parent in which a drop could name it, so it cannot be dragged.
    if (path.empty() || !path.HasParent()) {
        return;
    }
    const wxString name = path.GetLastSegment();
    const CServer* server = m_pState->GetServer();
    if (name.empty() || !server) {
        return;
    }
    const CServerPath parent = path.GetParent();

    // The composite takes ownership of the object it is given; passing true makes it the preferred
    // format.
    auto* remote = new CRemoteDataObject(*server, parent);
    // One directory entry, with size -1 for an unknown size.
    remote->AddFile(name, true, -1, false);
    // Must run after the last AddFile and before the drag, since GetDataHere hands out the
    // document built here.
    remote->Finalize();
    wxDataObjectComposite composite;
    composite.Add(remote, true);

    // The manager records the source, the server, the parent and the document, so that a target in
    // this process can recognise the drag through IsFromThisDrag.
    CDragDropManager* manager = CDragDropManager::Init();
    manager->pDragSource = this;
    manager->server = *server;
    manager->remoteParent = parent;
    manager->SetRemoteData(*remote);

    wxDropSource source(this);
    source.SetData(composite);
    // DoDragDrop returns only when the drag ends, and offers copying only.
    source.DoDragDrop(wxDrag_CopyOnly);
    // Released after the drag has ended, whether or not anything was dropped.
    CDragDropManager::Release();
}
