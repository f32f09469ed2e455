#include "engine/net/socket_thread.h"

#include "engine/callback.h"
#include "engine/event_handler.h"
#include "engine/event_loop.h"
#include "engine/net/socket_address.h"
#include "engine/net/socket_options.h"

#include <cerrno>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int IndexOf(int want)
{
    return __builtin_ctz(static_cast<unsigned int>(want));
}

int PendingSocketError(int fd)
{
    int error = 0;
    socklen_t length = sizeof(error);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return errno;
    }
    return error;
}

// True when at least one byte waits to be read.
bool DataWaiting(int fd)
{
    char byte;
    return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

}  // namespace

CSocketThread::~CSocketThread()
{
    thread_.Join();
}

void CSocketThread::Attach(CSocket* socket)
{
    CScopedLock lock(sync_);
    m_pSocket = socket;
    host_pending_ = false;
    host_.clear();
    port_.clear();
    waiting_ = 0;
}

int CSocketThread::Connect()
{
    const wxString& host = m_pSocket->host_;
    const wxScopedCharBuffer narrow = host.utf8_str();
    {
        CScopedLock lock(sync_);
        host_pending_ = false;
        host_.clear();
        port_.clear();
        // A host with an embedded NUL cannot be handed to the resolver whole.
        if (host.find(wxUniChar(0)) != wxString::npos || !narrow.data()) {
            return EINVAL;
        }
        host_.assign(narrow.data(), narrow.length());
        port_ = std::to_string(m_pSocket->port_);
        host_pending_ = true;
    }
    return Start();
}

int CSocketThread::Start()
{
    if (started_) {
        CScopedLock lock(sync_);
        waiting_ = 0;
        Wake(lock);
        return 0;
    }
    if (int error = wake_event_.Open()) {
        return error;
    }
    if (int error = thread_.Start([this] { Entry(); })) {
        return error;
    }
    started_ = true;
    return 0;
}

void CSocketThread::Wake(CScopedLock& lock)
{
    if (!started_ || finished_) {
        return;
    }
    if (m_threadwait) {
        m_threadwait = false;
        cond_.signal(lock);
    }
    else {
        wake_event_.Signal();
    }
}

bool CSocketThread::WaitForWork(CScopedLock& lock)
{
    for (;;) {
        if (quit_) {
            return false;
        }
        if (m_pSocket && (waiting_ || host_pending_)) {
            return true;
        }
        m_threadwait = true;
        cond_.wait(lock);
        m_threadwait = false;
    }
}

short CSocketThread::PollEvents() const
{
    short events = 0;
    if (waiting_ & want_connect) {
        // A connect's failure arrives as POLLERR/POLLHUP, which poll()
        // reports unasked; a close is not looked for before it finished.
        events |= POLLOUT;
    }
    else if (waiting_ & want_close) {
        events |= POLLRDHUP;
    }
    if (waiting_ & (want_read | want_accept)) {
        events |= POLLIN;
    }
    if (waiting_ & want_write) {
        events |= POLLOUT;
    }
    return events;
}

void CSocketThread::Trigger(int want, int error)
{
    triggered_ |= want;
    triggered_errors_[IndexOf(want)] = error;
    waiting_ &= ~want;
}

// Maps what poll() saw to the readiness the socket waits for. Hang-ups and
// errors count as every readiness that is waited for, so that the next read
// or write reports the failure and poll() never spins on them.
void CSocketThread::CollectTriggered(int fd, short revents)
{
    const bool failed = revents & (POLLERR | POLLHUP);
    const bool hangup = failed || (revents & POLLRDHUP);
    // Reading SO_ERROR clears it, so it is read once.
    const int error = (revents & POLLERR) ? PendingSocketError(fd) : 0;

    if (waiting_ & want_connect) {
        if (revents & (POLLOUT | POLLERR | POLLHUP)) {
            int connect_error = (revents & POLLERR) ? error : PendingSocketError(fd);
            if (!connect_error && !(revents & POLLOUT)) {
                connect_error = ECONNABORTED;
            }
            Trigger(want_connect, connect_error);
        }
        return;
    }

    const bool data_waiting = !hangup || DataWaiting(fd);
    if ((waiting_ & want_close) && hangup) {
        Trigger(want_close, error);
    }
    if (waiting_ & want_read) {
        if (hangup && !data_waiting) {
            // The end of the stream is no readiness of its own: the close
            // event tells it.
            waiting_ &= ~want_read;
        }
        else if (revents & (POLLIN | POLLERR | POLLHUP | POLLRDHUP)) {
            Trigger(want_read, 0);
        }
    }
    if ((waiting_ & want_write) && (revents & (POLLOUT | POLLERR | POLLHUP))) {
        Trigger(want_write, 0);
    }
    if ((waiting_ & want_accept) && (revents & (POLLIN | POLLERR | POLLHUP))) {
        Trigger(want_accept, error);
    }
}

