// The remote list's commands on its selection and on the shown directory:
// the context menu, downloads into the queue, new directories and empty
// files, deleting, renaming in place, permissions, URLs and refreshing.

#include "interface/views/remote/remote_list_view.h"

#include "engine/commands.h"
#include "engine/listing/directory_listing.h"
#include "interface/app/message_box.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/dialogs/chmod_dialog.h"
#include "interface/dialogs/input_dialog.h"
#include "interface/edit/edit_handler.h"
#include "interface/filters/filter_manager.h"
#include "interface/queue/queue_view.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/comparison_manager.h"
#include "interface/tab/local_file_name_cleaning.h"
#include "interface/tab/recursive_operation.h"
#include "interface/tab/state.h"
#include "interface/views/remote/empty_upload_file.h"
#include "interface/views/remote/remote_directory_prompt.h"
#include "interface/views/remote/remote_url.h"
#include "interface/views/vms_revision.h"

#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/xrc/xmlres.h>

#include <memory>

namespace {

// Hands the command to the tab's command queue; when the state has no queue, the command is not
// run and is destroyed when the unique_ptr parameter goes out of scope.
void Send(CState& state, std::unique_ptr<CCommand> command)
{
    if (CCommandQueue* queue = state.GetCommandQueue()) {
        queue->ProcessCommand(std::move(command));
    }
}

}  // namespace

// ID_DOWNLOAD and ID_ADDTOQUEUE share one handler, which tells them apart by the event id. The
// context menu handler is bound here too, so the menu is built fresh on each right click.
void CRemoteListView::BindCommands()
{
    Bind(wxEVT_CONTEXT_MENU, &CRemoteListView::OnContextMenu, this);
    Bind(wxEVT_MENU, &CRemoteListView::OnMenuDownload, this, XRCID("ID_DOWNLOAD"));
    Bind(wxEVT_MENU, &CRemoteListView::OnMenuDownload, this, XRCID("ID_ADDTOQUEUE"));
    Bind(wxEVT_MENU, &CRemoteListView::OnMenuEdit, this, XRCID("ID_EDIT"));
    Bind(wxEVT_MENU, &CRemoteListView::OnMenuEnter, this, XRCID("ID_ENTER"));
    Bind(wxEVT_MENU, &CRemoteListView::OnMenuMkdir, this, XRCID("ID_MKDIR"));
    Bind(wxEVT_MENU, &CRemoteListView::OnMenuMkdirChgDir, this, XRCID("ID_MKDIR_CHGDIR"));
    Bind(wxEVT_MENU, &CRemoteListView::OnMenuNewfile, this, XRCID("ID_NEW_FILE"));
    Bind(wxEVT_MENU, &CRemoteListView::OnMenuDelete, this, XRCID("ID_DELETE"));
    Bind(wxEVT_MENU, &CRemoteListView::OnMenuRename, this, XRCID("ID_RENAME"));
    Bind(wxEVT_MENU, &CRemoteListView::OnMenuChmod, this, XRCID("ID_CHMOD"));
    Bind(wxEVT_MENU, &CRemoteListView::OnMenuGeturl, this, XRCID("ID_GETURL"));
    Bind(wxEVT_MENU, &CRemoteListView::OnMenuRefresh, this, XRCID("ID_CONTEXT_REFRESH"));
}

// Keeps only selected rows that stand for real listing entries. It drops row 0 (the ".." row that
// OnMenuEnter turns into a parent change), rows without an item index, fill rows and indices that
// are not entries. Callers then index the listing with GetItemIndex(row) without checking for -1
// again, because this filter already removed those rows.
std::vector<long> CRemoteListView::SelectedEntryRows() const
{
    std::vector<long> rows;
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        const int index = GetItemIndex(row);
        if (row == 0 || index == -1 || IsFillRow(row) || !IsEntry(static_cast<unsigned int>(index))) {
            continue;
        }
        rows.push_back(row);
    }
    return rows;
}

// ---- The context menu

