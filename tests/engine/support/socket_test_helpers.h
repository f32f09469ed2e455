#pragma once

// Helpers for the socket tests: a handler that records socket events, a gate
// that holds the event loop still, and plain POSIX peers on the loopback.

#include "engine/event_handler.h"
#include "engine/event_loop.h"
#include "engine/net/socket.h"
#include "engine/net/socket_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ks::test {

using namespace std::chrono_literals;

// "ECONNREFUSED" for ECONNREFUSED, "0" for 0, as the log would name them.
inline std::string ErrorName(int error)
{
    return CSocket::GetErrorDescription(error).BeforeFirst(' ').ToStdString();
}

inline std::string TypeName(SocketEventType type)
{
    switch (type) {
    case SocketEventType::connection_next:
        return "connection_next";
    case SocketEventType::connection:
        return "connection";
    case SocketEventType::read:
        return "read";
    case SocketEventType::write:
        return "write";
    case SocketEventType::close:
        return "close";
    }
    return "?";
}

struct marker_event_type {};
using CMarkerEvent = CEvent<marker_event_type, int>;

// Records every socket event it receives as text: "connection 0",
// "connection_next ECONNREFUSED", "address 127.0.0.1:2121".
class EventRecorder final : public CEventHandler
{
public:
    explicit EventRecorder(CEventLoop& loop)
        : CEventHandler(loop)
    {
    }
    ~EventRecorder() override { RemoveHandler(); }

    void operator()(const CEventBase& ev) override
    {
        dispatch<CSocketEvent, CHostAddressEvent, CMarkerEvent>(ev, this, &EventRecorder::OnSocketEvent,
                                                                &EventRecorder::OnHostAddress, &EventRecorder::OnMarker);
    }

    // Called on the loop thread before an event is recorded.
    std::function<void(CSocketEventSource*, SocketEventType, int)> on_event;

    // The events so far, once `done` holds for them (10 s at most).
    std::vector<std::string> WaitUntil(const std::function<bool(const std::vector<std::string>&)>& done)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        cond_.wait_for(lock, 10s, [&] { return done(events_); });
        return events_;
    }

    std::vector<std::string> WaitForCount(size_t count)
    {
        return WaitUntil([count](const std::vector<std::string>& events) { return events.size() >= count; });
    }

    // The events once everything posted to this handler before the call
    // (after a grace time for the socket threads) has been delivered.
    std::vector<std::string> Settle(std::chrono::milliseconds grace = 150ms)
    {
        std::this_thread::sleep_for(grace);
        const int marker = ++markers_sent_;
        event_loop_.SendEvent(this, new CMarkerEvent(marker));
        std::unique_lock<std::mutex> lock(mutex_);
        cond_.wait_for(lock, 10s, [&] { return markers_seen_ >= marker; });
        return events_;
    }

    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

    std::vector<CSocketEventSource*> Sources()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return sources_;
    }

private:
    void Record(CSocketEventSource* source, std::string text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(text));
        sources_.push_back(source);
        cond_.notify_all();
    }

    void OnSocketEvent(CSocketEventSource* source, SocketEventType type, int error)
    {
        if (on_event) {
            on_event(source, type, error);
        }
        Record(source, TypeName(type) + " " + ErrorName(error));
    }

    void OnHostAddress(CSocketEventSource* source, const wxString& address)
    {
        Record(source, "address " + address.ToStdString());
    }

    void OnMarker(int marker)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        markers_seen_ = marker;
        cond_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable cond_;
    std::vector<std::string> events_;
    std::vector<CSocketEventSource*> sources_;
    int markers_sent_{0};
    int markers_seen_{0};
};

// Holds the loop thread inside its own dispatch, so that events queue up.
class LoopGate final : public CEventHandler
{
public:
    explicit LoopGate(CEventLoop& loop)
        : CEventHandler(loop)
    {
    }
    ~LoopGate() override
    {
        Open();
        RemoveHandler();
    }

    void Close()
    {
        event_loop_.SendEvent(this, new CMarkerEvent(0));
        std::unique_lock<std::mutex> lock(mutex_);
        cond_.wait(lock, [&] { return inside_; });
    }

    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        cond_.notify_all();
    }

    void operator()(const CEventBase&) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        inside_ = true;
        open_ = false;
        cond_.notify_all();
        cond_.wait(lock, [&] { return open_; });
        inside_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    bool inside_{false};
    bool open_{false};
};

