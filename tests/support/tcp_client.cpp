/*
 * Keeps one loopback TCP socket in fd_ and a receive buffer in buffer_, which Fill tops up with at
 * most one recv per call against an absolute deadline. ReadLine, Read and ReadAll each turn their
 * relative timeout into a single deadline before looping on Fill, so a slow trickle of bytes
 * cannot stretch the total wait. ReadFtpReply stacks ReadLine calls under a deadline of its own.
 * Bytes already buffered are served before the socket is read again, and Close drops both the
 * socket and anything left unread.
 */
#include "support/tcp_client.h"

#include <cerrno>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ks::test {

using Clock = std::chrono::steady_clock;

TcpClient::~TcpClient()
{
    Close();
}

bool TcpClient::Connect(int port)
{
    // Closing first drops any earlier socket and its unread bytes, so a reconnect never serves
    // data from the previous peer.
    Close();
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed socket() leaves fd_ below zero; that case and a refused connect both go through
    // Close, leaving the object as if it had never connected.
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        Close();
        return false;
    }
    int one = 1;
    // Turns off Nagle's delay, so small handshake writes go out at once.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
}

bool TcpClient::Send(const std::string& bytes)
{
    size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
        // SIGPIPE, which would end the test process.
        ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return fd_ >= 0;
}

bool TcpClient::SendLine(const std::string& line)
{
    return Send(line + "\r\n");
}

bool TcpClient::Fill(Clock::time_point deadline)
{
    if (fd_ < 0) {
        return false;
    }
    for (;;) {
        // The remaining time is worked out again on each pass, so a retry after EINTR waits only
        // for what is left of the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd pfd{fd_, POLLIN, 0};
        int ready = poll(&pfd, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        char buf[16384];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        buffer_.append(buf, static_cast<size_t>(n));
        // Returns after a single recv; each caller loops until its own condition is met.
        return true;
    }
}

std::string TcpClient::ReadLine(Timeout timeout)
{
    const auto deadline = Clock::now() + timeout;
    size_t end;
    while ((end = buffer_.find('\n')) == std::string::npos) {
        if (!Fill(deadline)) {
            // On time-out or end of stream, a partial line stays in buffer_.
            return {};
        }
    }
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

std::string TcpClient::ReadFtpReply(Timeout timeout)
{
    const auto deadline = Clock::now() + timeout;
    std::string reply;
    std::string code;
    for (;;) {
        const auto left = std::chrono::duration_cast<Timeout>(deadline - Clock::now());
        // A deadline that has already passed becomes 1 ms, so lines already buffered are still
        // returned, but nothing more is waited for.
        std::string line = ReadLine(left.count() > 0 ? left : Timeout(1));
        if (line.empty()) {
            return {};
        }
        reply += (reply.empty() ? "" : "\n") + line;
        if (code.empty()) {
            // The first line fixes the code; for example, "230-Welcome" sets "230", and a later
            // "230 Done" ends the reply.
            code = line.substr(0, 3);
        }
        // The reply ends with its code followed by a blank.
        if (line.size() >= 4 && line.compare(0, 3, code) == 0 && line[3] == ' ') {
            return reply;
        }
    }
}

std::string TcpClient::Read(size_t n, Timeout timeout)
{
    const auto deadline = Clock::now() + timeout;
    // Stops once n bytes are buffered or Fill fails; substr then returns fewer bytes if the buffer
    // is short.
    while (buffer_.size() < n && Fill(deadline)) {
    }
    std::string out = buffer_.substr(0, n);
    buffer_.erase(0, out.size());
    return out;
}

std::string TcpClient::ReadAll(Timeout timeout)
{
    const auto deadline = Clock::now() + timeout;
    // Both end of stream and the deadline end the loop, so the buffer is returned in either case.
    while (Fill(deadline)) {
    }
    std::string out;
    out.swap(buffer_);
    return out;
}

void TcpClient::Close()
{
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    buffer_.clear();
}

}  // namespace ks::test
