/*
 * Wraps a non-blocking POSIX TCP socket whose waiting is done by a CSocketThread. Connect() hands
 * the host and port to the thread, which resolves and connects, while listening and accepted
 * sockets start their thread at once. The socket and its thread share state_, fd_, host and port
 * and the waiting_/triggered_ bit sets under thread_->sync_. Reads and writes run on the caller's
 * thread and add the matching interest back on EAGAIN. A socket that lets go of a still-running
 * thread tells it to quit and parks it in a process-wide list, and Cleanup() deletes it once it
 * has finished.
 */
#include "engine/net/socket.h"

#include "engine/event_handler.h"
#include "engine/event_loop.h"
#include "engine/net/name_resolution.h"
#include "engine/net/socket_address.h"
#include "engine/net/socket_events.h"
#include "engine/net/socket_options.h"
#include "engine/net/socket_thread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Threads whose socket let go of them while they still ran.
struct detached_threads
{
    std::mutex mutex;
    // The list owns each parked thread until Cleanup() deletes it.
    std::vector<CSocketThread*> threads;
};

detached_threads& Detached()
{
    // Never destroyed: threads may still be detached when the process ends.
    static detached_threads* list = new detached_threads;
    // The function-local static is initialised once, even when several threads call this at the
    // same time.
    return *list;
}

bool IsValidFamily(CSocket::FamilyChoice family)
{
    // Any other value is rejected with EINVAL by Connect() and Listen().
    return family == CSocket::family_any || family == CSocket::family_ipv4 || family == CSocket::family_ipv6;
}

}  // namespace

int CSocket::SystemFamily(FamilyChoice family)
{
    switch (family) {
    case family_ipv4:
        return AF_INET;
    case family_ipv6:
        return AF_INET6;
    default:
        // family_any maps to AF_UNSPEC, so the resolver returns both IPv4 and IPv6 addresses.
        return AF_UNSPEC;
    }
}

CSocket::CSocket(CEventHandler* handler)
    : handler_(handler)
{
}

CSocket::~CSocket()
{
    // Close() wakes a busy thread first; ReleaseThread() then deletes it or parks it.
    Close();
    ReleaseThread();
}

int CSocket::Connect(const wxString& host, unsigned int port, FamilyChoice family)
{
    {
        auto lock = LockThread();
        // Only a socket in state none may connect. CloseUnlocked() puts it back there, so a closed
        // socket can connect again.
        if (state_ != none) {
            return EISCONN;
        }
        // For example, port 0 or 70000 gives EINVAL, and so does an unknown family.
        if (port < 1 || port > 65535 || !IsValidFamily(family)) {
            return EINVAL;
        }
        family_ = family;
    }

    // A started thread is reused only if it goes idle within WaitUntilThreadIdle()'s 100 ms;
    // otherwise it is released and a fresh one is made.
    if (thread_ && thread_->started_ && !WaitUntilThreadIdle()) {
        ReleaseThread();
    }
    if (!thread_) {
        thread_ = new CSocketThread;
        thread_->Attach(this);
    }

    {
        // These fields are written under the thread's lock, because the thread reads them when it
        // starts connecting.
        CScopedLock lock(thread_->sync_);
        state_ = connecting;
        host_ = host;
        port_ = port;
    }
    // If the thread cannot start the connect, the socket goes back to state none without a thread,
    // and the caller gets the error instead of EINPROGRESS.
    if (int error = thread_->Connect()) {
        {
            CScopedLock lock(thread_->sync_);
            state_ = none;
        }
        ReleaseThread();
        return error;
    }
    return EINPROGRESS;
}

int CSocket::Listen(FamilyChoice family, int port)
{
    {
        auto lock = LockThread();
        if (state_ != none) {
            // A socket that is not idle gives EALREADY here, where Connect() gives EISCONN.
            return EALREADY;
        }
    }
    if (port < 0 || port > 65535 || !IsValidFamily(family)) {
        return EINVAL;
    }
    // Each listening attempt gets a thread of its own.
    ReleaseThread();
    family_ = family;

    addrinfo hints{};
    hints.ai_family = CSocket::SystemFamily(family);
    hints.ai_socktype = SOCK_STREAM;
    // With no host, AI_PASSIVE yields wildcard addresses. AI_NUMERICSERV holds because the service
    // is the port's digits, and port 0 lets the system choose one, which LocalPort() then reports.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    std::vector<resolved_address> addresses;
    if (int error = ResolveName(nullptr, std::to_string(port).c_str(), hints, addresses)) {
        return error;
    }

    int fd = -1;
    // The first address that binds wins. error keeps the last failure, or EADDRNOTAVAIL when the
    // resolver returned no address at all.
    int error = EADDRNOTAVAIL;
    for (const auto& address : addresses) {
        fd = socket(address.family, address.socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.protocol);
        if (fd == -1) {
            error = errno;
            continue;
        }
        // A port left in TIME_WAIT by an earlier connection may be bound again.
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        if (bind(fd, address.sockaddr_ptr(), address.length) == 0) {
            break;
        }
        error = errno;
        close(fd);
        fd = -1;
    }
    if (fd == -1) {
        return error;
    }
    // The backlog is 1.
    if (listen(fd, 1) != 0) {
        error = errno;
        close(fd);
        return error;
    }

    fd_ = fd;
    state_ = listening;
    thread_ = new CSocketThread;
    thread_->Attach(this);
    // The listener's thread watches for incoming connections only.
    thread_->waiting_ = CSocketThread::want_accept;
    // If the thread cannot start, everything is undone: no thread, no descriptor, state none.
    if (int start_error = thread_->Start()) {
        ReleaseThread();
        close(fd_);
        fd_ = -1;
        state_ = none;
        return start_error;
    }
    return 0;
}