void CRemoteListView::OnContextMenu(wxContextMenuEvent& event)
{
    // While a label editor is open, the event is skipped so it goes on to default handling, and
    // the remote menu is not shown over the editor.
    if (GetEditControl()) {
        event.Skip();
        return;
    }
    // The menu is loaded from the XRC resource on every call and owned by the unique_ptr, so it is
    // destroyed after the modal PopupMenu returns.
    std::unique_ptr<wxMenu> menu(wxXmlResource::Get()->LoadMenu(wxS("ID_MENU_REMOTEFILELIST")));
    if (!menu) {
        return;
    }
    auto disable = [&menu](std::initializer_list<const char*> ids) {
        for (const char* id : ids) {
            menu->Enable(XRCID(id), false);
        }
    };
    // The FindItem guard makes repeated calls harmless, because more than one branch below may ask
    // to remove Enter.
    auto removeEnter = [&menu] {
        if (menu->FindItem(XRCID("ID_ENTER"))) {
            menu->Delete(XRCID("ID_ENTER"));
        }
    };

    // When the remote side is disconnected or busy, every server command is disabled, including
    // Refresh.
    if (!m_pState->IsRemoteConnected() || !m_pState->IsRemoteIdle()) {
        removeEnter();
        disable({"ID_DOWNLOAD", "ID_ADDTOQUEUE", "ID_MKDIR", "ID_MKDIR_CHGDIR", "ID_NEW_FILE", "ID_DELETE",
                 "ID_RENAME", "ID_CHMOD", "ID_EDIT", "ID_GETURL", "ID_CONTEXT_REFRESH"});
    }
    else {
        // counted includes every selected row that has an index, even row 0 and fill rows. So ".."
        // plus one directory gives counted 2, which removes Enter and disables Rename below.
        int counted = 0;
        bool realEntry = false;
        bool directory = false;
        for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
             row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
            const int index = GetItemIndex(row);
            if (index == -1) {
                continue;
            }
            ++counted;
            if (row == 0 || IsFillRow(row) || !IsEntry(static_cast<unsigned int>(index))) {
                continue;
            }
            realEntry = true;
            directory = directory || (*m_pDirectoryListing)[static_cast<unsigned int>(index)].is_dir();
        }
        // When only the ".." row or fill rows are selected, per-item commands are disabled. New
        // directory, new file and Refresh stay usable, because they act on the shown directory.
        if (!realEntry) {
            removeEnter();
            disable({"ID_DOWNLOAD", "ID_ADDTOQUEUE", "ID_DELETE", "ID_RENAME", "ID_CHMOD", "ID_EDIT", "ID_GETURL"});
        }
        else {
            // With the ".." row selected alongside entries, only the commands that act on one
            // named item are disabled.
            if (GetItemCount() && IsRowSelected(0)) {
                disable({"ID_RENAME", "ID_CHMOD", "ID_EDIT", "ID_GETURL"});
            }
            // Enter is kept only when the selection holds a directory. Edit is disabled as soon as
            // any directory is present.
            if (directory) {
                disable({"ID_EDIT"});
            }
            else {
                removeEnter();
            }
            if (counted > 1) {
                if (directory) {
                    removeEnter();
                }
                disable({"ID_RENAME"});
            }
            if (!m_pState->GetLocalDir().IsWriteable()) {
                disable({"ID_DOWNLOAD", "ID_ADDTOQUEUE"});
            }
        }
    }
    PopupMenu(menu.get());
}

// ---- Downloads

void CRemoteListView::OnMenuDownload(wxCommandEvent& event)
{
    // While the remote side is busy, files may still be queued but directories cannot be walked.
    // One selected directory makes the whole command beep and stop, instead of silently skipping
    // it later.
    const bool idle = m_pState->IsRemoteIdle();
    const CLocalPath localDir = m_pState->GetLocalDir();
    if (!localDir.IsWriteable()) {
        wxBell();
        return;
    }
    if (!idle && m_pDirectoryListing) {
        for (long row : SelectedEntryRows()) {
            if ((*m_pDirectoryListing)[static_cast<unsigned int>(GetItemIndex(row))].is_dir()) {
                wxBell();
                return;
            }
        }
    }
    TransferSelectedFiles(localDir, event.GetId() == XRCID("ID_ADDTOQUEUE"));
}

