/*
 * Binds a backend to the handler that receives its socket events and, on destruction, drops those
 * still queued.
 */
#include "engine/net/backend.h"

#include "engine/net/socket_events.h"

CBackend::CBackend(CEventHandler& handler)
    : m_pEvtHandler(handler)
{
}

CBackend::~CBackend()
{
    RemoveSocketEvents(&m_pEvtHandler, this);
}
