#pragma once

// The plain byte stream of a CSocket, rate-limited: reads and writes are
// capped by the limiter's budget, and a spent budget answers EAGAIN until
// the limiter refills it, which the owner learns as a `read` or `write`
// event whose source is this backend (not the socket).

#include "engine/net/backend.h"

class CRateLimiter;
class CSocket;

class CSocketBackend final : public CBackend
{
public:
    // Makes `handler` the socket's event handler (queued events of the
    // socket go over to it; a connected socket posts `write` and `read` so
    // the handler can start at once) and registers with the limiter.
    CSocketBackend(CEventHandler& handler, CSocket& socket, CRateLimiter& rateLimiter);
    // Clears the socket's handler and unregisters; the socket stays with
    // its owner.
    ~CSocketBackend() override;

    int Read(void* buffer, unsigned int size, int& error) override;
    // Never spends budget and never waits for it.
    int Peek(void* buffer, unsigned int size, int& error) override;
    int Write(const void* buffer, unsigned int size, int& error) override;

    void OnRateAvailable(RateDirection direction) override;

private:
    // Caps `size` to the budget of `direction`; false, with the object
    // marked as waiting, when the budget is spent.
    bool Allow(RateDirection direction, unsigned int& size);
    void Debit(RateDirection direction, int moved);

    CSocket& m_pSocket;
    CRateLimiter& m_rateLimiter;
};
