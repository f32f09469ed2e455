#pragma once

// Base of everything that listens to the changes of tab states. A handler
// registers with its own state (CState::RegisterHandler) or globally
// (CContextManager::RegisterHandler); its destructor takes it out of every
// list of every state and of every global list.

#include "interface/tab/state_change_notifications.h"

#include <wx/string.h>

class CState;

class CStateEventHandler
{
public:
    // `state`: the state this handler may register with, null for a handler
    // that registers only globally.
    explicit CStateEventHandler(CState* state);
    virtual ~CStateEventHandler();

    CStateEventHandler(const CStateEventHandler&) = delete;
    CStateEventHandler& operator=(const CStateEventHandler&) = delete;

    // `state` is null for notifications that concern no state.
    virtual void OnStateChange(CState* state, t_statechange_notifications notification, const wxString& data,
                               const void* data2) = 0;

    // The state given at construction; set to null when that state is
    // destroyed first.
    CState* m_pState;
};