std::unique_ptr<CSocket> CSocket::Accept(int& error)
{
    // No peer address is asked for; the new descriptor is non-blocking and close-on-exec from the
    // start.
    const int fd = accept4(Fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // Watched again only now, so that the connection just taken is not
    // reported a second time.
    if (thread_) {
        CScopedLock lock(thread_->sync_);
        thread_->waiting_ |= CSocketThread::want_accept;
        thread_->Wake(lock);
    }
    if (fd == -1) {
        error = errno;
        return nullptr;
    }
    // An accepted socket inherits the buffer sizes set on the listener, both on the descriptor and
    // in its own fields.
    SetSocketBufferSizes(fd, buffer_sizes_[0], buffer_sizes_[1]);

    // The new socket has no handler until the caller gives it one with SetEventHandler().
    auto socket = std::make_unique<CSocket>(nullptr);
    socket->state_ = connected;
    socket->fd_ = fd;
    socket->buffer_sizes_[0] = buffer_sizes_[0];
    socket->buffer_sizes_[1] = buffer_sizes_[1];
    socket->thread_ = new CSocketThread;
    socket->thread_->Attach(socket.get());
    // Its thread watches both directions from the start, because the connection is already
    // established.
    socket->thread_->waiting_ = CSocketThread::want_read | CSocketThread::want_write;
    if (int start_error = socket->thread_->Start()) {
        error = start_error;
        return nullptr;
    }
    error = 0;
    return socket;
}

int CSocket::Close()
{
    if (!thread_) {
        CloseUnlocked();
        return 0;
    }
    CScopedLock lock(thread_->sync_);
    // Pending connect data is dropped, so a thread in name resolution does not go on to connect.
    thread_->host_pending_ = false;
    thread_->host_.clear();
    thread_->port_.clear();
    // Only a busy thread is woken; m_threadwait means it is already idle.
    if (!thread_->m_threadwait) {
        thread_->Wake(lock);
    }
    // The waiting set stays: the thread clears it when it finds the
    // descriptor gone.
    thread_->triggered_ = 0;
    // Stale readiness and errors are cleared, so nothing from before the close is reported.
    std::fill(std::begin(thread_->triggered_errors_), std::end(thread_->triggered_errors_), 0);
    // The descriptor is closed under the thread's lock, so the thread sees fd_ -1 and state none
    // together.
    CloseUnlocked();
    return 0;
}

void CSocket::CloseUnlocked()
{
    const int fd = fd_;
    // fd_ is cleared before close(), so no reader through Fd() gets a number that is about to be
    // released.
    fd_ = -1;
    if (fd != -1) {
        close(fd);
    }
    state_ = none;
    if (handler_) {
        // Events still queued for the old handler are removed, and the socket has no handler until
        // SetEventHandler().
        RemoveSocketEvents(handler_, this);
        handler_ = nullptr;
    }
}

// A thread that is busy (waiting in poll, or inside name resolution) gets a
// moment to notice the close and go idle. False when it did not.
bool CSocket::WaitUntilThreadIdle()
{
    CScopedLock lock(thread_->sync_);
    if (thread_->m_threadwait) {
        return true;
    }
    // The thread is woken, then given a fixed 100 ms with the lock released so it can reach its
    // wait.
    thread_->Wake(lock);
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    lock.lock();
    return thread_->m_threadwait;
}

std::unique_lock<CMutex> CSocket::LockThread() const
{
    // With no thread, the returned lock holds nothing, because no other thread touches the fields.
    return thread_ ? std::unique_lock<CMutex>(thread_->sync_) : std::unique_lock<CMutex>();
}

void CSocket::SetEventHandler(CEventHandler* handler)
{
    if (!thread_) {
        // With no thread, queued events move to the new handler and nothing is posted.
        ChangeSocketEventHandler(handler_, handler, this);
        handler_ = handler;
        return;
    }

    CScopedLock lock(thread_->sync_);
    // Setting the same handler again reposts nothing.
    if (handler_ == handler) {
        return;
    }
    ChangeSocketEventHandler(handler_, handler, this);
    handler_ = handler;
    if (!handler) {
        // A null handler only takes the events away; nothing is posted.
        return;
    }
    if (state_ == connected) {
        // These two stand for every readiness seen so far: the thread must
        // not report it again, or the new handler would hear of one
        // readiness twice.
        if (!(thread_->waiting_ & CSocketThread::want_write)) {
            thread_->PostSocketEvent(SocketEventType::write, 0);
        }
        thread_->PostSocketEvent(SocketEventType::read, 0);
        thread_->triggered_ &= ~(CSocketThread::want_read | CSocketThread::want_write);
        // Trace: with waiting_ holding want_read|want_write, no write event is posted, since the
        // thread still reports writability itself; read is posted. want_read is then dropped and
        // the thread woken, and RearmAfterWouldBlock() adds it back when Read() hits EAGAIN.
        if (thread_->waiting_ & CSocketThread::want_read) {
            thread_->waiting_ &= ~CSocketThread::want_read;
            thread_->Wake(lock);
        }
    }
    else if (state_ == closing) {
        // Data may still wait ahead of the end of the stream (a proxy layer
        // stops reading right after its own reply): the new handler has
        // heard of no readiness yet, so it learns of the data first and of
        // the close once the data is read.
        thread_->waiting_ |= CSocketThread::want_read;
        thread_->PostTriggered();
    }
}

void CSocket::SetOptionFlags(int flags)
{
    auto lock = LockThread();
    if (fd_ != -1) {
        // flags ^ flags_ marks the bits that changed. For example, old 0b01 and new 0b11 give the
        // mask 0b10, so only that option is touched; without a descriptor the flags are only
        // stored.
        SetSocketFlags(fd_, flags, flags ^ flags_);
    }
    flags_ = flags;
}

void CSocket::SetBufferSizes(int receive_size, int send_size)
{
    auto lock = LockThread();
    // Index 0 is the receive size and index 1 the send size, the order Accept() copies them in.
    buffer_sizes_[0] = receive_size;
    buffer_sizes_[1] = send_size;
    if (fd_ != -1) {
        SetSocketBufferSizes(fd_, receive_size, send_size);
    }
}

void CSocket::SetSynchronousReadCallback(CCallback* callback)
{
    auto lock = LockThread();
    // It is stored under the thread's lock, like the other fields the thread shares.
    synchronous_read_callback_ = callback;
}

int CSocket::Fd() const
{
    if (!thread_) {
        return fd_;
    }
    CScopedLock lock(thread_->sync_);
    return fd_;
}

void CSocket::RearmAfterWouldBlock(int want)
{
    if (!thread_) {
        return;
    }
    CScopedLock lock(thread_->sync_);
    // Interest is added, and the thread woken, only when it is not already set, so repeated
    // EAGAINs wake it once.
    if (!(thread_->waiting_ & want)) {
        thread_->waiting_ |= want;
        thread_->Wake(lock);
    }
}

int CSocket::Read(void* buffer, unsigned int size, int& error)
{
    // Fd() takes the lock only to read the descriptor; recv() runs without it. A result of 0 means
    // the peer ended the stream.
    const ssize_t count = recv(Fd(), buffer, size, 0);
    if (count == -1) {
        error = errno;
        if (error == EAGAIN) {
            // After EAGAIN the thread watches for readability again, so the next readiness becomes
            // a read event.
            RearmAfterWouldBlock(CSocketThread::want_read);
        }
        return -1;
    }
    error = 0;
    return static_cast<int>(count);
}

int CSocket::ShutdownWrite()
{
    // Returns 0 on success, else errno.
    return shutdown(Fd(), SHUT_WR) == 0 ? 0 : errno;
}

void CSocket::DiscardPendingInput()
{
    const int fd = Fd();
    // The loop reads up to 256 chunks of 4096 bytes (1 MiB) and stops early at no data (-1) or end
    // of stream (0).
    char buffer[4096];
    // Bounded: a peer that keeps sending does not hold the caller up.
    for (int i = 0; fd != -1 && i < 256 && recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT) > 0; ++i) {
    }
}

