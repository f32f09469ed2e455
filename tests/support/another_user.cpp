/*
 * Helpers for tests that act as another local user or in a private /tmp. InPrivateTmp forks a
 * child that enters a mount namespace of its own, mounts a tmpfs on /tmp and runs the body. The
 * child writes one tagged report into a pipe: 'n' means the mount failed, 'm' means the body's
 * result follows. The parent reads until end of file or the deadline, then kills the child's
 * process group and reaps it. UnusedUserIds picks random uids that are free of users, groups and
 * running processes, using one /proc snapshot per call.
 */
#include "support/another_user.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ks::test {
namespace {

using Clock = std::chrono::steady_clock;

// Writes until all of text is out, since a write may take only part of it. An EINTR adds nothing
// and retries; any other error returns false.
bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno != EINTR) {
            return false;
        }
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }
    return true;
}

// The child's side: a mount namespace of its own with a tmpfs on /tmp, then
// the body. The first byte written says which of the two the rest is.
[[noreturn]] void RunInPrivateTmp(int out, const std::function<std::string()>& body)
{
    setpgid(0, 0);  // so that the parent can end it with all it started
    // The recursive MS_PRIVATE stops the tmpfs mount that follows from propagating back into the
    // parent's namespace.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777,size=64m") != 0) {
        // errno is kept here because the calls that build the message may change it.
        const int error = errno;
        WriteAll(out, std::string("n") + "cannot mount a /tmp of the test's own: " + std::strerror(error) +
                          (error == EPERM ? " (needs root with CAP_SYS_ADMIN)" : ""));
        // The exit status carries nothing; the parent reads only the tag and text. _exit skips the
        // atexit handlers and stdio buffers copied from the parent.
        _exit(0);
    }
    std::string report;
    try {
        // An exception becomes the report, so the tagged write below still happens.
        report = body();
    } catch (const std::exception& e) {
        report = std::string("threw: ") + e.what();
    }
    WriteAll(out, "m" + report);
    _exit(0);
}

// The real, effective, saved and file-system uids of every process now.
std::set<uid_t> UidsOfProcesses()
{
    std::set<uid_t> uids;
    std::error_code error;
    // Entries of /proc that are not processes, or processes gone by now, have no readable status;
    // the while loop then simply finds no line.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Uid:", 0) == 0) {
                std::istringstream ids(line.substr(4));
                uid_t uid = 0;
                // The Uid: line holds four ids, and all of them go into the set.
                while (ids >> uid) {
                    uids.insert(uid);
                }
                break;
            }
        }
    }
    return uids;
}

}  // namespace

std::vector<uid_t> UnusedUserIds(int count, uid_t first, uid_t size)
{
    // Mixing in the pid gives tests started at the same moment different picks.
    std::mt19937 rng(std::random_device{}() ^ static_cast<unsigned>(getpid()));
    // Inclusive bounds: with the defaults the range is 2,000,000,000 to 2,099,999,999.
    std::uniform_int_distribution<uid_t> pick(first, first + size - 1);
    const std::set<uid_t> running = UidsOfProcesses();
    std::vector<uid_t> uids;
    // There are at most 1000 draws whatever count is. With first = 0 and size = 1, every draw is
    // uid 0, which root has, so the loop ends empty and the call throws.
    for (int attempt = 0; attempt < 1000 && static_cast<int>(uids.size()) < count; ++attempt) {
        const uid_t uid = pick(rng);
        // The uid must also be unused as a gid, and must not repeat an earlier pick.
        if (!getpwuid(uid) && !getgrgid(static_cast<gid_t>(uid)) && !running.count(uid) &&
            std::find(uids.begin(), uids.end(), uid) == uids.end()) {
            uids.push_back(uid);
        }
    }
    if (static_cast<int>(uids.size()) < count) {
        throw std::runtime_error("no " + std::to_string(count) + " uids that no user, group or process has");
    }
    return uids;
}

uid_t AnotherUserId()
{
    const passwd* nobody = getpwnam("nobody");
    return nobody ? nobody->pw_uid : 65534;
}

bool AsAnotherUser(const std::function<bool()>& step)
{
    const passwd* nobody = getpwnam("nobody");
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    const uid_t uid = AnotherUserId();
    const pid_t pid = fork();
    if (pid == 0) {
        // Groups are dropped before the uid changes, because a process that is no longer root can
        // no longer change its groups. The exit status 2 for a failed switch and 1 for a false
        // step both read as false to the parent.
        if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) {
            _exit(2);
        }
        _exit(step() ? 0 : 1);
    }
    if (pid < 0) {
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

PrivateTmpRun InPrivateTmp(const std::function<std::string()>& body, std::chrono::seconds limit)
{
    int fds[2];
    // With O_CLOEXEC, programs that the body execs do not inherit the write end. End of file then
    // comes once the child itself has exited.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return {false, std::string("pipe: ") + std::strerror(errno)};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        RunInPrivateTmp(fds[1], body);
    }
    // The parent closes its own write end; otherwise read would never return 0.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return {false, std::string("fork: ") + std::strerror(errno)};
    }
    std::string written;
    bool ended = false;
    const auto deadline = Clock::now() + limit;
    while (!ended && Clock::now() < deadline) {
        pollfd pfd{fds[0], POLLIN, 0};
        // The 100 ms poll timeout makes the loop check the deadline at least that often.
        if (poll(&pfd, 1, 100) > 0) {
            char buf[4096];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n > 0) {
                written.append(buf, static_cast<size_t>(n));
            }
            // Only a read of 0 (end of file) ends the loop; a read error just polls again.
            ended = n == 0;
        }
    }
    close(fds[0]);
    if (!ended) {
        // This kills the group made by setpgid in the child. The child is also killed on its own,
        // because it has no group of its own if it had not yet reached setpgid.
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
    }
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (!ended) {
        return {true, "did not end within " + std::to_string(limit.count()) + " s"};
    }
    if (written.empty()) {
        return {true, "ended without a report (crashed?)"};
    }
    // The first byte is the tag: "n..." gives mounted false, "m..." gives true. Either way the
    // text after the tag is the report.
    return {written[0] == 'm', written.substr(1)};
}

}  // namespace ks::test
