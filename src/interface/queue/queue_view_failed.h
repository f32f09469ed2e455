#pragma once

// The queue notebook's list of failed transfers (and, through
// CQueueViewSuccessful, of the successful ones): items that ended, with
// the time and the reason. Their rows can be removed or sent back to the
// queued files; these lists never transfer anything themselves.

#include "interface/queue/queue_view_base.h"

class CFileItem;
class wxContextMenuEvent;

class CQueueViewFailed : public CQueueViewBase
{
public:
    CQueueViewFailed(CQueue* parent, int index);

    // Puts one item into the queued list under `target`; the item is then
    // either queued (true) or deleted (false: an upload whose local file is
    // gone, an edited file without its edit handler).
    bool RequeueFileItem(CFileItem* item, CServerItem* target);
    // Requeues every child, then removes and deletes the server item; true
    // when every child was queued.
    bool RequeueServer(CServerItem* serverItem);

protected:
    // For the successful list: no columns of its own, and its removals
    // leave edited files alone.
    CQueueViewFailed(CQueue* parent, int index, const wxString& title);

    virtual void OnListContextMenu(wxContextMenuEvent& event);

private:
    void BindEvents();
    void OnMenuRemoveAll(wxCommandEvent& event);
    void OnMenuRemoveSelected(wxCommandEvent& event);
    void OnMenuRequeueSelected(wxCommandEvent& event);
    void OnMenuRequeueAll(wxCommandEvent& event);
    void OnKeyChar(wxKeyEvent& event);
    void RemoveSelected();
    // The queued list's server item of `server`; the rows queued under the
    // previous one are committed first, so that every block stays whole.
    CServerItem* TargetServerItem(const CServer& server);
    // The end of every requeueing: counts, rows, the tab to show, and the
    // message when something could not be queued.
    void FinishRequeue(bool allQueued);
    // Shows the queued files when this list is empty and they are not.
    void ShowQueuedFilesWhenEmpty();

    CServerItem* m_lastTarget{};
    // Only the failed list holds the rows of edited files whose upload
    // failed; removing its rows ends them. The successful list may hold a
    // row of the same server, or of the same file's download, while the
    // failed upload waits in the failed list.
    const bool m_endsFailedEdits;
};
