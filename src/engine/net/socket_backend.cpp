/*
 * Sits between the owner and a CSocket so the rate limiter can meter traffic. Each Read or Write
 * first asks Allow() for its direction's budget, which shrinks the request or answers EAGAIN when
 * nothing is left. Debit() then charges only the bytes actually moved. When the limiter refills a
 * waiting direction, OnRateAvailable posts a read or write event naming this backend so the owner
 * retries.
 */
#include "engine/net/socket_backend.h"

#include "engine/event_handler.h"
#include "engine/event_loop.h"
#include "engine/net/rate_limiter.h"
#include "engine/net/socket.h"
#include "engine/net/socket_events.h"

#include <cerrno>

CSocketBackend::CSocketBackend(CEventHandler& handler, CSocket& socket, CRateLimiter& rateLimiter)
    : CBackend(handler)
    , m_pSocket(socket)
    , m_rateLimiter(rateLimiter)
{
    m_pSocket.SetEventHandler(&handler);
    m_rateLimiter.AddObject(this);
}

CSocketBackend::~CSocketBackend()
{
    m_pSocket.SetEventHandler(nullptr);
    m_rateLimiter.RemoveObject(this);
}

bool CSocketBackend::Allow(RateDirection direction, unsigned int& size)
{
    const int64_t available = GetAvailableBytes(direction);
    // A budget of 0 marks the object waiting, so the limiter will call OnRateAvailable later. A
    // negative budget leaves the size as asked. Example: 500 bytes left and a 4096-byte read cap
    // the size to 500.
    if (available == 0) {
        Wait(direction);
        return false;
    }
    if (available > 0 && available < size) {
        size = static_cast<unsigned int>(available);
    }
    return true;
}

void CSocketBackend::Debit(RateDirection direction, int moved)
{
    // Failed or empty calls (-1 or 0) cost nothing, and no usage is kept for a budget of -1.
    if (moved > 0 && GetAvailableBytes(direction) != -1) {
        UpdateUsage(direction, moved);
    }
}

int CSocketBackend::Read(void* buffer, unsigned int size, int& error)
{
    if (!Allow(RateDirection::inbound, size)) {
        error = EAGAIN;
        return -1;
    }
    const int read = m_pSocket.Read(buffer, size, error);
    Debit(RateDirection::inbound, read);
    return read;
}

int CSocketBackend::Peek(void* buffer, unsigned int size, int& error)
{
    return m_pSocket.Peek(buffer, size, error);
}

int CSocketBackend::Write(const void* buffer, unsigned int size, int& error)
{
    if (!Allow(RateDirection::outbound, size)) {
        error = EAGAIN;
        return -1;
    }
    const int written = m_pSocket.Write(buffer, size, error);
    Debit(RateDirection::outbound, written);
    return written;
}

void CSocketBackend::OnRateAvailable(RateDirection direction)
{
    const SocketEventType type = direction == RateDirection::outbound ? SocketEventType::write : SocketEventType::read;
    m_pEvtHandler.event_loop_.SendEvent(&m_pEvtHandler, new CSocketEvent(static_cast<CSocketEventSource*>(this), type, 0));
}
