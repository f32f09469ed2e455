/*
 * Its destructor calls RemoveSocketEvents with the backend's handler and the backend.
 */
#include "engine/backend.h"

#include "engine/socket_events.h"

CBackend::CBackend(CEventHandler& handler)
    : m_pEvtHandler(handler)
{
}

CBackend::~CBackend()
{
    RemoveSocketEvents(&m_pEvtHandler, this);
}