// Files go straight into the queue view. Directories are registered with the recursive operation
// and walked afterwards in one pass.
void CRemoteListView::TransferSelectedFiles(const CLocalPath& localParent, bool queueOnly)
{
    const CServer* server = m_pState->GetServer();
    if (!server || !m_pQueueView || !m_pDirectoryListing) {
        wxBell();
        return;
    }
    const std::vector<long> rows = SelectedEntryRows();
    if (rows.empty()) {
        return;
    }
    const CServerPath path = m_pDirectoryListing->m_path;
    const bool idle = m_pState->IsRemoteIdle();
    // Revision stripping applies only to VMS listings and only when the option is non-zero.
    const bool stripRevisions = path.GetType() == VMS && COptions::Get()->GetIntOption(OPTION_STRIP_VMS_REVISIONS);
    CRecursiveOperation* recursion = m_pState->GetRecursiveOperation();
    bool queued = false;
    bool walk = false;
    for (long row : rows) {
        const CDirentry& entry = (*m_pDirectoryListing)[static_cast<unsigned int>(GetItemIndex(row))];
        if (entry.is_dir()) {
            // Directories are skipped while busy, because the recursive operation is needed to
            // walk them.
            if (!idle) {
                continue;
            }
            CLocalPath localTarget = localParent;
            CServerPath remote = path;
            // A directory is registered only when both the local and the remote path accept its
            // name as a segment; a name either side refuses is skipped without a message.
            if (localTarget.AddSegment(SanitizeLocalFileName(entry.name)) && remote.AddSegment(entry.name)) {
                recursion->AddDirectory(path, entry.name, localTarget, entry.is_link());
                walk = true;
            }
            continue;
        }
        wxString localName = SanitizeLocalFileName(entry.name);
        if (stripRevisions) {
            localName = StripVMSRevision(localName);
        }
        // A separate local name is passed only when sanitizing or revision stripping changed it;
        // otherwise an empty string is passed.
        m_pQueueView->QueueFile(queueOnly, true, entry.name, localName != entry.name ? localName : wxString(),
                                localParent, path, *server, entry.size);
        queued = true;
    }
    // FinishQueueing runs once, after all files are added. It is told to start transfers unless
    // this was "add to queue".
    if (queued) {
        m_pQueueView->FinishQueueing(!queueOnly);
    }
    // One walk covers every directory registered above, and it starts only after the plain files
    // have been queued.
    if (walk) {
        StartRemoteWalk(queueOnly ? recursive_queue_download : recursive_download, path);
    }
}

// Comparison mode is left before the walk starts, then the walk is given the currently active
// filters.
void CRemoteListView::StartRemoteWalk(RecursiveOperationMode mode, const CServerPath& path)
{
    if (CComparisonManager* comparison = m_pState->GetComparisonManager(); comparison && comparison->IsComparing()) {
        comparison->ExitComparisonMode();
    }
    const CFilterManager filters;
    m_pState->GetRecursiveOperation()->StartRecursiveOperation(mode, path, filters.GetActiveFilters(false));
}

// ---- View, edit and enter

void CRemoteListView::OnMenuEdit(wxCommandEvent&)
{
    const CServer* server = m_pState->GetServer();
    if (!m_pState->IsRemoteConnected() || !m_pDirectoryListing || !server) {
        wxBell();
        return;
    }
    std::vector<CEditHandler::FileData> files;
    // Fill rows and rows without an index are skipped. But the ".." row, a non-entry or a
    // directory anywhere in the selection aborts the whole edit with a beep, so nothing is opened.
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        const int index = GetItemIndex(row);
        if (index == -1 || IsFillRow(row)) {
            continue;
        }
        if (row == 0 || !IsEntry(static_cast<unsigned int>(index)) ||
            (*m_pDirectoryListing)[static_cast<unsigned int>(index)].is_dir()) {
            wxBell();
            return;
        }
        const CDirentry& entry = (*m_pDirectoryListing)[static_cast<unsigned int>(index)];
        files.push_back({entry.name, entry.size});
    }
    CEditHandler* handler = CEditHandler::Get();
    if (!handler) {
        wxBell();
        return;
    }
    // The server is passed as a separate CServer object built from the current one.
    handler->Edit(CEditHandler::remote, files, m_pDirectoryListing->m_path, CServer(*server), this);
}

