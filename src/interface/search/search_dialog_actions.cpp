// What the user does with search results: download, delete and edit, from
// the result list's context menu. Each action works on the selection
// reduced to files and non-overlapping directories, and only while the tab
// is idle; the work goes to the tab's command queue and walk, to the
// transfer queue and to the edit handler, and goes on after the dialog
// closes.

#include "interface/search/search_dialog.h"

#include "engine/commands.h"
#include "engine/server.h"
#include "interface/app/message_box.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/dialogs/conditional_dialog.h"
#include "interface/edit/edit_handler.h"
#include "interface/queue/queue_view.h"
#include "interface/search/search_dialog_file_list.h"
#include "interface/search/search_download_dialog.h"
#include "interface/search/search_download_target.h"
#include "interface/search/search_selection.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/local_file_name_cleaning.h"
#include "interface/tab/recursive_operation.h"
#include "interface/tab/state.h"
#include "interface/views/vms_revision.h"

#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <memory>

SearchSelection CSearchDialog::ProcessSelection() const
{
    // Turns the selected rows into files and directories that do not overlap, using record indices
    // rather than display rows.
    return ReduceSearchSelection(m_pResults->Results(), m_pResults->SelectedIndices());
}

void CSearchDialog::OnContextMenu(wxContextMenuEvent& event)
{
    // Context menus from other controls get their default handling.
    if (event.GetEventObject() != m_pResults && event.GetEventObject() != m_pResults->GetMainWindow()) {
        event.Skip();
        return;
    }
    // A right click on a row arrives twice: the list sends the event, then
    // leaves the click to the toolkit, which sends it again once the first
    // menu has closed. One menu per click: the second arrives before the
    // event loop runs again.
    if (m_menuJustClosed) {
        return;
    }
    std::unique_ptr<wxMenu> menu(wxXmlResource::Get()->LoadMenu(wxS("ID_MENU_SEARCH")));
    if (!menu) {
        return;
    }
    // Download and delete are disabled while the tab is busy. Edit stays enabled, and OnEdit
    // itself returns while busy.
    if (!m_pState->IsRemoteIdle()) {
        menu->Enable(XRCID("ID_MENU_SEARCH_DOWNLOAD"), false);
        menu->Enable(XRCID("ID_MENU_SEARCH_DELETE"), false);
    }
    PopupMenu(menu.get());
    // PopupMenu returns only after the menu has closed. The flag set here swallows the duplicate
    // event, and CallAfter clears it once the event loop runs.
    m_menuJustClosed = true;
    CallAfter([this] { m_menuJustClosed = false; });
}

bool CSearchDialog::SelectionToActOn(SearchSelection& selection, const wxString& manyDirectories,
                                     const wxString& caption)
{
    // A busy tab refuses silently, with no message.
    if (!m_pState->IsRemoteIdle()) {
        return false;
    }
    selection = ProcessSelection();
    if (selection.files.empty() && selection.directories.empty()) {
        return false;
    }
    // At most one directory is accepted, and it may come together with any number of files.
    if (selection.directories.size() > 1) {
        wxMessageBoxEx(manyDirectories, caption, wxICON_EXCLAMATION, this);
        return false;
    }
    return true;
}

void CSearchDialog::OnDownload(wxCommandEvent&)
{
    CState& state = *m_pState;
    SearchSelection selection;
    if (!SelectionToActOn(selection, _("Downloading multiple unrelated directories is not yet supported"),
                          _("Downloading search results"))) {
        return;
    }

    CSearchDownloadDialog dialog;
    // The counts are passed to the dialog, and the last target used is offered as the initial
    // path.
    if (!dialog.Run(this, m_localTarget.GetPath(), static_cast<int>(selection.files.size()),
                    static_cast<int>(selection.directories.size()))) {
        return;
    }

    const CLocalPath path(XRCCTRL(dialog, "ID_LOCALPATH", wxTextCtrl)->GetValue());
    // The path is read from the dialog's control after it closes. A path that is empty or not
    // writable is refused, and an accepted one becomes the next default.
    if (path.empty() || !path.IsWriteable()) {
        wxBell();
        return;
    }
    m_localTarget = path;

    const CServer* server = state.GetServer();
    if (!server || !m_pQueue) {
        wxBell();
        return;
    }

    // "Start" decides between transferring now and only queueing; QueueFile receives its negation.
    const bool start = XRCCTRL(dialog, "ID_QUEUE_START", wxCheckBox)->GetValue();
    const bool flatten = XRCCTRL(dialog, "ID_PATHS_FLATTEN", wxCheckBox)->GetValue();
    const bool stripVms = COptions::Get()->GetIntOption(OPTION_STRIP_VMS_REVISIONS) != 0;

    const SearchResults& results = m_pResults->Results();
    for (const unsigned int index : selection.files) {
        const CSearchFileData& item = results[index];
        // Unless the paths are flattened, the local directory is derived from the item's remote
        // path relative to m_searchRoot.
        const CLocalPath targetDir = SearchFileTargetDir(path, item.path, m_searchRoot, flatten);
        wxString localName = SanitizeLocalFileName(item.name);
        // The VMS revision is stripped only from files on VMS servers, and only when
        // OPTION_STRIP_VMS_REVISIONS is set.
        if (!item.is_dir() && item.path.GetType() == VMS && stripVms) {
            localName = StripVMSRevision(localName);
        }
        // An empty target name tells the queue to keep the remote name, so a name is passed only
        // when cleaning or stripping changed it.
        const wxString targetName = localName != item.name ? localName : wxString();
        m_pQueue->QueueFile(!start, true, item.name, targetName, targetDir, item.path, *server, item.size,
                            CEditHandler::none, QueuePriority_normal);
    }
    // Called once after the loop, even when no file was queued.
    m_pQueue->FinishQueueing(start);

    if (selection.directories.empty()) {
        return;
    }
    // For example, with flatten off and start on, the mode is recursive_download; with both on, it
    // is recursive_download_flat.
    RecursiveOperationMode mode;
    if (flatten) {
        mode = start ? recursive_download_flat : recursive_queue_download_flat;
    }
    else {
        mode = start ? recursive_download : recursive_queue_download;
    }
    // SelectionToActOn guarantees at most one directory, so only the front one is used.
    const CServerPath& dir = selection.directories.front();
    CRecursiveOperation* walk = state.GetRecursiveOperation();
    walk->AddDirectory(dir, wxString(), SearchDirectoryTarget(path, dir, flatten), false);
    walk->StartRecursiveOperation(mode, dir, std::vector<CFilter>(), true, m_returnDir);
}

