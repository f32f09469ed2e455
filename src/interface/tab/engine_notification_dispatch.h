#pragma once

// Where the notifications of the tabs' engines go. It is every tab engine's
// event target: on each wxKsEvent it finds the tab whose engine sent it and
// drains that engine's notifications in order, handing each to the part of
// the client that deals with its kind. Listings, operation ends, security
// details and created local directories go to the tab's state and command
// queue; log lines, activity, transfer status, file-exists questions and the
// other questions go to hand-offs that the owner (the main window) sets. A
// hand-off that is not set drops its notification; a question is then
// answered with a refusal. GUI thread only.

#include <wx/event.h>

#include <functional>
#include <memory>

class CAsyncRequestNotification;
class CKestrelonEngine;
class CLogmsgNotification;
class CNotification;
class CState;
class wxKsEvent;

class CEngineNotificationDispatch final : public wxEvtHandler
{
public:
    using LogHandoff = std::function<void(std::unique_ptr<CLogmsgNotification>)>;
    // The direction in which data moved: 0 send, 1 receive.
    using ActivityHandoff = std::function<void(int direction)>;
    // The transfer queue's part: transfer status, file-exists questions and,
    // while the queue borrows a tab's engine, its operation ends.
    using QueueHandoff = std::function<void(CKestrelonEngine&, std::unique_ptr<CNotification>)>;
    // Questions for the user (interactive login, host keys, certificates).
    using RequestHandoff = std::function<void(CKestrelonEngine&, std::unique_ptr<CAsyncRequestNotification>)>;
    // Asked after each operation end: true stops the dispatch, leaving the
    // rest of the engine's notifications where they are (the owner is
    // closing; its close request belongs in this call).
    using QuitQuestion = std::function<bool()>;

    CEngineNotificationDispatch();
    ~CEngineNotificationDispatch() override;

    void SetLogHandoff(LogHandoff handoff) { m_log = std::move(handoff); }
    void SetActivityHandoff(ActivityHandoff handoff) { m_activity = std::move(handoff); }
    void SetQueueHandoff(QueueHandoff handoff) { m_queue = std::move(handoff); }
    void SetRequestHandoff(RequestHandoff handoff) { m_request = std::move(handoff); }
    void SetQuitQuestion(QuitQuestion question) { m_quit = std::move(question); }
    // Receives ksEVT_ENGINE_LENT when a tab lends its engine to the transfer
    // queue; null: no one.
    void SetEngineGrantTarget(wxEvtHandler* target) { m_grantTarget = target; }

    // For the command queues: a notification of a lent engine for the
    // transfer queue, and the grant of a requested engine.
    void HandToQueue(CKestrelonEngine& engine, std::unique_ptr<CNotification> notification);
    void QueueEngineGrant(int requestId);
    // For the transfer queue's own engines: their log lines and activity go
    // where the tabs' go.
    void HandLog(std::unique_ptr<CLogmsgNotification> line);
    void HandActivity(int direction);

private:
    void OnEngineEvent(wxKsEvent& event);
    // False when the owner's quit answer stops the dispatch.
    bool Dispatch(CState& state, CKestrelonEngine& engine, std::unique_ptr<CNotification> notification);
    void DispatchListing(CState& state, CKestrelonEngine& engine, std::unique_ptr<CNotification> notification);
    void DispatchRequest(CState& state, CKestrelonEngine& engine,
                         std::unique_ptr<CAsyncRequestNotification> request);

    LogHandoff m_log;
    ActivityHandoff m_activity;
    QueueHandoff m_queue;
    RequestHandoff m_request;
    QuitQuestion m_quit;
    wxEvtHandler* m_grantTarget{nullptr};
};