void CRemoteListView::OnMenuEnter(wxCommandEvent&)
{
    if (!m_pState->IsRemoteIdle() || !m_pDirectoryListing) {
        wxBell();
        return;
    }
    const long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    // Enter needs exactly one selected row; zero or several rows give a beep.
    if (row == -1 || GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) != -1) {
        wxBell();
        return;
    }
    // Row 0 is the parent row, so entering it changes to ".." relative to the listing's path.
    if (row == 0) {
        m_pState->ChangeRemoteDir(m_pDirectoryListing->m_path, "..", 0, false);
        return;
    }
    const int index = GetItemIndex(row);
    if (index == -1 || IsFillRow(row) || !IsEntry(static_cast<unsigned int>(index)) || !m_pState->GetServer()) {
        wxBell();
        return;
    }
    const CDirentry& entry = (*m_pDirectoryListing)[static_cast<unsigned int>(index)];
    if (!entry.is_dir()) {
        wxBell();
        return;
    }
    EnterDirectory(entry);
}

// ---- New directories and files

CServerPath CRemoteListView::MenuMkdir()
{
    // An empty CServerPath is the failure result, which lets OnMenuMkdirChgDir skip the directory
    // change.
    if (!m_pDirectoryListing || !m_pState->IsRemoteIdle()) {
        wxBell();
        return CServerPath();
    }
    const CServerPath start = m_pDirectoryListing->m_path;
    CInputDialog dialog;
    if (!CreateNewDirectoryPrompt(dialog, this, start)) {
        return CServerPath();
    }
    if (dialog.ShowModal() != wxID_OK) {
        return CServerPath();
    }
    // The dialog is modal, so the listing may have changed or the remote side become busy while it
    // was open. If the shown directory is no longer the one the prompt started from, the command
    // is dropped.
    if (!m_pDirectoryListing || m_pDirectoryListing->m_path != start || !m_pState->IsRemoteIdle()) {
        wxBell();
        return CServerPath();
    }
    CServerPath path = start;
    // The typed text is resolved against the starting directory, so it may be a single name or a
    // path.
    if (!path.ChangePath(dialog.GetValue())) {
        wxBell();
        return CServerPath();
    }
    // The path is returned once the command has been handed to the queue, not once the directory
    // exists.
    Send(*m_pState, std::make_unique<CMkdirCommand>(path));
    return path;
}

void CRemoteListView::OnMenuMkdir(wxCommandEvent&)
{
    MenuMkdir();
}

void CRemoteListView::OnMenuMkdirChgDir(wxCommandEvent&)
{
    const CServerPath path = MenuMkdir();
    // Only a non-empty path, meaning the mkdir command was sent, leads to the directory change.
    if (!path.empty()) {
        m_pState->ChangeRemoteDir(path, wxString(), 0, true);
    }
}

void CRemoteListView::OnMenuNewfile(wxCommandEvent&)
{
    if (!m_pState->IsRemoteIdle() || !m_pDirectoryListing) {
        wxBell();
        return;
    }
    CInputDialog dialog;
    if (!dialog.Create(this, _("Create empty file"), _("Please enter the name of the file which should be created:"))) {
        return;
    }
    if (dialog.ShowModal() != wxID_OK) {
        return;
    }
    const wxString name = dialog.GetValue();
    if (name.empty()) {
        wxBell();
        return;
    }
    // The listing is checked again because it may have been replaced while the modal dialog was
    // open.
    if (!m_pDirectoryListing) {
        wxBell();
        return;
    }
    // The new name is compared exactly against each entry name in the listing, so any clash stops
    // the action before anything is uploaded.
    for (unsigned int i = 0; i < m_pDirectoryListing->GetCount(); ++i) {
        if ((*m_pDirectoryListing)[i].name == name) {
            wxMessageBoxEx(_("Target filename already exists!"));
            return;
        }
    }
    wxString error;
    // The new file is made by uploading a local empty file. On failure the path is empty and error
    // holds the message shown below.
    const wxString localFile = CEmptyUploadFile::Get(error);
    if (localFile.empty()) {
        wxMessageBoxEx(error, _("Cannot create empty file"), wxICON_EXCLAMATION);
        return;
    }
    if (!m_pState->GetServer()) {
        wxBell();
        return;
    }
    // The transfer writes that empty file into the shown directory under the typed name.
    Send(*m_pState, std::make_unique<CFileTransferCommand>(localFile, m_pDirectoryListing->m_path, name, false,
                                                           t_transferSettings{}));
}

