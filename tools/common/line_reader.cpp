#include "common/line_reader.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace ks::tools {

LineReader::LineReader(int fd) : fd_(fd)
{
}

std::optional<std::string> LineReader::ReadLine()
{
    while (true) {
        size_t lf = buffer_.find('\n');
        if (lf != std::string::npos) {
            std::string line = buffer_.substr(0, lf);
            buffer_.erase(0, lf + 1);
            while (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        if (ended_) {
            if (buffer_.empty()) {
                return std::nullopt;
            }
            std::string line;
            line.swap(buffer_);
            while (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        Fill(true);
    }
}

bool LineReader::InputEnded()
{
    while (!ended_ && Fill(false)) {
    }
    return ended_ && buffer_.empty();
}

bool LineReader::Fill(bool block)
{
    if (!block) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) {
            return false;
        }
    }
    char chunk[4096];
    ssize_t n;
    do {
        n = read(fd_, chunk, sizeof chunk);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        ended_ = true;
        return false;
    }
    buffer_.append(chunk, size_t(n));
    return true;
}

}  // namespace ks::tools
