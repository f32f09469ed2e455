#pragma once

// The engine's TCP endpoint: a non-blocking stream socket that connects to a
// host name (trying every address that name resolution returns, in turn),
// listens on a port and accepts one connection at a time. Its own thread
// (CSocketThread) resolves, connects and waits for readiness; everything it
// learns reaches the event handler as events on the handler's loop:
// CSocketEvent with this socket as source, and CHostAddressEvent before each
// address is tried.
//
// Events are edge-triggered: after a `read` or `write` event the thread stops
// watching that readiness until Read() or Write() reports EAGAIN, so the owner
// reads (writes) until it would block.
//
// Errors are errno values; name-resolution failures are negative EAI_* values
// (see name_resolution.h). GetErrorDescription() describes both.
//
// All operations are called on the owner's thread (normally the engine's
// event-loop thread).

#include "engine/net/socket_event_source.h"
#include "engine/sync.h"

#include <memory>
#include <mutex>

#include <wx/string.h>

class CCallback;
class CEventHandler;
class CSocketThread;

class CSocket final : public CSocketEventSource
{
public:
    enum SocketState
    {
        none = 0,
        listening = 1,
        connecting = 2,
        connected = 3,
        // The peer's close was seen; data may still be read.
        closing = 4,
        // A connect attempt ended in failure.
        closed = 5
    };

    enum FamilyChoice
    {
        family_any = 0,
        family_ipv4 = 1,
        family_ipv6 = 2
    };

    // `handler` may be null: no events are posted then.
    explicit CSocket(CEventHandler* handler);
    ~CSocket() override;

    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    // EINPROGRESS when the attempt runs (its outcome arrives as events);
    // EISCONN unless the state is none; EINVAL for a port outside 1-65535, an
    // unknown family or a host that is no valid narrow text; the error of
    // creating the socket's thread.
    int Connect(const wxString& host, unsigned int port, FamilyChoice family = family_any);

    // 0, or an error: EALREADY unless the state is none, EINVAL for a port
    // outside 0-65535 (0 lets the system choose) or an unknown family. A
    // waiting connection is reported as a `connection` event.
    int Listen(FamilyChoice family, int port = 0);

    // A connected socket without a handler, or null with `error` set (EAGAIN
    // when no connection waits).
    std::unique_ptr<CSocket> Accept(int& error);

    // Back to state none from any state; the handler is forgotten and every
    // queued event of this socket is removed. Always 0.
    int Close();

    // Queued events of this socket go over to the new handler. A connected
    // socket posts `write` (unless a write is waiting for room) and `read` to
    // the new handler, so it can start at once.
    void SetEventHandler(CEventHandler* handler);

    // Bits of socket_option_flags (socket_options.h).
    void SetOptionFlags(int flags);
    // -1 leaves the system's size in place.
    void SetBufferSizes(int receive_size, int send_size);

    // Called on the socket's thread, under its lock, just before a `read`
    // event is posted. Must be short and must not call this socket. Null
    // clears it.
    void SetSynchronousReadCallback(CCallback* callback);

    // Ends the sending direction: the peer reads the end of the stream once
    // it has read everything sent before. 0, or the error.
    int ShutdownWrite();
    // Reads and drops whatever has arrived, without waiting. Closing a
    // socket with unread bytes makes the system reset the connection, and a
    // peer drops what it had not read yet.
    void DiscardPendingInput();

    // Bytes read, 0 at the end of the stream, or -1 with `error` set; EAGAIN
    // re-arms the `read` event.
    int Read(void* buffer, unsigned int size, int& error);
    // As Read(), without consuming and without re-arming.
    int Peek(void* buffer, unsigned int size, int& error);
    // Bytes written or -1 with `error` set; EAGAIN re-arms the `write` event.
    int Write(const void* buffer, unsigned int size, int& error);

    SocketState GetState() const;

    // Local address without port, zone index removed; empty on failure.
    wxString GetLocalIP() const;
    // Peer address without port, zone index kept; empty on failure.
    wxString GetPeerIP() const;
    // The host given to Connect().
    wxString GetConnectHost() const;
    // The port, or -1 with `error` set.
    int LocalPort(int& error) const;
    int PeerPort(int& error) const;
    // From the bound local address; family_any for other families or on failure.
    FamilyChoice GetAddressFamily() const;

    // "ECONNREFUSED - Connection refused by server"; the decimal number for
    // codes without a name.
    static wxString GetErrorDescription(int error);

    // Reaps the threads of sockets that let go of them while they still ran;
    // with `force`, waits for every such thread to end.
    static void Cleanup(bool force);

private:
    friend class CSocketThread;

    // AF_INET, AF_INET6 or AF_UNSPEC.
    static int SystemFamily(FamilyChoice family);

    void ReleaseThread();
    bool WaitUntilThreadIdle();
    std::unique_lock<CMutex> LockThread() const;
    void CloseUnlocked();
    int Fd() const;
    int PortOf(bool peer, int& error) const;
    wxString AddressOf(bool peer, bool strip_zone) const;
    void RearmAfterWouldBlock(int want);

    CEventHandler* handler_;
    int fd_{-1};
    SocketState state_{none};
    CSocketThread* thread_{nullptr};
    wxString host_;
    unsigned int port_{};
    FamilyChoice family_{family_any};
    int flags_{};
    int buffer_sizes_[2]{-1, -1};
    CCallback* synchronous_read_callback_{nullptr};
};
