#pragma once

// The remote search: below a starting directory of the tab's server it
// finds every file and directory whose entry passes the filter built in the
// dialog's condition rows. It sends no command of its own: the tab's walk
// lists the tree (recursive_list) and the dialog matches every listing the
// tab receives while it is shown, each directory once per search. Found
// entries go into the result list, from which they are downloaded, deleted
// or opened for editing (search_dialog_actions.cpp). The filter of the last
// search started is kept in the settings file "search".

#include "engine/local/local_path.h"
#include "engine/server_path.h"
#include "interface/filters/filter.h"
#include "interface/filters/filter_conditions_dialog.h"
#include "interface/tab/state_event_handler.h"

#include <memory>
#include <set>

class CFilelistStatusBar;
class CQueueView;
class CSearchDialogFileList;
class CState;
class CWindowStateManager;
struct SearchSelection;

class CSearchDialog final : public CFilterConditionsDialog, public CStateEventHandler
{
public:
    CSearchDialog(wxWindow* parent, CState& state, CQueueView* queue);
    ~CSearchDialog() override;

    // Builds the dialog; false when the layout or the condition rows cannot
    // be made.
    bool Load();
    // Shows the dialog modally; afterwards a running search is stopped and
    // the tab lists the directory that was current when it began.
    void Run();

    void OnStateChange(CState* state, t_statechange_notifications notification, const wxString& data,
                       const void* data2) override;

    CSearchDialogFileList* GetResults() const { return m_pResults; }
    bool IsSearching() const { return m_searching; }

private:
    void SetCtrlState();
    void ProcessDirectoryListing();
    void LoadConditions();
    void SaveConditions();
    void ShowConditions();

    void OnSearch(wxCommandEvent& event);
    void OnStop(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);

    // The result actions.
    SearchSelection ProcessSelection() const;
    // The reduced selection an action works on; false when the tab is busy,
    // nothing is selected, or several unrelated directories are (refused
    // with `manyDirectories` under `caption`).
    bool SelectionToActOn(SearchSelection& selection, const wxString& manyDirectories, const wxString& caption);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnDownload(wxCommandEvent& event);
    void OnDelete(wxCommandEvent& event);
    void OnEdit(wxCommandEvent& event);

    wxWindow* m_pParent;
    CSearchDialogFileList* m_pResults{};
    CFilelistStatusBar* m_pStatusBar{};
    CQueueView* m_pQueue;
    std::unique_ptr<CWindowStateManager> m_pWindowStateManager;
    CFilter m_searchFilter;
    bool m_searching{false};
    CServerPath m_returnDir;
    CLocalPath m_localTarget;
    std::set<CServerPath> m_visitedDirs;
    CServerPath m_searchRoot;
    // From the close of the result list's menu until the event loop runs.
    bool m_menuJustClosed{false};

    wxDECLARE_EVENT_TABLE();
};