int CSocket::Peek(void* buffer, unsigned int size, int& error)
{
    // Unlike Read(), EAGAIN here adds no interest back.
    const ssize_t count = recv(Fd(), buffer, size, MSG_PEEK);
    if (count == -1) {
        error = errno;
        return -1;
    }
    error = 0;
    return static_cast<int>(count);
}

int CSocket::Write(const void* buffer, unsigned int size, int& error)
{
    // MSG_NOSIGNAL: a peer that went away gives EPIPE, not a SIGPIPE.
    const ssize_t count = send(Fd(), buffer, size, MSG_NOSIGNAL);
    // On EAGAIN, writability is watched again, so a write event follows once the socket can take
    // more.
    if (count == -1) {
        error = errno;
        if (error == EAGAIN) {
            RearmAfterWouldBlock(CSocketThread::want_write);
        }
        return -1;
    }
    error = 0;
    return static_cast<int>(count);
}

CSocket::SocketState CSocket::GetState() const
{
    if (!thread_) {
        return state_;
    }
    CScopedLock lock(thread_->sync_);
    return state_;
}

wxString CSocket::AddressOf(bool peer, bool strip_zone) const
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    auto* sa = reinterpret_cast<sockaddr*>(&address);
    const int fd = Fd();
    // The result is an empty string when the address cannot be read, for example on a socket that
    // is not connected.
    if ((peer ? getpeername(fd, sa, &length) : getsockname(fd, sa, &length)) != 0) {
        return wxString();
    }
    return FormatSocketAddress(sa, length, false, strip_zone);
}