bool CSocketThread::WaitForEvents(CScopedLock& lock, int extra)
{
    waiting_ |= extra;
    for (;;) {
        if (!m_pSocket || m_pSocket->fd_ == -1) {
            return false;
        }
        const int fd = m_pSocket->fd_;
        pollfd fds[2] = {{fd, PollEvents(), 0}, {wake_event_.Fd(), POLLIN, 0}};

        lock.unlock();
        const int rc = poll(fds, 2, -1);
        const int poll_error = errno;
        lock.lock();

        if (quit_ || !m_pSocket) {
            return false;
        }
        // The owner closed the socket meanwhile: what poll() saw is stale.
        if (m_pSocket->fd_ != fd) {
            return false;
        }
        // Emptied only when signalled: most wake-ups are the socket's own,
        // and a read of an empty eventfd is a system call for nothing.
        if (rc > 0 && (fds[1].revents & POLLIN)) {
            wake_event_.Drain();
        }
        if (rc < 0) {
            if (poll_error == EINTR) {
                continue;
            }
            return false;
        }
        CollectTriggered(fd, fds[0].revents);
        if (triggered_ || !waiting_) {
            return true;
        }
    }
}

void CSocketThread::Entry()
{
    CScopedLock lock(sync_);
    while (WaitForWork(lock)) {
        if (m_pSocket->state_ == CSocket::listening) {
            RunListening(lock);
            continue;
        }
        if (m_pSocket->state_ == CSocket::connecting && !ResolveAndConnect(lock)) {
            continue;
        }
        RunConnected(lock);
    }
    finished_ = true;
}

void CSocketThread::RunListening(CScopedLock& lock)
{
    while (WaitForWork(lock)) {
        if (m_pSocket->fd_ == -1) {
            waiting_ = 0;
            return;
        }
        if (!WaitForEvents(lock, 0)) {
            return;
        }
        PostTriggered();
    }
}

void CSocketThread::RunConnected(CScopedLock& lock)
{
    waiting_ |= want_close;
    bool close_wanted = true;
    while (WaitForWork(lock)) {
        if (m_pSocket->fd_ == -1) {
            waiting_ = 0;
            return;
        }
        const bool ok = WaitForEvents(lock, 0);
        if ((triggered_ & want_close) && m_pSocket) {
            m_pSocket->state_ = CSocket::closing;
            close_wanted = false;
        }
        if (!ok) {
            return;
        }
        PostTriggered();
        if (close_wanted) {
            waiting_ |= want_close;
        }
    }
}

// An attempt ends in state closed only while it is still the socket's
// current one: after Close() (and perhaps a new Connect()) the state belongs
// to the owner.
void CSocketThread::MarkClosedIfConnecting()
{
    if (m_pSocket && m_pSocket->state_ == CSocket::connecting && !host_pending_) {
        m_pSocket->state_ = CSocket::closed;
    }
}

bool CSocketThread::ResolveAndConnect(CScopedLock& lock)
{
    if (!host_pending_) {
        MarkClosedIfConnecting();
        return false;
    }
    const std::string host = std::move(host_);
    const std::string port = std::move(port_);
    host_.clear();
    port_.clear();
    host_pending_ = false;

    addrinfo hints{};
    hints.ai_family = CSocket::SystemFamily(m_pSocket->family_);
    hints.ai_socktype = SOCK_STREAM;

    std::vector<resolved_address> addresses;
    lock.unlock();
    const int rc = ResolveName(host.c_str(), port.c_str(), hints, addresses);
    lock.lock();

    if (quit_ || !m_pSocket) {
        return false;
    }
    if (m_pSocket->state_ != CSocket::connecting || host_pending_) {
        return false;
    }
    if (rc) {
        PostSocketEvent(SocketEventType::connection, rc);
        m_pSocket->state_ = CSocket::closed;
        return false;
    }

    for (size_t i = 0; i < addresses.size(); ++i) {
        const int result = TryAddress(lock, addresses[i], i + 1 < addresses.size());
        if (result == -1) {
            MarkClosedIfConnecting();
            return false;
        }
        if (result == 1) {
            return true;
        }
    }
    // The last address's failure was reported with its own error; only an
    // empty list still needs its event.
    if (addresses.empty()) {
        PostSocketEvent(SocketEventType::connection, ECONNABORTED);
    }
    m_pSocket->state_ = CSocket::closed;
    return false;
}

