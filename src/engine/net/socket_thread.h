#pragma once

// The thread of one CSocket: it resolves the host, tries the addresses in
// turn, then waits with poll() for the readiness that the socket's owner
// waits for, and posts what it sees as events to the socket's handler. An
// eventfd wakes it from poll(); a condition wakes it while it sleeps idle.
//
// One lock guards the thread's fields and, while the thread exists, the
// socket's descriptor, state, handler, flags, buffer sizes and read callback.
// The thread holds it except inside name resolution, poll() and the idle
// sleep.

#include "engine/net/name_resolution.h"
#include "engine/net/socket.h"
#include "engine/net/socket_events.h"
#include "engine/pooled_thread.h"
#include "engine/sync.h"
#include "platform/event_fd.h"

#include <string>

class CSocketThread final
{
public:
    enum : int
    {
        want_connect = 1,
        want_read = 2,
        want_write = 4,
        want_accept = 8,
        want_close = 16
    };

    CSocketThread() = default;
    // Joins the thread; call only when it has finished or never started.
    ~CSocketThread();

    CSocketThread(const CSocketThread&) = delete;
    CSocketThread& operator=(const CSocketThread&) = delete;

private:
    friend class CSocket;

    static constexpr int kWantCount = 5;

    void Attach(CSocket* socket);

    // Owner's thread, lock not held: hands the socket's host and port to the
    // thread and starts it. 0, EINVAL for a host that is no narrow text, or
    // the error of starting the thread.
    int Connect();
    // 0, or the errno value of creating the wake-up descriptor or the thread.
    int Start();

    // Lock held by the caller in all of these.
    void Wake(CScopedLock& lock);
    bool WaitForWork(CScopedLock& lock);
    bool WaitForEvents(CScopedLock& lock, int extra);
    short PollEvents() const;
    void CollectTriggered(int fd, short revents);
    void Trigger(int want, int error);

    void Entry();
    void RunListening(CScopedLock& lock);
    void RunConnected(CScopedLock& lock);
    bool ResolveAndConnect(CScopedLock& lock);
    int TryAddress(CScopedLock& lock, const resolved_address& address, bool another_follows);
    void CloseIfOwned(int fd);
    void MarkClosedIfConnecting();

    void PostTriggered();
    void PostClose();
    void PostSocketEvent(SocketEventType type, int error);
    void PostConnectFailure(bool another_follows, int error);

    CSocket* m_pSocket{nullptr};
    bool host_pending_{false};
    std::string host_;
    std::string port_;
    ks::platform::EventFd wake_event_;
    CMutex sync_;
    CCondition cond_;
    bool started_{false};
    bool quit_{false};
    bool finished_{false};
    int waiting_{0};
    int triggered_{0};
    // Connect, read, write, accept, close: the error seen with each readiness.
    int triggered_errors_[kWantCount]{};
    // Set while the thread sleeps idle on the condition.
    bool m_threadwait{false};
    CPooledThread thread_;
};
