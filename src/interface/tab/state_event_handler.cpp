/*
 * Handlers are bound to one state at construction; destruction unregisters them from all
 * notifications, globally and in every state the context manager lists.
 */
#include "interface/tab/state_event_handler.h"

#include "interface/tab/context_manager.h"
#include "interface/tab/state.h"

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