void CSocketThread::PostConnectFailure(bool another_follows, int error)
{
    PostSocketEvent(another_follows ? SocketEventType::connection_next : SocketEventType::connection, error);
}

// The descriptor is closed here only while the socket still holds it;
// otherwise the owner's Close() has closed it already.
void CSocketThread::CloseIfOwned(int fd)
{
    if (m_pSocket && m_pSocket->fd_ == fd) {
        close(fd);
        m_pSocket->fd_ = -1;
    }
}

// 1: connected; 0: this address failed (reported); -1: the attempt was
// abandoned (the owner closed the socket or let go of the thread).
int CSocketThread::TryAddress(CScopedLock& lock, const resolved_address& address, bool another_follows)
{
    if (m_pSocket->handler_) {
        const wxString text = FormatSocketAddress(address.sockaddr_ptr(), address.length, true, false);
        m_pSocket->handler_->event_loop_.SendEvent(m_pSocket->handler_, new CHostAddressEvent(m_pSocket, text));
    }

    const int fd = socket(address.family, address.socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.protocol);
    if (fd == -1) {
        PostConnectFailure(another_follows, errno);
        return 0;
    }
    // Failures to set these options do not stop the connection.
    SetSocketFlags(fd, m_pSocket->flags_, m_pSocket->flags_);
    SetSocketBufferSizes(fd, m_pSocket->buffer_sizes_[0], m_pSocket->buffer_sizes_[1]);

    int error = connect(fd, address.sockaddr_ptr(), address.length) == 0 ? 0 : errno;
    m_pSocket->fd_ = fd;
    if (error == EINPROGRESS) {
        triggered_ &= ~want_connect;
        bool ok;
        do {
            ok = WaitForEvents(lock, want_connect);
        } while (ok && !(triggered_ & want_connect));
        if (!ok) {
            CloseIfOwned(fd);
            return -1;
        }
        triggered_ &= ~want_connect;
        error = triggered_errors_[IndexOf(want_connect)];
    }

    if (error) {
        PostConnectFailure(another_follows, error);
        CloseIfOwned(fd);
        return 0;
    }

    m_pSocket->state_ = CSocket::connected;
    PostSocketEvent(SocketEventType::connection, 0);
    waiting_ |= want_read | want_write;
    return 1;
}

void CSocketThread::PostSocketEvent(SocketEventType type, int error)
{
    if (!m_pSocket || !m_pSocket->handler_) {
        return;
    }
    CEventHandler* handler = m_pSocket->handler_;
    handler->event_loop_.SendEvent(handler, new CSocketEvent(m_pSocket, type, error));
}

void CSocketThread::PostTriggered()
{
    if (!m_pSocket || !m_pSocket->handler_) {
        return;
    }
    if (triggered_ & want_read) {
        if (m_pSocket->synchronous_read_callback_) {
            (*m_pSocket->synchronous_read_callback_)();
        }
        PostSocketEvent(SocketEventType::read, triggered_errors_[IndexOf(want_read)]);
        triggered_ &= ~want_read;
    }
    if (triggered_ & want_write) {
        PostSocketEvent(SocketEventType::write, triggered_errors_[IndexOf(want_write)]);
        triggered_ &= ~want_write;
    }
    if (triggered_ & want_accept) {
        PostSocketEvent(SocketEventType::connection, triggered_errors_[IndexOf(want_accept)]);
        triggered_ &= ~want_accept;
    }
    if (triggered_ & want_close) {
        PostClose();
    }
}

// An orderly close is held back while data remains to be read: the owner
// first gets its reads, and reading to the end shows the end of the stream.
void CSocketThread::PostClose()
{
    const int error = triggered_errors_[IndexOf(want_close)];
    if (!error && m_pSocket->fd_ != -1 && DataWaiting(m_pSocket->fd_)) {
        if (waiting_ & want_read) {
            waiting_ &= ~want_read;
            PostSocketEvent(SocketEventType::read, 0);
        }
        return;
    }
    PostSocketEvent(SocketEventType::close, error);
    triggered_ &= ~want_close;
}
