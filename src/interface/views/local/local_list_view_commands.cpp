// The local list's commands on its selection and on the shown directory:
// activation, the context menu, uploads into the queue, new directories,
// deleting, renaming in place, editing, opening in other programs and the
// keys.

#include "interface/views/local/local_list_view.h"

#include "engine/local/local_file_system.h"
#include "interface/app/message_box.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/dialogs/conditional_dialog.h"
#include "interface/dialogs/input_dialog.h"
#include "interface/edit/edit_handler.h"
#include "interface/edit/file_runs_itself.h"
#include "interface/edit/open_command.h"
#include "interface/edit/open_in_file_manager.h"
#include "interface/edit/system_association.h"
#include "interface/queue/queue_view.h"
#include "interface/tab/state.h"
#include "interface/views/local/local_delete.h"
#include "interface/views/local/local_directory_creation.h"
#include "interface/views/local/local_mount_point.h"
#include "interface/views/local/rename_local_file.h"
#include "platform/detached_start.h"

#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <memory>

// ID_UPLOAD and ID_ADDTOQUEUE share OnMenuUpload, which tells them apart by the event's id.
void CLocalListView::BindCommands()
{
    Bind(wxEVT_LIST_ITEM_ACTIVATED, &CLocalListView::OnItemActivated, this);
    Bind(wxEVT_CONTEXT_MENU, &CLocalListView::OnContextMenu, this);
    Bind(wxEVT_MENU, &CLocalListView::OnMenuUpload, this, XRCID("ID_UPLOAD"));
    Bind(wxEVT_MENU, &CLocalListView::OnMenuUpload, this, XRCID("ID_ADDTOQUEUE"));
    Bind(wxEVT_MENU, &CLocalListView::OnMenuMkdir, this, XRCID("ID_MKDIR"));
    Bind(wxEVT_MENU, &CLocalListView::OnMenuMkdirChgDir, this, XRCID("ID_MKDIR_CHGDIR"));
    Bind(wxEVT_MENU, &CLocalListView::OnMenuDelete, this, XRCID("ID_DELETE"));
    Bind(wxEVT_MENU, &CLocalListView::OnMenuRename, this, XRCID("ID_RENAME"));
    Bind(wxEVT_MENU, &CLocalListView::OnMenuOpen, this, XRCID("ID_OPEN"));
    Bind(wxEVT_MENU, &CLocalListView::OnMenuEdit, this, XRCID("ID_EDIT"));
    Bind(wxEVT_MENU, &CLocalListView::OnMenuEnter, this, XRCID("ID_ENTER"));
    Bind(wxEVT_MENU, &CLocalListView::OnMenuRefresh, this, XRCID("ID_CONTEXT_REFRESH"));
    Bind(wxEVT_LIST_BEGIN_DRAG, &CLocalListView::OnBeginDrag, this);
}

// Returns the selected rows that are real entries, in list order. The parent row (row 0 when
// m_hasParent) and fill rows are left out, and the walk stops at the first row without data.
// Callers dereference GetData of these rows without a check and rely on this filtering.
std::vector<long> CLocalListView::SelectedEntryRows() const
{
    std::vector<long> rows;
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        if (m_hasParent && row == 0) {
            continue;
        }
        const CLocalFileData* data = GetData(row);
        if (!data) {
            break;
        }
        if (data->comparisonFlags != fill) {
            rows.push_back(row);
        }
    }
    return rows;
}

// `name` is either an entry name from the shown directory or the path MenuMkdir returned. On
// failure the state's error text is shown if it gave one, else the bell rings.
void CLocalListView::ChangeDirWithMessage(const wxString& name)
{
    wxString error;
    if (m_pState->SetLocalDir(name, &error, true)) {
        return;
    }
    if (!error.empty()) {
        wxMessageBoxEx(error, _("Failed to change directory"), wxICON_INFORMATION);
    }
    else {
        wxBell();
    }
}

// ---- Activation

void CLocalListView::OnItemActivated(wxListEvent& event)
{
    ActivateRow(event.GetIndex());
}

