#pragma once

// The walk of remote directory trees that a tab runs through its command
// queue (recursive download, delete, permission change, listing for the
// search). This is its idle form: no walk is ever started, so the tab's
// command queue and state always find it at rest.

#include "interface/state_event_handler.h"

class CState;

enum RecursiveOperationMode
{
    recursive_none = 0,
    recursive_download = 1,
    recursive_queue_download = 2,
    recursive_download_flat = 3,
    recursive_queue_download_flat = 4,
    recursive_delete = 5,
    recursive_chmod = 6,
    recursive_list = 7
};

class CRecursiveOperation final : public CStateEventHandler
{
public:
    // Made by the state for itself.
    explicit CRecursiveOperation(CState& state);

    RecursiveOperationMode GetOperationMode() const { return m_operationMode; }

    // Sends the walk's next command through the tab's command queue; true
    // when a list command was sent. False while no walk runs.
    bool NextOperation();
    // Ends a running walk (STATECHANGE_REMOTE_IDLE); nothing while idle.
    void StopRecursiveOperation();
    // The list command of the walk's current directory failed with `error`;
    // nothing while idle.
    void ListingFailed(int error);

    void OnStateChange(CState* state, t_statechange_notifications notification, const wxString& data,
                       const void* data2) override;

private:
    RecursiveOperationMode m_operationMode{recursive_none};
};