wxString CSocket::GetLocalIP() const
{
    // The local address drops any IPv6 zone; GetPeerIP() keeps it.
    return AddressOf(false, true);
}

wxString CSocket::GetPeerIP() const
{
    return AddressOf(true, false);
}

wxString CSocket::GetConnectHost() const
{
    // This is the host as given to Connect(), not the address it resolved to.
    return host_;
}

int CSocket::PortOf(bool peer, int& error) const
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    auto* sa = reinterpret_cast<sockaddr*>(&address);
    const int fd = Fd();
    if ((peer ? getpeername(fd, sa, &length) : getsockname(fd, sa, &length)) != 0) {
        error = errno;
        return -1;
    }
    error = 0;
    // The port is stored in network byte order.
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    }
    // Any other family gives -1 with EINVAL.
    error = EINVAL;
    return -1;
}

int CSocket::LocalPort(int& error) const
{
    return PortOf(false, error);
}

int CSocket::PeerPort(int& error) const
{
    return PortOf(true, error);
}

CSocket::FamilyChoice CSocket::GetAddressFamily() const
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (getsockname(Fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // family_any also stands for "unknown", for example when there is no descriptor.
        return family_any;
    }
    if (address.ss_family == AF_INET) {
        return family_ipv4;
    }
    if (address.ss_family == AF_INET6) {
        return family_ipv6;
    }
    return family_any;
}

void CSocket::ReleaseThread()
{
    if (!thread_) {
        return;
    }
    CSocketThread* thread = thread_;
    CScopedLock lock(thread->sync_);
    // Under the lock, the thread loses its socket pointer and its work, so it no longer touches
    // this socket.
    thread->m_pSocket = nullptr;
    thread->host_pending_ = false;
    thread->host_.clear();
    thread->port_.clear();
    thread->waiting_ = 0;
    thread_ = nullptr;
    // A thread that never started or has already finished is deleted here; a running one is told
    // to quit and parked.
    if (thread->finished_ || !thread->started_) {
        lock.unlock();
        delete thread;
    }
    else {
        thread->quit_ = true;
        thread->Wake(lock);
        lock.unlock();
        detached_threads& detached = Detached();
        std::lock_guard<std::mutex> guard(detached.mutex);
        detached.threads.push_back(thread);
    }
    // Each release also reaps other parked threads that have finished since.
    Cleanup(false);
}

void CSocket::Cleanup(bool force)
{
    detached_threads& detached = Detached();
    std::vector<CSocketThread*> reaped;
    {
        std::lock_guard<std::mutex> guard(detached.mutex);
        auto ended = [force](CSocketThread* thread) {
            CScopedLock lock(thread->sync_);
            // With force, every parked thread is reaped, finished or not.
            return force || thread->finished_;
        };
        // stable_partition keeps running threads at the front in order; the ended ones move to the
        // tail, which is cut off.
        auto it = std::stable_partition(detached.threads.begin(), detached.threads.end(),
                                        [&](CSocketThread* thread) { return !ended(thread); });
        reaped.assign(it, detached.threads.end());
        detached.threads.erase(it, detached.threads.end());
    }
    // Joined outside the list's lock: a thread may still be inside name
    // resolution.
    for (CSocketThread* thread : reaped) {
        // Deleting a thread that ended while still detached frees it.
        delete thread;
    }
}