// With several rows selected, `row` is ignored: the selection is uploaded, or the bell rings if
// the parent row is among it. A single directory follows OPTION_DOUBLECLICK_ACTION_DIRECTORY, a
// single file OPTION_DOUBLECLICK_ACTION_FILE.
void CLocalListView::ActivateRow(long row)
{
    int selected = 0;
    bool parentSelected = false;
    for (long r = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); r != -1;
         r = GetNextItem(r, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        ++selected;
        parentSelected = parentSelected || (m_hasParent && r == 0);
    }
    if (selected > 1) {
        if (parentSelected) {
            wxBell();
        }
        else {
            UploadSelection(false);
        }
        return;
    }

    const CLocalFileData* data = GetData(row);
    if (!data) {
        return;
    }
    // Directory values: 3 rings the bell, 1 or 2 upload the selection (2 only into the queue), and
    // any other value enters the directory. On the parent row, 1 and 2 also enter it, so the
    // parent row is never uploaded.
    const bool parentRow = m_hasParent && row == 0;
    if (data->dir) {
        const int action = COptions::Get()->GetIntOption(OPTION_DOUBLECLICK_ACTION_DIRECTORY);
        if (action == 3) {
            wxBell();
        }
        else if ((action == 1 || action == 2) && !parentRow) {
            UploadSelection(action == 2);
        }
        else {
            ChangeDirWithMessage(data->name);
        }
        return;
    }

    const int action = COptions::Get()->GetIntOption(OPTION_DOUBLECLICK_ACTION_FILE);
    // File values: 3 and fill rows ring the bell, and 2 edits. Any other value queues this file,
    // with value 1 setting the flag that UploadSelection passes as queueOnly.
    if (data->comparisonFlags == fill || action == 3) {
        wxBell();
        return;
    }
    if (action == 2) {
        // OnMenuEdit works on the selection, not on `row`.
        wxCommandEvent edit(wxEVT_MENU, XRCID("ID_EDIT"));
        OnMenuEdit(edit);
        return;
    }
    const CServer* server = m_pState->GetServer();
    const CServerPath remotePath = m_pState->GetRemotePath();
    // Needs the tab's server, a known remote path and a queue view.
    if (!server || remotePath.empty() || !m_pQueueView) {
        wxBell();
        return;
    }
    m_pQueueView->QueueFile(action == 1, false, data->name, wxString(), m_dir, remotePath, *server, data->size);
    m_pQueueView->FinishQueueing(true);
}

// ---- The context menu

void CLocalListView::OnContextMenu(wxContextMenuEvent& event)
{
    // While a label is being edited, the event is skipped and left to the edit control.
    if (GetEditControl()) {
        event.Skip();
        return;
    }
    // The menu is owned by the unique_ptr, so it is deleted after the popup returns; a menu that
    // fails to load shows nothing.
    std::unique_ptr<wxMenu> menu(wxXmlResource::Get()->LoadMenu(wxS("ID_MENU_LOCALFILELIST")));
    if (!menu) {
        return;
    }
    auto disable = [&menu](std::initializer_list<const char*> ids) {
        for (const char* id : ids) {
            menu->Enable(XRCID(id), false);
        }
    };
    auto removeEnter = [&menu] {
        if (menu->FindItem(XRCID("ID_ENTER"))) {
            menu->Delete(XRCID("ID_ENTER"));
        }
    };

    // When disconnected there are no uploads, and no editing when OPTION_EDIT_TRACK_LOCAL is set,
    // since OnMenuEdit then refuses.
    if (!m_pState->IsRemoteConnected()) {
        if (COptions::Get()->GetIntOption(OPTION_EDIT_TRACK_LOCAL)) {
            disable({"ID_EDIT"});
        }
        disable({"ID_UPLOAD", "ID_ADDTOQUEUE"});
    }

    // notEntries counts the selected rows that are no entry: the parent row, rows without data and
    // fill rows. The first two kinds also grey out Open, Rename and Edit. directory and mountPoint
    // tell whether any real entry is one.
    int count = 0;
    int notEntries = 0;
    bool directory = false;
    bool mountPoint = false;
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        ++count;
        const CLocalFileData* data = GetData(row);
        if (!data || (m_hasParent && row == 0)) {
            ++notEntries;
            disable({"ID_OPEN", "ID_RENAME", "ID_EDIT"});
            continue;
        }
        if (data->comparisonFlags == fill) {
            ++notEntries;
            continue;
        }
        if (data->dir) {
            directory = true;
            mountPoint = mountPoint || IsLocalMountPoint(m_dir.GetPath() + data->name);
        }
    }
    // With at least one real entry, several rows lose Enter and Rename, and also Edit if a
    // directory is among them. A single directory keeps Enter but loses Edit, and a single file
    // loses Enter. Otherwise, e.g. with only the parent row selected (count 1, notEntries 1),
    // every command that acts on entries is removed or greyed.
    if (count > 0 && count != notEntries) {
        if (count > 1) {
            removeEnter();
            disable({"ID_RENAME"});
            if (directory) {
                disable({"ID_EDIT"});
            }
        }
        else if (directory) {
            disable({"ID_EDIT"});
        }
        else {
            removeEnter();
        }
        // Mount points are neither deleted nor renamed, as OnMenuDelete and CanBeginRename also
        // enforce.
        if (mountPoint) {
            disable({"ID_DELETE", "ID_RENAME"});
        }
    }
    else {
        removeEnter();
        disable({"ID_UPLOAD", "ID_ADDTOQUEUE", "ID_DELETE", "ID_RENAME", "ID_EDIT"});
    }
    PopupMenu(menu.get());
}