// ---- Delete

void CRemoteListView::OnMenuDelete(wxCommandEvent&)
{
    if (!m_pState->IsRemoteIdle() || !m_pDirectoryListing) {
        wxBell();
        return;
    }
    // This first pass only counts entries for the question. It skips the ".." row, fill rows and
    // non-entries, but a row without an index aborts with a beep.
    int files = 0;
    int directories = 0;
    bool directoryLink = false;
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        if (row == 0) {
            continue;
        }
        const int index = GetItemIndex(row);
        if (index == -1) {
            wxBell();
            return;
        }
        if (IsFillRow(row) || !IsEntry(static_cast<unsigned int>(index))) {
            continue;
        }
        const CDirentry& entry = (*m_pDirectoryListing)[static_cast<unsigned int>(index)];
        if (entry.is_dir()) {
            ++directories;
            directoryLink = directoryLink || entry.is_link();
        }
        else {
            ++files;
        }
    }

    // The wording depends on the counts. For example, 2 files and 1 directory give "2 files" and
    // "1 directory with its contents" in the combined sentence.
    wxString question;
    if (!directories) {
        question = wxString::Format(
            wxPLURAL("Really delete %d file from the server?", "Really delete %d files from the server?", files),
            files);
    }
    else if (!files) {
        question = wxString::Format(wxPLURAL("Really delete %d directory with its contents from the server?",
                                             "Really delete %d directories with their contents from the server?",
                                             directories),
                                    directories);
    }
    else {
        const wxString fileText = wxString::Format(wxPLURAL("%d file", "%d files", files), files);
        const wxString dirText = wxString::Format(
            wxPLURAL("%d directory with its contents", "%d directories with their contents", directories),
            directories);
        question = wxString::Format(_("Really delete %s and %s from the server?"), fileText, dirText);
    }
    if (wxMessageBoxEx(question, _("Confirmation needed"), wxICON_QUESTION | wxYES_NO, this) != wxYES) {
        return;
    }

    bool followLinks = false;
    // The extra dialog appears only if a selected directory is a link. Its ID_RECURSE radio button
    // decides whether such links are walked into or deleted as plain names.
    if (directoryLink) {
        wxDialog dialog;
        if (!wxXmlResource::Get()->LoadDialog(&dialog, this, wxS("ID_DELETE_SYMLINK"))) {
            wxBell();
            return;
        }
        if (dialog.ShowModal() != wxID_OK) {
            return;
        }
        followLinks = XRCCTRL(dialog, "ID_RECURSE", wxRadioButton)->GetValue();
    }

    const CServerPath path = m_pDirectoryListing->m_path;
    CRecursiveOperation* recursion = m_pState->GetRecursiveOperation();
    std::vector<wxString> names;
    bool walk = false;
    for (long row : SelectedEntryRows()) {
        const CDirentry& entry = (*m_pDirectoryListing)[static_cast<unsigned int>(GetItemIndex(row))];
        // Files, and directory links that are not followed, are deleted by name with a single
        // CDeleteCommand. Other directories go to the recursive delete. For example, file a,
        // directory d and link l with followLinks false send a delete for a and l, then walk d.
        if (!entry.is_dir() || (entry.is_link() && !followLinks)) {
            names.push_back(entry.name);
            continue;
        }
        CServerPath remote = path;
        if (remote.AddSegment(entry.name)) {
            recursion->AddDirectory(path, entry.name, CLocalPath(), true);
            walk = true;
        }
    }
    if (!names.empty()) {
        Send(*m_pState, std::make_unique<CDeleteCommand>(path, names));
    }
    if (walk) {
        StartRemoteWalk(recursive_delete, path);
    }
}

// ---- Rename

