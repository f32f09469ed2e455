/*
 * Runs a remote search as a modal dialog that sends no listing commands itself. Load builds the
 * layout, the result list and the status bar, then shows the stored conditions. Run blocks the
 * views' remote-directory handlers and registers the dialog for listings and idle changes.
 * OnSearch checks the path and filter, clears earlier results and starts a recursive_list walk.
 * Each listing the tab then receives goes through ProcessDirectoryListing into the result list and
 * status bar. When the modal loop ends, Run saves the conditions, restores the handlers, stops a
 * running search and sends the tab back to the directory it showed before.
 */
#include "interface/search/search_dialog.h"

#include "engine/listing/directory_listing.h"
#include "engine/server.h"
#include "interface/app/message_box.h"
#include "interface/app/option_table.h"
#include "interface/app/window_state_manager.h"
#include "interface/filters/filter_manager.h"
#include "interface/search/search_dialog_file_list.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/recursive_operation.h"
#include "interface/tab/state.h"
#include "interface/views/filelist_status_bar.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

wxBEGIN_EVENT_TABLE(CSearchDialog, CFilterConditionsDialog)
    EVT_BUTTON(XRCID("ID_START"), CSearchDialog::OnSearch)
    EVT_BUTTON(XRCID("ID_STOP"), CSearchDialog::OnStop)
    EVT_CHAR_HOOK(CSearchDialog::OnCharHook)
    EVT_CONTEXT_MENU(CSearchDialog::OnContextMenu)
    EVT_MENU(XRCID("ID_MENU_SEARCH_DOWNLOAD"), CSearchDialog::OnDownload)
    EVT_MENU(XRCID("ID_MENU_SEARCH_EDIT"), CSearchDialog::OnEdit)
    EVT_MENU(XRCID("ID_MENU_SEARCH_DELETE"), CSearchDialog::OnDelete)
wxEND_EVENT_TABLE()

CSearchDialog::CSearchDialog(wxWindow* parent, CState& state, CQueueView* queue)
    : CStateEventHandler(&state)
    , m_pParent(parent)
    , m_pQueue(queue)
{
}

CSearchDialog::~CSearchDialog()
{
    // The children go after this destructor, the status bar possibly first.
    if (m_pResults) {
        // Detaching here means the result list does not keep a pointer to a status bar that may
        // already be destroyed by the time the list goes.
        m_pResults->SetFilelistStatusBar(nullptr);
    }
    if (m_pWindowStateManager) {
        // Stores the dialog size under OPTION_SEARCH_SIZE; Load restores it from the same option.
        m_pWindowStateManager->Remember(OPTION_SEARCH_SIZE);
    }
}

bool CSearchDialog::Load()
{
    // All later XRCCTRL lookups in this class depend on the controls of the "ID_SEARCH" layout
    // loaded here.
    if (!wxDialogEx::Load(m_pParent, wxS("ID_SEARCH"))) {
        return false;
    }

    m_pStatusBar = new CFilelistStatusBar(this);
    m_pStatusBar->SetEmptyString(_("No search results"));
    GetSizer()->Add(m_pStatusBar, 0, wxEXPAND);

    // Attributes and permissions are not offered: remote entries carry
    // neither in a form the filter can test.
    if (!CreateListControl(filter_name | filter_size | filter_path | filter_date)) {
        return false;
    }

    // The list takes the place of the "ID_RESULTS" placeholder, and the status bar made above is
    // attached to it for its counts.
    m_pResults = new CSearchDialogFileList(this);
    if (!ReplaceControl(XRCCTRL(*this, "ID_RESULTS", wxWindow), m_pResults)) {
        return false;
    }
    m_pResults->SetFilelistStatusBar(m_pStatusBar);

    const CServerPath path = m_pState->GetRemotePath();
    // With no current remote path, the path field keeps its value from the layout.
    if (!path.empty()) {
        XRCCTRL(*this, "ID_PATH", wxTextCtrl)->ChangeValue(path.GetPath());
    }

    SetCtrlState();

    m_pWindowStateManager = std::make_unique<CWindowStateManager>(this);
    // Uses 750x500 only when no size is stored yet.
    m_pWindowStateManager->Restore(OPTION_SEARCH_SIZE, wxSize(750, 500));
    Layout();

    // The condition rows exist only after CreateListControl, so the stored filter is loaded and
    // shown last. If the file fails to load, m_searchFilter keeps its default.
    LoadConditions();
    ShowConditions();
    return true;
}