// ---- Uploads

void CLocalListView::OnMenuUpload(wxCommandEvent& event)
{
    UploadSelection(event.GetId() == XRCID("ID_ADDTOQUEUE"));
}

// Needs a server and a queue view. The remote path is read per entry; once it is empty the bell
// rings and the remaining entries are dropped. A directory is queued whole into the remote path
// changed into its name, and is skipped when that change fails. queued is set only by files, so
// FinishQueueing, with !queueOnly, runs only after at least one file.
void CLocalListView::UploadSelection(bool queueOnly)
{
    const CServer* server = m_pState->GetServer();
    if (!server || !m_pQueueView) {
        wxBell();
        return;
    }
    bool queued = false;
    for (long row : SelectedEntryRows()) {
        const CLocalFileData& data = *GetData(row);
        const CServerPath remotePath = m_pState->GetRemotePath();
        if (remotePath.empty()) {
            wxBell();
            break;
        }
        if (data.dir) {
            CServerPath remoteFolder = remotePath;
            if (!remoteFolder.ChangePath(data.name)) {
                continue;
            }
            CLocalPath localFolder = m_dir;
            localFolder.AddSegment(data.name);
            m_pQueueView->QueueLocalFolder(queueOnly, false, localFolder, remoteFolder, *server);
            continue;
        }
        m_pQueueView->QueueFile(queueOnly, false, data.name, wxString(), m_dir, remotePath, *server, data.size);
        queued = true;
    }
    if (queued) {
        m_pQueueView->FinishQueueing(!queueOnly);
    }
}

// ---- New directories

wxString CLocalListView::MenuMkdir()
{
    // Returns the path from CreateLocalDirectory. It returns empty when the dialog can't be
    // created, is cancelled, gets an empty name or the creation fails; the last two also ring the
    // bell.
    CInputDialog dialog;
    if (!dialog.Create(this, _("Create directory"),
                       _("Please enter the name of the directory which should be created:"))) {
        return wxString();
    }
    if (dialog.ShowModal() != wxID_OK) {
        return wxString();
    }
    const wxString entry = dialog.GetValue();
    if (entry.empty()) {
        wxBell();
        return wxString();
    }
    const wxString path = CreateLocalDirectory(m_dir.GetPath(), entry);
    if (path.empty()) {
        wxBell();
    }
    return path;
}

void CLocalListView::OnMenuMkdir(wxCommandEvent&)
{
    if (!MenuMkdir().empty()) {
        m_pState->RefreshLocal();
    }
}

void CLocalListView::OnMenuMkdirChgDir(wxCommandEvent&)
{
    const wxString path = MenuMkdir();
    if (!path.empty()) {
        ChangeDirWithMessage(path);
    }
}

// ---- Deleting

void CLocalListView::OnMenuDelete(wxCommandEvent&)
{
    // Any mount point in the selection cancels the whole delete before anything is asked or
    // removed. The Shift key's state at this moment goes to DeleteLocalEntries, and only a true
    // result refreshes the list.
    std::vector<wxString> paths;
    for (long row : SelectedEntryRows()) {
        const CLocalFileData& data = *GetData(row);
        const wxString path = m_dir.GetPath() + data.name;
        if (data.dir && IsLocalMountPoint(path)) {
            // Deleting there would empty the mounted file system.
            wxBell();
            return;
        }
        paths.push_back(path);
    }
    if (paths.empty()) {
        wxBell();
        return;
    }
    if (DeleteLocalEntries(this, paths, wxGetKeyState(WXK_SHIFT))) {
        m_pState->RefreshLocal();
    }
}

// ---- Renaming