void CRemoteListView::OnMenuRename(wxCommandEvent&)
{
    // When an in-place editor is already open, it only gets the focus back.
    if (wxTextCtrl* editor = GetEditControl()) {
        editor->SetFocus();
        return;
    }
    const long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    // A row of 0 or less means either the ".." row or no selection. Renaming also needs exactly
    // one selected row with an index that is not a fill row.
    if (!m_pState->IsRemoteIdle() || row <= 0 || GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) != -1 ||
        GetItemIndex(row) == -1 || IsFillRow(row)) {
        wxBell();
        return;
    }
    EditLabel(row);
}

// Vetoes starting the label editor unless the remote side is idle and the row is a real entry
// other than ".." row 0.
bool CRemoteListView::CanBeginRename(const wxListEvent& event) const
{
    if (!m_pState->IsRemoteIdle() || !m_pDirectoryListing) {
        wxBell();
        return false;
    }
    const long row = event.GetIndex();
    const int index = GetItemIndex(row);
    return row > 0 && index != -1 && !IsFillRow(row) && IsEntry(static_cast<unsigned int>(index));
}

// Returning true accepts the edited label; every rejection returns false, so the old label stays.
bool CRemoteListView::OnRenameAccepted(const wxListEvent& event)
{
    if (!m_pState->IsRemoteIdle() || !m_pDirectoryListing) {
        wxBell();
        return false;
    }
    const long row = event.GetIndex();
    if (row == 0) {
        return false;
    }
    const int index = GetItemIndex(row);
    if (index == -1 || IsFillRow(row) || !IsEntry(static_cast<unsigned int>(index))) {
        wxBell();
        return false;
    }
    const CDirentry& entry = (*m_pDirectoryListing)[static_cast<unsigned int>(index)];
    const CServerPath& path = m_pDirectoryListing->m_path;

    wxString newName = event.GetLabel();
    CServerPath newPath = path;
    // ChangePath is given the flag true, and newPath then serves as the target directory passed to
    // CRenameCommand, which receives newName separately.
    if (newName.empty() || !newPath.ChangePath(newName, true)) {
        wxMessageBoxEx(_("Filename invalid"), _("Cannot rename file"), wxICON_EXCLAMATION);
        return false;
    }
    // Only when the target directory is the shown one can the listing be checked. An unchanged
    // name does nothing, and an existing name needs confirmation.
    if (newPath == path) {
        if (newName == entry.name) {
            return false;
        }
        for (unsigned int i = 0; i < m_pDirectoryListing->GetCount(); ++i) {
            if ((*m_pDirectoryListing)[i].name != newName) {
                continue;
            }
            if (wxMessageBoxEx(_("Target filename already exists, really continue?"), _("File exists"),
                               wxICON_QUESTION | wxYES_NO, this) != wxYES) {
                return false;
            }
            break;
        }
    }
    // The rename goes to the queue with the old directory and name plus the new directory and
    // name.
    Send(*m_pState, std::make_unique<CRenameCommand>(path, entry.name, newPath, newName));
    return true;
}

// ---- Permissions