// Counts the events queued for `handler` in its loop without touching them.
inline size_t QueuedEvents(CEventLoop& loop, CEventHandler* handler)
{
    size_t count = 0;
    loop.FilterEvents([&](std::pair<CEventHandler*, CEventBase*>& pending) {
        if (pending.first == handler) {
            ++count;
        }
        return false;
    });
    return count;
}

// Polls `condition` every millisecond for at most 10 s.
inline bool Eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Connects to `port` on 127.0.0.1 from another local address (127.0.0.2),
// with reads timing out after `timeoutSeconds`: a peer the client must not
// take for the server. The socket, -1 when it cannot connect.
inline int ConnectAsStranger(int port, int timeoutSeconds)
{
    const int stranger = socket(AF_INET, SOCK_STREAM, 0);
    if (stranger < 0) {
        return -1;
    }
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = inet_addr("127.0.0.2");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = inet_addr("127.0.0.1");
    if (bind(stranger, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0 ||
        connect(stranger, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
        close(stranger);
        return -1;
    }
    timeval timeout{timeoutSeconds, 0};
    setsockopt(stranger, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    return stranger;
}

inline int MakeAddress(const std::string& ip, int port, sockaddr_storage& address, socklen_t& length)
{
    std::memset(&address, 0, sizeof(address));
    if (ip.find(':') != std::string::npos) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET6, ip.c_str(), &in6->sin6_addr);
        length = sizeof(sockaddr_in6);
        return AF_INET6;
    }
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip.c_str(), &in->sin_addr);
    length = sizeof(sockaddr_in);
    return AF_INET;
}

// One end of a plain TCP connection that the test drives by hand.
class PlainPeer final
{
public:
    explicit PlainPeer(int fd = -1)
        : fd_(fd)
    {
    }
    ~PlainPeer() { Close(); }
    PlainPeer(PlainPeer&& other) noexcept
        : fd_(other.fd_)
    {
        other.fd_ = -1;
    }
    PlainPeer& operator=(PlainPeer&& other) noexcept
    {
        if (this != &other) {
            Close();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    PlainPeer(const PlainPeer&) = delete;
    PlainPeer& operator=(const PlainPeer&) = delete;

    // Connects to ip:port (blocking).
    static PlainPeer ConnectTo(const std::string& ip, int port)
    {
        sockaddr_storage address;
        socklen_t length;
        const int family = MakeAddress(ip, port, address, length);
        const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), length), 0) << std::strerror(errno);
        return PlainPeer(fd);
    }

    bool IsOpen() const { return fd_ != -1; }
    int Fd() const { return fd_; }

    void Send(const std::string& bytes)
    {
        ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    // What arrives within `wait`, without blocking longer.
    std::string Receive(std::chrono::milliseconds wait = 100ms)
    {
        std::string data;
        pollfd fds{fd_, POLLIN, 0};
        while (poll(&fds, 1, static_cast<int>(wait.count())) > 0) {
            char buffer[65536];
            const ssize_t count = recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (count <= 0) {
                break;
            }
            data.append(buffer, static_cast<size_t>(count));
            wait = 10ms;
        }
        return data;
    }

    // An abortive close: the other side sees a reset.
    void Reset()
    {
        linger option{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &option, sizeof(option));
        Close();
    }

    void Close()
    {
        if (fd_ != -1) {
            close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
};

// A plain socket bound to a loopback address on a port the kernel chose.
// Listening, it takes connections; bound but not listening, it holds the
// port so that connecting to it is refused.
class PlainListener final
{
public:
    explicit PlainListener(const std::string& ip = "127.0.0.1", bool listening = true)
    {
        sockaddr_storage address;
        socklen_t length;
        const int family = MakeAddress(ip, 0, address, length);
        fd_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0) << std::strerror(errno);
        if (listening) {
            EXPECT_EQ(listen(fd_, 8), 0);
        }
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                         : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    }
    ~PlainListener() { close(fd_); }
    PlainListener(const PlainListener&) = delete;
    PlainListener& operator=(const PlainListener&) = delete;

    int Port() const { return port_; }

    // The next connection, or a closed peer when none comes within `wait`.
    PlainPeer Accept(std::chrono::milliseconds wait = 10s)
    {
        pollfd fds{fd_, POLLIN, 0};
        if (poll(&fds, 1, static_cast<int>(wait.count())) != 1) {
            return PlainPeer();
        }
        return PlainPeer(accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
    }

private:
    int fd_{-1};
    int port_{0};
};

}  // namespace ks::test
