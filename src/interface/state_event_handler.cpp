/*
 * On destruction, the handler unregisters itself, passing STATECHANGE_NONE, from the context
 * manager and from each state the manager lists.
 */
#include "interface/state_event_handler.h"

#include "interface/context_manager.h"
#include "interface/state.h"

CStateEventHandler::CStateEventHandler(CState* state)
    : m_pState(state)
{
}

CStateEventHandler::~CStateEventHandler()
{
    CContextManager* manager = CContextManager::Get();
    manager->UnregisterHandler(this, STATECHANGE_NONE);
    for (CState* state : manager->GetAllStates()) {
        state->UnregisterHandler(this, STATECHANGE_NONE);
    }
}
