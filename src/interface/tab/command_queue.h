#pragma once

// The only way the interface gives a tab's engine work: a first-in,
// first-out list of commands, of which the head runs on the engine (or will
// run next). The queue submits the head when the engine is free and reacts
// to each reply: it reconnects when the engine reports that it is not
// connected (a command whose logins the server keeps ending fails after
// "Reconnect count" of them), disconnects before a second connect, drops
// what a failed connect made pointless and hands listing failures to the
// tab. It tells the tab when it turns busy or idle (STATECHANGE_REMOTE_IDLE),
// and it can lend its engine to the transfer queue, during which it submits
// nothing. GUI thread only.

#include "engine/commands.h"

#include <wx/event.h>

#include <deque>
#include <memory>

class CEngineNotificationDispatch;
class CKestrelonEngine;
class COperationNotification;
class CState;

// Queued to the dispatch's engine-grant target when a requested engine is
// lent; the event's id is the request id (see CCommandQueue::GetEngineExclusive).
wxDECLARE_EVENT(ksEVT_ENGINE_LENT, wxCommandEvent);

class CCommandQueue final
{
public:
    // Made by the tab's state with its engine; the dispatch takes what the
    // queue hands to the transfer queue.
    CCommandQueue(CKestrelonEngine& engine, CEngineNotificationDispatch& dispatch, CState& state);
    // Deletes the commands still in the list.
    ~CCommandQueue();

    CCommandQueue(const CCommandQueue&) = delete;
    CCommandQueue& operator=(const CCommandQueue&) = delete;

    // Appends the command and starts it when it is the only one. Discarded
    // once the queue quit.
    void ProcessCommand(std::unique_ptr<CCommand> command);
    // Submits what can be submitted.
    void ProcessNextCommand();
    // A reply of the engine to the command with id `commandId`
    // (Command::none: no command).
    void ProcessReply(int replyCode, Command commandId);
    // An operation notification of the tab's engine; while the engine is
    // lent it goes to the transfer queue.
    void ProcessNotification(std::unique_ptr<COperationNotification> notification);

    // The list is empty and the engine is not lent.
    bool Idle() const;
    // Drops every waiting command and cancels the running one. True when
    // the list is empty afterwards; false while the engine is lent or while
    // the engine's cancel is still running (its end arrives as an operation
    // notification).
    bool Cancel();
    // The program is closing: no command is taken any more. Cancel()'s
    // answer.
    bool Quit();

    // The transfer queue asks for the engine (true), or withdraws its
    // request and ends a loan (false). Granted at once while idle, else when
    // the last command ended.
    void RequestExclusiveEngine(bool requestExclusive);
    // Lends the engine now and queues the grant event.
    void GrantExclusiveEngineRequest();
    // The engine, when it is lent under `requestId`; null otherwise.
    CKestrelonEngine* GetEngineExclusive(int requestId);
    // The transfer queue gives the engine back; waiting commands run.
    void ReleaseEngine();

    // The request id after `id`: ids run from 0 to the largest int and then
    // start again at 0.
    static int NextRequestId(int id);

private:
    // After the head command `id` left the list.
    void HeadEnded(Command id, bool succeeded);
    // Drops the head and what follows it up to the next connect, and ends
    // a recursive operation, as after a failed connect.
    void DropUpToNextConnect();

    CKestrelonEngine& m_engine;
    CEngineNotificationDispatch& m_dispatch;
    CState& m_state;

    bool m_requestExclusive{false};
    bool m_exclusiveEngineLock{false};
    int m_requestId{0};
    int m_nestingDepth{0};
    std::deque<std::unique_ptr<CCommand>> m_commands;
    bool m_quit{false};
    // The connection was made by a connect of this list for the command at
    // the head, and nothing else ran on it.
    bool m_connectedForHead{false};
    // The logins made for the head command that the server ended before
    // the command could start.
    int m_lostLogins{0};
};
