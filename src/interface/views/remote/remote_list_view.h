#pragma once

// The file list of a tab's remote side. It shows the listing the tab's state
// holds, again whenever the state announces a new or changed listing or a
// filter change, keeps the selection and the focused entry across those
// changes (by name, in one forward walk), patches listings of more than 200
// entries in place when the directory cache only added or only removed
// entries, and turns double-clicks and keys into directory changes,
// downloads and edits (a link that proves to be a file is downloaded). An
// overlay says why nothing is shown. Names, sizes and times stay in the
// listing; the list keeps only its per-row records and the row mapping:
// record i belongs to entry i, the ".." record follows the entries, and row
// 0 is always the ".." row while a listing is shown. Entries are dragged
// out of it, and local files and remote entries dropped onto it
// (remote_list_view_drop_target.h). GUI thread only.

#include "interface/views/file_list_ctrl.h"
#include "interface/views/generic_file_data.h"
#include "interface/tab/recursive_operation.h"
#include "engine/local/local_path.h"
#include "engine/server.h"
#include "engine/server_path.h"
#include "engine/timestamp.h"
#include "interface/tab/state_event_handler.h"

#include <memory>
#include <vector>

class CDirectoryListing;
class CDirentry;
class CInfoText;
class CQueueView;
class CState;

class CRemoteListView final : public CFileListCtrl<CGenericFileData>, public CStateEventHandler
{
public:
    // `queueView`: where downloads are queued; without one they beep.
    CRemoteListView(wxWindow* parent, CState& state, CQueueView* queueView = nullptr);
    ~CRemoteListView() override;

    // Null: none.
    void SetDirectoryListing(std::shared_ptr<const CDirectoryListing> listing);
    // The row's entry or record index, -1 when there is none.
    int GetItemIndex(long row) const;

    void OnStateChange(CState* state, t_statechange_notifications notification, const wxString& data,
                       const void* data2) override;

    // The overlay's text, empty while none is shown.
    wxString GetInfoText() const;
    // How many listings were shown by rebuilding the rows rather than
    // patched in place.
    int RebuildCount() const { return m_rebuildCount; }

    const wxString& ItemFileType(unsigned int index) override;

    // Directory comparison: the list's side of the walk over its rows.
    // `error` says why not.
    bool ComparisonAllowed(wxString& error) const override;
    // The next row of the rows set aside; false past the end.
    bool NextCompareEntry(wxString& name, bool& dir, int64_t& size, CTimestamp& date) override;
    // Shows the rows the walk added.
    void EndComparisonPass() override;
    void OnExitComparisonMode() override;

    // Queues the selected files for download into `localParent`; while the
    // tab is idle, its walk downloads the selected directories.
    void TransferSelectedFiles(const CLocalPath& localParent, bool queueOnly);

protected:
    wxString GetItemColumnText(long item, unsigned int column) const override;
    int OnGetItemImage(long item) const override;

    void NavigateToParent(bool forward) override;
    bool IsItemDirectory(unsigned int index) const override;
    int64_t GetItemSize(unsigned int index) const override;
    std::unique_ptr<CFileListCtrlSortBase> MakeSortObject() override;
    int GetItemOverlay(long row) const override;
    bool OnListKeyDown(wxKeyEvent& event) override;
    bool CanBeginRename(const wxListEvent& event) const override;
    bool OnRenameAccepted(const wxListEvent& event) override;

private:
    friend class CRemoteListViewDropTarget;

    bool IsEntry(unsigned int index) const;
    // Shows the listing by patching the rows; false when it cannot.
    bool UpdateDirectoryListing(const std::shared_ptr<const CDirectoryListing>& listing);
    void UpdateDirectoryListing_Added(const std::shared_ptr<const CDirectoryListing>& listing);
    void UpdateDirectoryListing_Removed(const std::shared_ptr<const CDirectoryListing>& listing);
    // Rows for the unfiltered entries; counts into the status bar.
    void BuildMapping();
    // Deselects every row; the keys of the selected rows ("..", "d" or "-"
    // followed by the name) and the focused entry's name.
    std::vector<wxString> RememberSelectedItems(wxString& focus);
    void ReselectItems(const std::vector<wxString>& selected, wxString focus, bool ensureVisible);
    void ApplyCurrentFilter();

    void SetInfoText();
    void RepositionInfoText();

    void OnItemActivated(wxListEvent& event);
    void ActivateRow(long row);
    // Lists a subdirectory; a link is remembered with the tab's local
    // directory and server of now, for when the server says it is a file.
    void EnterDirectory(const CDirentry& entry);
    // The entered link `link` in `path` proved to be no directory: it is
    // downloaded into the local directory that was current when it was
    // entered.
    void LinkIsNotDir(const CServerPath& path, const wxString& link);
    // Queues one file for download and asks the queue to start.
    void QueueDownload(const wxString& name, const CLocalPath& localDir, const CServerPath& remotePath,
                       const CServer& server, int64_t size, bool queueOnly);
    void OnSize(wxSizeEvent& event);

    // Commands on the selection and the shown directory.
    void BindCommands();
    // The selected rows that stand for entries: row 0, rows without a
    // record and fill rows left out, in row order.
    std::vector<long> SelectedEntryRows() const;
    // Asks for and creates a directory; its path, or empty.
    CServerPath MenuMkdir();
    // Starts the tab's walk over the directories added to it, from the
    // listed directory `path`, with the remote side's filters; a running
    // comparison ends first.
    void StartRemoteWalk(RecursiveOperationMode mode, const CServerPath& path);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnMenuDownload(wxCommandEvent& event);
    void OnMenuEdit(wxCommandEvent& event);
    void OnMenuEnter(wxCommandEvent& event);
    void OnMenuMkdir(wxCommandEvent& event);
    void OnMenuMkdirChgDir(wxCommandEvent& event);
    void OnMenuNewfile(wxCommandEvent& event);
    void OnMenuDelete(wxCommandEvent& event);
    void OnMenuRename(wxCommandEvent& event);
    void OnMenuChmod(wxCommandEvent& event);
    void OnMenuGeturl(wxCommandEvent& event);
    void OnMenuRefresh(wxCommandEvent& event);
    void OnBeginDrag(wxListEvent& event);

    std::shared_ptr<const CDirectoryListing> m_pDirectoryListing;
    CQueueView* m_pQueueView;
    int m_dirIcon{-1};
    CInfoText* m_pInfoText{};
    int m_rebuildCount{};

    // The link last entered from this list, until the next report that a
    // link is no directory or the next link entered.
    struct LinkResolveState
    {
        CServerPath remotePath;
        wxString link;
        CLocalPath localPath;
        CServer server;
    };
    std::unique_ptr<LinkResolveState> m_pLinkResolveState;
};