void CSearchDialog::ShowConditions()
{
    EditFilter(m_searchFilter);
    XRCCTRL(*this, "ID_CASE", wxCheckBox)->SetValue(m_searchFilter.matchCase);
    XRCCTRL(*this, "ID_FIND_FILES", wxCheckBox)->SetValue(m_searchFilter.applyToFiles);
    XRCCTRL(*this, "ID_FIND_DIRS", wxCheckBox)->SetValue(m_searchFilter.applyToDirs);
}

void CSearchDialog::Run()
{
    CState& state = *m_pState;
    // Both are read before the search moves the tab. m_returnDir is where Run sends the tab back
    // and what walks started by result actions receive; m_localTarget is the first download target
    // offered.
    m_returnDir = state.GetRemotePath();
    m_localTarget = state.GetLocalDir();

    // The views and trees must not follow the listings of the walk.
    state.BlockHandlers(STATECHANGE_REMOTE_DIR);
    state.BlockHandlers(STATECHANGE_REMOTE_DIR_MODIFIED);
    // This registration is how the walk's listings reach ProcessDirectoryListing, and how idle
    // changes reach the buttons and m_searching.
    state.RegisterHandler(this, STATECHANGE_REMOTE_DIR, false);
    state.RegisterHandler(this, STATECHANGE_REMOTE_IDLE, false);

    ShowModal();

    // Saves the filter of the last search started, or the loaded one if no search was started.
    SaveConditions();

    // Teardown runs in the reverse order of setup, so the views see the tab's listings again only
    // after the dialog stops receiving them.
    state.UnregisterHandler(this, STATECHANGE_REMOTE_IDLE);
    state.UnregisterHandler(this, STATECHANGE_REMOTE_DIR);
    state.UnblockHandlers(STATECHANGE_REMOTE_DIR);
    state.UnblockHandlers(STATECHANGE_REMOTE_DIR_MODIFIED);

    // A search that is still running is cancelled, and the tab is sent back because the walk moved
    // it. Otherwise the tab goes back only when idle; a busy tab here runs an action started from
    // the results, which keeps going after the dialog closes.
    if (m_searching) {
        if (!state.IsRemoteIdle()) {
            state.GetCommandQueue()->Cancel();
            state.GetRecursiveOperation()->StopRecursiveOperation();
        }
        if (!m_returnDir.empty()) {
            state.ChangeRemoteDir(m_returnDir, wxString(), 0, false);
        }
    }
    else if (state.IsRemoteIdle() && !m_returnDir.empty()) {
        state.ChangeRemoteDir(m_returnDir, wxString(), 0, false);
    }
}

void CSearchDialog::OnStateChange(CState* state, t_statechange_notifications notification, const wxString&,
                                  const void*)
{
    if (notification == STATECHANGE_REMOTE_DIR) {
        ProcessDirectoryListing();
    }
    else if (notification == STATECHANGE_REMOTE_IDLE) {
        // The notification also arrives while the tab is busy, so m_searching ends only once the
        // tab is idle.
        if (state->IsRemoteIdle()) {
            m_searching = false;
        }
        SetCtrlState();
    }
}

void CSearchDialog::SetCtrlState()
{
    // The buttons follow the tab's idle state rather than m_searching, so Stop is enabled during
    // any command, including a result action.
    const bool idle = m_pState->IsRemoteIdle();
    XRCCTRL(*this, "ID_START", wxButton)->Enable(idle);
    XRCCTRL(*this, "ID_STOP", wxButton)->Enable(!idle);
}

