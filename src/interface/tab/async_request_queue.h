#pragma once

// The one place where the engines' questions meet the user: an existing
// target file, the password of an interactive login, an unknown or changed
// host key, a certificate that did not verify. What the user already
// decided (defaults for existing files, keys and certificates trusted) is
// answered at once; everything else waits in arrival order and is asked
// about one request at a time in modal dialogs on the GUI thread, never
// inside the call that delivers it, never while a mouse button is held or
// the main window is minimised.

#include <wx/event.h>
#include <wx/timer.h>

#include <list>
#include <memory>

class CAsyncRequestNotification;
class CFileExistsNotification;
class CKestrelonEngine;
class CQueueView;
class CVerifyCertDialog;
class wxTopLevelWindow;

class CAsyncRequestQueue final : public wxEvtHandler
{
public:
    // `mainFrame` is the parent of the dialogs and the window whose state
    // decides when they may open; it outlives the queue.
    explicit CAsyncRequestQueue(wxTopLevelWindow* mainFrame);
    ~CAsyncRequestQueue() override;

    CAsyncRequestQueue(const CAsyncRequestQueue&) = delete;
    CAsyncRequestQueue& operator=(const CAsyncRequestQueue&) = delete;

    // The transfer queue registers its view; null until it does.
    void SetQueue(CQueueView* queue) { m_pQueueView = queue; }

    // False when the request was answered at once (handed back to its
    // engine, or dropped when the engine no longer waits); true when it
    // waits its turn. The engine's older waiting request is dropped first.
    bool AddRequest(CKestrelonEngine& engine, std::unique_ptr<CAsyncRequestNotification> request);

    // Drops the first waiting request of `engine` behind the front one.
    void ClearPending(const CKestrelonEngine* engine);

    // Answers the waiting requests behind the front one that the defaults
    // now cover (after a settings change, after each answer).
    void RecheckPending();

    // Starts processing again unless it is under way (the main window was
    // activated or restored).
    void RequestProcessing();

    // Called before `engine` is destroyed: its waiting requests go, and the
    // one being asked about (if any) is not handed back to it.
    void RemoveEngine(const CKestrelonEngine* engine);

    // Requests waiting, the one being asked about included.
    size_t PendingCount() const { return m_requestList.size(); }

    CVerifyCertDialog& GetCertificateVerifier() { return *m_pVerifyCertDlg; }

private:
    struct t_queueEntry
    {
        CKestrelonEngine* pEngine;
        std::unique_ptr<CAsyncRequestNotification> pNotification;
    };

    bool ProcessDefaults(CKestrelonEngine& engine, std::unique_ptr<CAsyncRequestNotification>& request);
    bool ProcessNextRequest();
    bool ProcessFileExistsNotification(t_queueEntry& entry);
    bool RenamePrompt(t_queueEntry& entry, CFileExistsNotification& request);
    bool CheckWindowState();
    // True when the engine took the answer.
    bool SendReply(t_queueEntry& entry);
    void PostProcessingEvent();

    void OnProcessQueue(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);

    wxTopLevelWindow* const m_pMainFrame;
    CQueueView* m_pQueueView{};
    std::unique_ptr<CVerifyCertDialog> m_pVerifyCertDlg;
    std::list<t_queueEntry> m_requestList;
    bool m_inside_request{};
    wxTimer m_timer;

    wxDECLARE_EVENT_TABLE();
};