void CRemoteListView::OnMenuChmod(wxCommandEvent&)
{
    if (!m_pState->IsRemoteConnected() || !m_pState->IsRemoteIdle() || !m_pDirectoryListing) {
        wxBell();
        return;
    }
    if (!HasSelection()) {
        wxBell();
        return;
    }
    int files = 0;
    int directories = 0;
    wxString name;
    // Merges the nine permission slots over the selection: 0 means not set yet, and -1 means
    // entries differ. For example, if a slot holds value A from the first entry and B from the
    // second, it becomes -1, and then 0 before the dialog opens.
    char permissions[9]{};
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        const int index = GetItemIndex(row);
        // Row 0 or a row without an index ends the command quietly, without a beep.
        if (row == 0 || index == -1) {
            return;
        }
        if (IsFillRow(row) || !IsEntry(static_cast<unsigned int>(index))) {
            continue;
        }
        const CDirentry& entry = (*m_pDirectoryListing)[static_cast<unsigned int>(index)];
        if (entry.is_dir()) {
            ++directories;
        }
        else {
            ++files;
        }
        // name ends up as the name of the last counted entry and is passed to the dialog.
        name = entry.name;
        char own[9]{};
        // Entries whose permissions cannot be converted are still counted but add nothing to the
        // merged slots.
        if (!CChmodDialog::ConvertPermissions(*entry.permissions, own)) {
            continue;
        }
        for (int i = 0; i < 9; ++i) {
            if (!permissions[i] || permissions[i] == own[i]) {
                permissions[i] = own[i];
            }
            else {
                permissions[i] = -1;
            }
        }
    }
    if (!files && !directories) {
        wxBell();
        return;
    }
    for (char& state : permissions) {
        if (state == -1) {
            state = 0;
        }
    }

    auto dialog = std::make_unique<CChmodDialog>();
    if (!dialog->Create(this, files, directories, name, permissions)) {
        return;
    }
    if (dialog->ShowModal() != wxID_OK) {
        return;
    }
    // Checked again because the dialog is modal and the state may have changed while it was open.
    if (!m_pState->IsRemoteConnected() || !m_pState->IsRemoteIdle() || !m_pDirectoryListing) {
        wxBell();
        return;
    }
    const int applies = dialog->AppliesTo();
    const bool recursive = dialog->Recursive();
    const CServerPath path = m_pDirectoryListing->m_path;
    CRecursiveOperation* recursion = m_pState->GetRecursiveOperation();
    bool walk = false;
    for (long row : SelectedEntryRows()) {
        const CDirentry& entry = (*m_pDirectoryListing)[static_cast<unsigned int>(GetItemIndex(row))];
        // Each entry gets its own permissions computed from its current ones when they are known,
        // and from nullptr otherwise.
        if ((applies == CChmodDialog::applyAll) || (applies == CChmodDialog::applyFiles && !entry.is_dir()) ||
            (applies == CChmodDialog::applyDirectories && entry.is_dir())) {
            char own[9]{};
            const bool known = CChmodDialog::ConvertPermissions(*entry.permissions, own);
            Send(*m_pState, std::make_unique<CChmodCommand>(
                                path, entry.name, dialog->GetPermissions(known ? own : nullptr, entry.is_dir())));
        }
        // Recursion is independent of the applies-to choice, so directories are walked even when
        // only files are changed.
        if (recursive && entry.is_dir()) {
            recursion->AddDirectory(path, entry.name, CLocalPath(), false);
            walk = true;
        }
    }
    // Without a walk, the directory is listed again so the new permissions are shown.
    if (!walk) {
        m_pState->ChangeRemoteDir(path, wxString(), 0, true);
        return;
    }
    // The dialog is released to the recursive operation so its settings outlive this handler
    // during the walk.
    recursion->SetChmodDialog(dialog.release());
    StartRemoteWalk(recursive_chmod, path);
    // If the operation is not in chmod mode after the start, the walk is not running and the
    // directory is listed again.
    if (recursion->GetOperationMode() != recursive_chmod) {
        m_pState->ChangeRemoteDir(path, wxString(), 0, false);
    }
}

// ---- URLs and refreshing

void CRemoteListView::OnMenuGeturl(wxCommandEvent&)
{
    const CServer* server = m_pState->GetServer();
    if (!m_pDirectoryListing || !server) {
        return;
    }
    if (!HasSelection()) {
        wxBell();
        return;
    }
    std::vector<wxString> urls;
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        const int index = GetItemIndex(row);
        if (index == -1 || IsFillRow(row)) {
            continue;
        }
        // The ".." row aborts the whole command, while fill rows and non-entries are only skipped.
        if (row == 0) {
            wxBell();
            return;
        }
        if (!IsEntry(static_cast<unsigned int>(index))) {
            continue;
        }
        const CDirentry& entry = (*m_pDirectoryListing)[static_cast<unsigned int>(index)];
        // Each URL combines the server with the entry's full path in the listing's directory.
        urls.push_back(FormatRemoteUrl(*server, m_pDirectoryListing->m_path.FormatFilename(entry.name)));
    }
    if (urls.empty()) {
        wxBell();
        return;
    }
    CopyRemoteUrls(urls);
}

void CRemoteListView::OnMenuRefresh(wxCommandEvent&)
{
    m_pState->RefreshRemote();
}
