/*
 * Provides line exchange over non-blocking sockets, each call bounded by one kWaitMs deadline for
 * all of its waits, plus the peer's user check.
 */
#include "platform/close_request.h"

#include "platform/monotonic_clock.h"

#include <cerrno>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ks::platform::close_request {
namespace {

// Waits for `events` on a non-blocking socket until `deadline` (monotonic
// milliseconds).
bool WaitFor(int fd, short events, int64_t deadline)
{
    for (;;) {
        const int64_t left = deadline - MonotonicMilliseconds();
        pollfd p{fd, events, 0};
        // When no time is left n is 0 without polling, and this is reported like a timeout.
        const int n = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
        if (n > 0) {
            return true;
        }
        if (n == 0 || errno != EINTR) {
            return false;
        }
    }
}

}  // namespace

bool PeerIsThisUser(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    // The length check makes sure the whole ucred was filled before its uid is compared.
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
           cred.uid == geteuid();
}

std::string ReadLine(int fd, size_t max)
{
    const int64_t deadline = MonotonicMilliseconds() + kWaitMs;
    std::string line;
    // Example: max 4 with "ok\n" arriving stops after 3 bytes at the line feed.
    while (line.size() < max && (line.empty() || line.back() != '\n')) {
        char c = 0;
        const ssize_t got = recv(fd, &c, 1, MSG_DONTWAIT);
        if (got == 1) {
            line += c;
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR) ||
                   (errno == EAGAIN && !WaitFor(fd, POLLIN, deadline))) {
            break;
        }
    }
    return line;
}

bool WriteAll(int fd, const std::string& text)
{
    const int64_t deadline = MonotonicMilliseconds() + kWaitMs;
    size_t done = 0;
    while (done < text.size()) {
        // MSG_NOSIGNAL makes a closed peer give EPIPE instead of SIGPIPE.
        const ssize_t put = send(fd, text.data() + done, text.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (put > 0) {
            done += static_cast<size_t>(put);
        } else if ((errno != EAGAIN && errno != EINTR) || (errno == EAGAIN && !WaitFor(fd, POLLOUT, deadline))) {
            return false;
        }
    }
    return true;
}

}  // namespace ks::platform::close_request