void CLocalListView::OnMenuRename(wxCommandEvent&)
{
    // A rename command during editing only focuses the editor. Otherwise exactly one selected real
    // entry is required; EditLabel then starts in-place editing, which CanBeginRename may still
    // veto and OnRenameAccepted completes.
    if (wxTextCtrl* editor = GetEditControl()) {
        editor->SetFocus();
        return;
    }
    const long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    const CLocalFileData* data = GetData(row);
    if (row == -1 || GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) != -1 || (m_hasParent && row == 0) ||
        !data || data->comparisonFlags == fill) {
        wxBell();
        return;
    }
    EditLabel(row);
}

// Editing is vetoed when the shown directory isn't writeable, for the parent row, for a row
// without data, for a fill row and for a mount point.
bool CLocalListView::CanBeginRename(const wxListEvent& event) const
{
    const long row = event.GetIndex();
    const CLocalFileData* data = GetData(row);
    if (!m_dir.IsWriteable() || (m_hasParent && row == 0) || !data || data->comparisonFlags == fill) {
        return false;
    }
    return !data->dir || !IsLocalMountPoint(m_dir.GetPath() + data->name);
}

// Returns true only when the entry was renamed; CanBeginRename's checks are repeated here at the
// end of the edit. An empty or unchanged label is refused without a message, and only a successful
// RenameLocalFile refreshes the list.
bool CLocalListView::OnRenameAccepted(const wxListEvent& event)
{
    const long row = event.GetIndex();
    const wxString label = event.GetLabel();
    if ((m_hasParent && row == 0) || label.empty() || !m_dir.IsWriteable()) {
        return false;
    }
    const CLocalFileData* data = GetData(row);
    if (!data || data->comparisonFlags == fill) {
        return false;
    }
    if (label == data->name) {
        return false;
    }
    if (data->dir && IsLocalMountPoint(m_dir.GetPath() + data->name)) {
        wxBell();
        return false;
    }
    if (!RenameLocalFile(this, m_dir.GetPath(), data->name, label)) {
        return false;
    }
    m_pState->RefreshLocal();
    return true;
}

// ---- Editing and opening

void CLocalListView::OnMenuEdit(wxCommandEvent&)
{
    // When connected, the remote path must be known. When not connected, editing is refused if
    // OPTION_EDIT_TRACK_LOCAL is set; otherwise files go to the handler with an empty remote path
    // and a default CServer.
    const CServer* server = m_pState->GetServer();
    CServerPath remotePath;
    if (server) {
        remotePath = m_pState->GetRemotePath();
        if (remotePath.empty()) {
            wxMessageBoxEx(_("Cannot edit file, remote path unknown."), _("Editing failed"), wxICON_EXCLAMATION);
            return;
        }
    }
    else if (COptions::Get()->GetIntOption(OPTION_EDIT_TRACK_LOCAL)) {
        wxMessageBoxEx(_("Cannot edit file, not connected to any server."), _("Editing failed"), wxICON_EXCLAMATION);
        return;
    }

    std::vector<CEditHandler::FileData> files;
    // A parent row or a directory anywhere in the selection cancels the whole edit, while rows
    // without data and fill rows are skipped. Each file goes in as its full path and size.
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        const CLocalFileData* data = GetData(row);
        if ((m_hasParent && row == 0) || (data && data->dir)) {
            wxBell();
            return;
        }
        if (!data || data->comparisonFlags == fill) {
            continue;
        }
        files.push_back({m_dir.GetPath() + data->name, data->size});
    }
    CEditHandler* handler = CEditHandler::Get();
    if (!handler) {
        wxBell();
        return;
    }
    handler->Edit(CEditHandler::local, files, remotePath, server ? *server : CServer(), this);
}

void CLocalListView::OnMenuOpen(wxCommandEvent&)
{
    // With nothing selected, the shown directory opens in the file manager.
    if (GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) == -1) {
        OpenInFileManager(m_dir.GetPath());
        return;
    }
    std::vector<const CLocalFileData*> records;
    for (long row : SelectedEntryRows()) {
        records.push_back(GetData(row));
    }
    // OpenFile uses CEditHandler::Get() without a check, so its presence is tested here first.
    if (!CEditHandler::Get() || records.empty()) {
        return;
    }
    // Eleven entries need confirmation, ten don't; declining opens none of them.
    if (records.size() > 10) {
        CConditionalDialog dialog(this, CConditionalDialog::many_selected_for_edit, true);
        dialog.SetTitle(_("Confirmation needed"));
        dialog.AddText(_("You have selected more than 10 files or directories to open, do you really want to "
                         "continue?"));
        if (!dialog.Run()) {
            return;
        }
    }
    // A directory whose path change fails rings the bell and is skipped on its own.
    for (const CLocalFileData* data : records) {
        if (data->dir) {
            CLocalPath dir = m_dir;
            if (!dir.ChangePath(data->name)) {
                wxBell();
                continue;
            }
            OpenInFileManager(dir.GetPath());
            continue;
        }
        OpenFile(m_dir.GetPath() + data->name);
    }
}

