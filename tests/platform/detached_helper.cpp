// Started detached by the tests: writes to "<dir>/record" (dir: its first
// argument) its process id, whether it leads its own session, where its
// standard streams lead, its working directory and its arguments, one per
// line; then waits until "<dir>/release" exists, and ends.

#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Target(const std::string& link)
{
    char buf[PATH_MAX] = {};
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "?";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        return 2;
    }
    const std::string dir = argv[1];
    {
        std::ofstream record(dir + "/record.part");
        record << "pid " << getpid() << "\n";
        record << "session leader " << (getsid(0) == getpid() ? "yes" : "no") << "\n";
        for (int fd = 0; fd < 3; ++fd) {
            record << "fd" << fd << " " << Target("/proc/self/fd/" + std::to_string(fd)) << "\n";
        }
        record << "cwd " << Target("/proc/self/cwd") << "\n";
        for (int i = 2; i < argc; ++i) {
            record << "arg " << argv[i] << "\n";
        }
    }
    std::rename((dir + "/record.part").c_str(), (dir + "/record").c_str());
    struct stat st{};
    while (stat((dir + "/release").c_str(), &st) != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}
