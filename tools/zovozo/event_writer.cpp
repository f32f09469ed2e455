/*
 * Serialises events onto one file descriptor. Every event starts with the character '0' plus its
 * kind, and line events add the cleaned text and an LF. All bytes pass through Write, which loops
 * until everything is written and ends the process if the descriptor fails. Request events carry a
 * second type character right after the kind.
 */
#include "zovozo/event_writer.h"

#include <cerrno>
#include <cstdlib>

#include <unistd.h>

namespace ks::zovozo {

std::string CleanLineText(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c == '\r' || c == '\n' || c == '\0') {
            c = '?';
        }
    }
    return out;
}

EventWriter::EventWriter(int fd) : fd_(fd)
{
}

void EventWriter::Line(EventKind kind, std::string_view text)
{
    std::string event;
    event.reserve(text.size() + 2);
    // Kinds from 10 on go past the digits: Progress becomes ':' and Fingerprint (21) becomes 'E'.
    event += char('0' + int(kind));
    event += CleanLineText(text);
    event += '\n';
    Write(event);
}

void EventWriter::Signal(EventKind kind)
{
    char c = char('0' + int(kind));
    Write(std::string_view(&c, 1));
}

void EventWriter::Progress(uint64_t bytes)
{
    // The client reads a 32-bit count; larger amounts go in several events.
    constexpr uint64_t kMax = 1u << 30;
    // For example, 3·2^30 bytes become three events of 1073741824 each. A count of zero sends no
    // event.
    while (bytes > 0) {
        uint64_t part = bytes > kMax ? kMax : bytes;
        Line(EventKind::Progress, std::to_string(part));
        bytes -= part;
    }
}

void EventWriter::PasswordRequest(std::string_view prompt)
{
    Line(EventKind::Request, "0" + std::string(prompt));
}

void EventWriter::HostKeyRequest(bool changed, std::string_view host, int port, std::string_view fingerprint)
{
    std::string event;
    event += char('0' + int(EventKind::Request));
    // Host, port and fingerprint follow as three LF-ended lines. The port is written from an int,
    // so it needs no cleaning.
    event += changed ? '2' : '1';
    event += CleanLineText(host);
    event += '\n';
    event += std::to_string(port);
    event += '\n';
    event += CleanLineText(fingerprint);
    event += '\n';
    Write(event);
}

void EventWriter::Write(std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = write(fd_, bytes.data(), bytes.size());
        // An interrupted write is retried, and after a partial write the loop continues with the
        // remaining bytes.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // The client has gone; there is nobody left to report to.
            std::_Exit(3);
        }
        bytes.remove_prefix(size_t(n));
    }
}

}  // namespace ks::zovozo