// Without a system association, only a name whose single dot is its first character goes to the
// edit handler. ".profile" does (first and last dot at 0), while ".x.conf" and "a.txt" don't and
// get the no-program message. Nothing starts until every check has passed.
void CLocalListView::OpenFile(const wxString& path)
{
    // Only ever through the program the file's type is associated with:
    // the client never runs the file itself.
    const wxString name = path.AfterLast('/');
    OpenCommand command;
    bool exists = false;
    const wxString association = GetSystemAssociation(name, exists);
    if (!association.empty()) {
        command = DesktopOpenCommand(association, path, exists);
    }
    else if (name.Find('.') == 0 && name.Find('.', true) == 0) {
        command = CEditHandler::Get()->FindOpenCommand(path);
    }

    if (command.text.empty() || command.argv.empty()) {
        wxMessageBoxEx(wxString::Format(_("The file '%s' could not be opened:\nNo program has been associated on "
                                          "your system with this file type."),
                                        path),
                       _("Opening failed"), wxICON_EXCLAMATION);
        return;
    }
    if (!command.programExists) {
        wxMessageBoxEx(wxString::Format(_("The file '%s' cannot be opened:\nThe associated program (%s) could not "
                                          "be found.\nPlease check your filetype associations."),
                                        path, command.text),
                       _("Cannot edit file"), wxICON_EXCLAMATION);
        return;
    }
    // The file counts as runnable when the command's first argument is the file itself, or when
    // FileRunsItself says so; then only an explicit Yes continues.
    if (command.argv.front() == path || FileRunsItself(path)) {
        const int answer = wxMessageBoxEx(
            wxString::Format(_("The file '%s' is a program or a script, which its associated program may run.\nDo "
                               "you really want to open it?"),
                             path),
            _("Dangerous filetype"), wxICON_EXCLAMATION | wxYES_NO);
        if (answer != wxYES) {
            return;
        }
    }
    std::vector<std::string> argv;
    for (const wxString& arg : command.argv) {
        argv.push_back(arg.utf8_string());
    }
    if (!ks::platform::StartDetached(argv)) {
        wxMessageBoxEx(
            wxString::Format(_("The file '%s' could not be opened:\nThe associated command failed"), path),
            _("Opening failed"), wxICON_EXCLAMATION);
    }
}

// ---- Entering and refreshing

void CLocalListView::OnMenuEnter(wxCommandEvent&)
{
    // Unlike renaming, the parent row isn't excluded here: any single selected directory row is
    // entered.
    const long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    const CLocalFileData* data = GetData(row);
    if (row == -1 || GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) != -1 || !data || !data->dir ||
        data->comparisonFlags == fill) {
        wxBell();
        return;
    }
    ChangeDirWithMessage(data->name);
}

void CLocalListView::OnMenuRefresh(wxCommandEvent&)
{
    m_pState->RefreshLocal();
}

// ---- Keys

bool CLocalListView::OnListKeyDown(wxKeyEvent& event)
{
    // Returns true when the key was handled, false to leave it to the caller. Modifiers must match
    // exactly for Ctrl+Shift+N, Alt+Right and Alt+Down, while Delete and F2 work with any
    // modifiers. Alt+Right activates the focused row, whether or not it is selected.
    const int code = event.GetKeyCode();
    const int modifiers = event.GetModifiers();
    // The handlers below ignore their event, so one empty menu event serves all of them.
    wxCommandEvent command(wxEVT_MENU);
    if (code == 'N' && modifiers == (wxMOD_CONTROL | wxMOD_SHIFT)) {
        OnMenuMkdir(command);
    }
    else if (code == WXK_DELETE || code == WXK_NUMPAD_DELETE) {
        OnMenuDelete(command);
    }
    else if (code == WXK_RIGHT && modifiers == wxMOD_ALT) {
        const long focused = GetFocusedRow();
        if (focused != -1) {
            ActivateRow(focused);
        }
    }
    else if (code == WXK_DOWN && modifiers == wxMOD_ALT) {
        UploadSelection(false);
    }
    else if (code == WXK_F2) {
        OnMenuRename(command);
    }
    else {
        return false;
    }
    return true;
}
