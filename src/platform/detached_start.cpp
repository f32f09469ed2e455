/*
 * Starts a program with posix_spawn so it runs apart from the caller. Prepare fills one set of
 * file actions and one set of spawn attributes. StartDetached resolves the program path, builds a
 * null-terminated argument array, spawns the program and hands the child's pid to a detached
 * thread that waits for it. FindExecutableInPath walks the absolute PATH entries and uses
 * IsExecutableFile to decide which candidate counts. The two RAII wrappers own the action and
 * attribute objects for the length of one StartDetached call.
 */
#include "platform/detached_start.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The calling process's environment, passed unchanged to the child.
extern char** environ;

namespace ks::platform {
namespace {

// Owns one posix_spawn file-actions object, set up on construction and destroyed at scope exit;
// not copyable, so it is destroyed exactly once.
class SpawnActions final
{
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// The same ownership, for a spawn attributes object.
class SpawnAttributes final
{
public:
    SpawnAttributes() { posix_spawnattr_init(&attr_); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

// Streams on /dev/null, the working directory, a new session, and the
// signal state of a fresh program: no mask, every handler and ignored
// signal back to its default (an ignored SIGPIPE would be inherited).
int Prepare(SpawnActions& actions, SpawnAttributes& attributes, const std::string& working_dir)
{
    // Each step runs only while rc is still 0, so the first failing step's error number stops the
    // rest and is what the caller stores in errno.
    int rc = 0;
    if (!working_dir.empty()) {
        rc = posix_spawn_file_actions_addchdir_np(actions.get(), working_dir.c_str());
    }
    // Each open runs in the child before exec and replaces descriptor 0, 1 or 2 with /dev/null:
    // read-only for input, write-only for output.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (rc == 0) {
            rc = posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null",
                                                  fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    // SIGKILL and SIGSTOP cannot be caught or ignored, so they are left out of the set whose
    // handlers are reset.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    if (rc == 0) {
        rc = posix_spawnattr_setsigmask(attributes.get(), &none);
    }
    if (rc == 0) {
        rc = posix_spawnattr_setsigdefault(attributes.get(), &all);
    }
    if (rc == 0) {
        // The mask and default set above take effect only with their flags; POSIX_SPAWN_SETSID
        // gives the child its own session.
        rc = posix_spawnattr_setflags(attributes.get(),
                                      POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    return rc;
}

}  // namespace

bool StartDetached(const std::vector<std::string>& argv, const std::string& working_dir)
{
    // With an empty argv there is no program to run, so the call fails with EINVAL.
    if (argv.empty() || argv[0].empty()) {
        errno = EINVAL;
        return false;
    }
    // A name containing a slash is used as given. A bare name is searched in PATH, so "foo"
    // becomes "/usr/bin/foo" when that file exists there.
    const std::string program = argv[0].find('/') == std::string::npos ? FindExecutableInPath(argv[0]) : argv[0];
    if (program.empty()) {
        errno = ENOENT;
        return false;
    }
    SpawnActions actions;
    SpawnAttributes attributes;
    if (const int rc = Prepare(actions, attributes, working_dir); rc != 0) {
        errno = rc;
        return false;
    }
    // A copy with writable strings, since posix_spawn takes char* pointers. The pointers stay
    // valid while args lives, which covers the spawn call.
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (std::string& arg : args) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno, so it is copied into errno
    // for the caller.
    if (const int rc = posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), pointers.data(), environ);
        rc != 0) {
        errno = rc;
        return false;
    }
    // The thread captures only the pid. waitpid collects the exit status so no zombie remains, and
    // the wait is retried when a signal interrupts it.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
        }
    }).detach();
    return true;
}

std::string FindExecutableInPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    // Without PATH, or for a name that already contains a slash, there is nothing to search.
    if (!path || name.empty() || name.find('/') != std::string::npos) {
        return {};
    }
    std::istringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty or relative entry would be the working directory.
        if (dir.empty() || dir[0] != '/') {
            continue;
        }
        // A slash is added only when the entry lacks one, so "/usr/bin" and "/usr/bin/" both give
        // "/usr/bin/foo".
        std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
        if (IsExecutableFile(candidate)) {
            return candidate;
        }
    }
    return {};
}

bool IsExecutableFile(const std::string& path)
{
    struct stat st{};
    // stat follows symbolic links, so a link to a regular executable file passes. access(X_OK)
    // checks against the real user and group IDs.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0 &&
           access(path.c_str(), X_OK) == 0;
}

}  // namespace ks::platform