void CSearchDialog::OnDelete(wxCommandEvent&)
{
    CState& state = *m_pState;
    SearchSelection selection;
    if (!SelectionToActOn(selection, _("Deleting multiple unrelated directories is not yet supported"),
                          _("Deleting directories"))) {
        return;
    }

    const int files = static_cast<int>(selection.files.size());
    const int dirs = static_cast<int>(selection.directories.size());
    wxString question;
    // There are three wordings: files only, directories only, or both. The mixed case builds its
    // counts with SearchFilesText and SearchDirectoriesText.
    if (!dirs) {
        question = wxString::Format(
            wxPLURAL("Really delete %d file from the server?", "Really delete %d files from the server?", files), files);
    }
    else if (!files) {
        question = wxString::Format(wxPLURAL("Really delete %d directory with its contents from the server?",
                                             "Really delete %d directories with their contents from the server?", dirs),
                                    dirs);
    }
    else {
        question = wxString::Format(_("Really delete %s and %s from the server?"), SearchFilesText(files),
                                    SearchDirectoriesText(dirs));
    }
    // Anything but Yes, including closing the box, cancels the deletion.
    if (wxMessageBoxEx(question, _("Confirm deletion"), wxICON_QUESTION | wxYES_NO, this) != wxYES) {
        return;
    }

    const SearchResults& results = m_pResults->Results();
    // Each file gets its own CDeleteCommand in the tab's command queue, queued before the
    // directory walk starts.
    for (const unsigned int index : selection.files) {
        const CSearchFileData& item = results[index];
        state.GetCommandQueue()->ProcessCommand(
            std::make_unique<CDeleteCommand>(item.path, std::vector<wxString>{item.name}));
    }

    if (selection.directories.empty()) {
        return;
    }
    const CServerPath& dir = selection.directories.front();
    CRecursiveOperation* walk = state.GetRecursiveOperation();
    CServerPath startDir;
    // The directory is removed from its parent. For /pub/old, the walk starts at /pub with the
    // segment "old"; a directory without a parent is walked from itself.
    if (dir.HasParent()) {
        startDir = dir.GetParent();
        walk->AddDirectory(startDir, dir.GetLastSegment(), CLocalPath(), false);
    }
    else {
        startDir = dir;
        walk->AddDirectory(dir, wxString(), CLocalPath(), false);
    }
    walk->StartRecursiveOperation(recursive_delete, startDir, std::vector<CFilter>(), !startDir.HasParent(),
                                  m_returnDir);
}

void CSearchDialog::OnEdit(wxCommandEvent&)
{
    CState& state = *m_pState;
    if (!state.IsRemoteIdle()) {
        // A busy tab is refused silently, as in the other actions.
        return;
    }
    const SearchSelection selection = ProcessSelection();
    if (!selection.directories.empty()) {
        wxMessageBoxEx(_("Editing directories is not supported"), _("Editing search results"), wxICON_EXCLAMATION,
                       this);
        return;
    }
    if (selection.files.empty()) {
        return;
    }

    CEditHandler* editHandler = CEditHandler::Get();
    if (!editHandler) {
        wxBell();
        return;
    }
    // Remote files are opened through a local copy, so the edit handler needs its local directory.
    if (editHandler->GetLocalDirectory().empty()) {
        wxMessageBoxEx(_("Could not get temporary directory to download file into."), _("Cannot edit file"),
                       wxICON_STOP, this);
        return;
    }
    const CServer* server = state.GetServer();
    if (!server) {
        wxBell();
        return;
    }

    // Selecting 11 or more files asks for confirmation first; declining cancels all of them.
    if (selection.files.size() > 10) {
        CConditionalDialog dialog(this, CConditionalDialog::many_selected_for_edit, true);
        dialog.SetTitle(_("Confirmation needed"));
        dialog.AddText(_("You have selected more than 10 files for editing, do you really want to continue?"));
        if (!dialog.Run()) {
            return;
        }
    }

    const SearchResults& results = m_pResults->Results();
    for (const unsigned int index : selection.files) {
        const CSearchFileData& item = results[index];
        // Each file goes to the edit handler with its server and size; no command is sent through
        // the tab.
        editHandler->EditFile(CEditHandler::remote, item.name, item.path, *server, item.size, this);
    }
}
