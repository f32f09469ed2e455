#pragma once

// The byte stream under every connection: read, peek and write with
// errno-style results, a budget from the process's rate limiter, and an
// owning event handler that receives the stream's socket events. Owners hold
// one current backend and swap it as a connection moves from proxy handshake
// to plain stream to TLS.
//
// Results: the number of bytes moved (a Read of 0 means the peer closed the
// stream), or -1 with `error` set. EAGAIN means the operation would block
// and a `read` or `write` socket event follows when it can go on; the source
// of that event is either the socket or the backend itself, and owners
// accept both. `error` is 0 on success.

#include "engine/net/rate_limiter_object.h"
#include "engine/net/socket_event_source.h"

class CEventHandler;

class CBackend : public CRateLimiterObject, public CSocketEventSource
{
public:
    // Budget unlimited both ways, not waiting.
    explicit CBackend(CEventHandler& handler);
    // Removes the queued socket and host-address events whose source is this
    // backend from the handler's loop: none reaches the handler afterwards.
    ~CBackend() override;

    // The limiter refilled the budget of a direction this backend waited on.
    void OnRateAvailable(RateDirection direction) override = 0;

    virtual int Read(void* buffer, unsigned int size, int& error) = 0;
    virtual int Peek(void* buffer, unsigned int size, int& error) = 0;
    virtual int Write(const void* buffer, unsigned int size, int& error) = 0;

protected:
    CEventHandler& m_pEvtHandler;
};
