// A small child program for the child-process tests. Modes:
//   args ARG...          writes each argument followed by a NUL to stdout
//   echo [MARKER]        copies stdin to stdout; at the end of its input
//                        creates MARKER (when given) and exits 0
//   flood-stderr BYTES   writes BYTES to stderr, then "done\n" to stdout
//   ignore-input         ignores SIGTERM and its input, writes its pid and a
//                        newline to stdout, then sleeps until killed

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool WriteAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0) {
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

int Args(int argc, char** argv)
{
    for (int i = 2; i < argc; ++i) {
        WriteAll(1, argv[i], std::strlen(argv[i]) + 1);
    }
    return 0;
}

int Echo(const char* marker)
{
    char buffer[1000];  // small reads: the writer often finds the pipe full
    for (;;) {
        ssize_t n = read(0, buffer, sizeof(buffer));
        if (n <= 0) {
            break;
        }
        if (!WriteAll(1, buffer, static_cast<size_t>(n))) {
            return 1;
        }
    }
    if (marker) {
        int fd = open(marker, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd != -1) {
            close(fd);
        }
    }
    return 0;
}

int FloodStderr(long bytes)
{
    std::vector<char> chunk(8192, 'e');
    while (bytes > 0) {
        size_t n = static_cast<size_t>(std::min<long>(bytes, static_cast<long>(chunk.size())));
        if (!WriteAll(2, chunk.data(), n)) {
            return 1;
        }
        bytes -= static_cast<long>(n);
    }
    return WriteAll(1, "done\n", 5) ? 0 : 1;
}

int IgnoreInput()
{
    signal(SIGTERM, SIG_IGN);
    std::string line = std::to_string(getpid()) + "\n";
    WriteAll(1, line.data(), line.size());
    for (;;) {
        pause();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        return 2;
    }
    std::string mode = argv[1];
    if (mode == "args") {
        return Args(argc, argv);
    }
    if (mode == "echo") {
        return Echo(argc > 2 ? argv[2] : nullptr);
    }
    if (mode == "flood-stderr" && argc > 2) {
        return FloodStderr(std::atol(argv[2]));
    }
    if (mode == "ignore-input") {
        return IgnoreInput();
    }
    return 2;
}