void CSearchDialog::ProcessDirectoryListing()
{
    const std::shared_ptr<const CDirectoryListing> listing = m_pState->GetRemoteDir();
    // Missing or failed listings are not recorded as visited, so a later good listing of the same
    // directory still counts.
    if (!listing || (listing->m_flags & LISTING_FAILED)) {
        return;
    }
    // Each directory counts once per search, also when the walk or its
    // final listing reaches it again.
    if (!m_visitedDirs.insert(listing->m_path).second) {
        return;
    }

    // New records are appended after this count, and only they are merged into the sorted view by
    // ResultsAdded.
    const size_t firstNew = m_pResults->ResultCount();
    const unsigned int count = listing->GetCount();
    m_pResults->Reserve(count);
    const wxString path = listing->m_path.GetPath();
    for (unsigned int i = 0; i < count; ++i) {
        const CDirentry& entry = (*listing)[i];
        // An entry is a result when the search filter matches it; entries that do not match are
        // skipped.
        if (!CFilterManager::FilenameFilteredByFilter(m_searchFilter, entry.name, path, entry.is_dir(), entry.size, 0,
                                                      entry.time)) {
            continue;
        }
        // The entry holds only its name, so the listing's path is stored with it.
        m_pResults->AppendResult(entry, listing->m_path);
        if (entry.is_dir()) {
            m_pStatusBar->AddDirectory();
        }
        else {
            m_pStatusBar->AddFile(entry.size);
        }
    }
    // A listing with no matches leaves the list unsorted and unrefreshed.
    if (m_pResults->ResultCount() != firstNew) {
        m_pResults->ResultsAdded(firstNew);
    }
}

void CSearchDialog::OnSearch(wxCommandEvent&)
{
    CState& state = *m_pState;
    if (!state.IsRemoteIdle()) {
        wxBell();
        return;
    }
    const auto refuse = [this](const wxString& message) {
        wxMessageBoxEx(message, _("Remote file search"), wxICON_EXCLAMATION, this);
    };

    const CServer* server = state.GetServer();
    if (!server) {
        refuse(_("Connection to server lost."));
        return;
    }

    CServerPath path(wxString(), server->GetType());
    // The text is parsed for the server's path type; a path that fails to parse, or parses to an
    // empty path, is refused.
    if (!path.SetPath(XRCCTRL(*this, "ID_PATH", wxTextCtrl)->GetValue()) || path.empty()) {
        refuse(_("Need to enter valid remote path"));
        return;
    }
    // Download targets are later computed relative to this root.
    m_searchRoot = path;

    wxString error;
    if (!ValidateFilter(error, true)) {
        refuse(wxString::Format(_("Invalid search conditions: %s"), error));
        return;
    }
    // If validation or regex compilation fails, the return comes before anything is cleared, so
    // the previous results stay.
    m_searchFilter = GetFilter();
    if (!CFilterManager::CompileRegexes(m_searchFilter)) {
        refuse(_("Invalid regular expression in search conditions."));
        return;
    }
    // The checkbox values are stored after GetFilter, so they override it and are saved with the
    // filter.
    m_searchFilter.matchCase = XRCCTRL(*this, "ID_CASE", wxCheckBox)->GetValue();
    m_searchFilter.applyToFiles = XRCCTRL(*this, "ID_FIND_FILES", wxCheckBox)->GetValue();
    m_searchFilter.applyToDirs = XRCCTRL(*this, "ID_FIND_DIRS", wxCheckBox)->GetValue();

    m_pResults->Clear();
    // Clearing the visited set lets directories seen in an earlier search count again.
    m_visitedDirs.clear();
    m_pStatusBar->Clear();

    // Set before the walk starts. It is cleared by the REMOTE_IDLE notification once the tab is
    // idle.
    m_searching = true;

    CRecursiveOperation* walk = state.GetRecursiveOperation();
    walk->AddRestrictedDirectory(path, wxString(), true);
    walk->StartRecursiveOperation(recursive_list, path, std::vector<CFilter>(), true, CServerPath());
}

void CSearchDialog::OnStop(wxCommandEvent&)
{
    CState& state = *m_pState;
    if (state.IsRemoteIdle()) {
        return;
    }
    // The queue is cancelled before the walk is stopped; m_searching stays true until the idle
    // notification arrives.
    state.GetCommandQueue()->Cancel();
    state.GetRecursiveOperation()->StopRecursiveOperation();
}

void CSearchDialog::OnCharHook(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_ESCAPE) {
        // Run's cleanup code runs after ShowModal returns from here; other keys are skipped on so
        // the controls still receive them.
        EndModal(wxID_CANCEL);
        return;
    }
    event.Skip();
}
