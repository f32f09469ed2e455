#include "platform/close_channel_dir.h"
#include "platform/close_listener.h"
#include "platform/close_sender.h"
#include "platform/xdg_dirs.h"

#include "support/another_user.h"
#include "support/peer_process.h"
#include "support/private_environment.h"
#include "support/root_cases.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using ks::platform::CloseChannelDir;
using ks::platform::CloseListener;
using ks::platform::SendCloseRequests;
namespace fs = std::filesystem;

// Counts the requests a listener in this process receives.
class RequestCounter
{
public:
    std::function<void()> Callback()
    {
        return [this] {
            std::lock_guard<std::mutex> lock(mutex_);
            ++count_;
            changed_.notify_all();
        };
    }
    // Waits until `n` requests arrived (bounded only to fail, not to time).
    bool WaitFor(int n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return count_ >= n; });
    }
    int Count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_{0};
};

// A socket bound at `path`, listening or (a crashed client's left-over) not.
int BoundSocket(const std::string& path, bool listening)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    if (listening) {
        EXPECT_EQ(listen(fd, 4), 0);
    }
    return fd;
}

std::string PrivateDir(const std::string& purpose)
{
    const std::string dir = ks::test::MakeTempDir(purpose) + "/kestrelon";
    fs::create_directory(dir);
    chmod(dir.c_str(), 0700);
    return dir;
}

// The running client (a fixture program holding the endpoint, started like
// the client in the test's private runtime directory) takes the request and
// its socket goes with it.
TEST(CloseChannel, RunningClientReceivesTheRequest)
{
    ks::test::PrivateEnvironment env;
    ks::test::PeerProcess client("client", ks::test::MakeTempDir("client"));
    env.Start(client, {KS_CLOSE_FIXTURE});
    client.WaitForReadyLine();
    const std::string dir = CloseChannelDir::UserPath();
    EXPECT_EQ(dir, ks::platform::RuntimeDir() + "/kestrelon");
    EXPECT_EQ(CloseChannelDir(dir).SocketNames().size(), 1u);

    EXPECT_EQ(SendCloseRequests(), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (client.Running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int status = client.Stop();
    EXPECT_NE(client.Stdout().find("close requested\n"), std::string::npos) << client.LogTail();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(CloseChannelDir(dir).SocketNames().empty());
    EXPECT_EQ(SendCloseRequests(), 0);  // nobody left: silently nothing
}

// Without XDG_RUNTIME_DIR (as on the CI machines) the channel lives in the
// cache directory, created private; the same holds for a directory whose
// path is far longer than a socket address.
TEST(CloseChannel, FallsBackToTheCacheDirectoryAndCopesWithLongPaths)
{
    unsetenv("XDG_RUNTIME_DIR");
    const std::string dir = CloseChannelDir::UserPath();
    EXPECT_EQ(dir, ks::platform::CacheHome() + "/kestrelon");
    {
        RequestCounter requests;
        CloseListener listener(requests.Callback());
        ASSERT_TRUE(listener.Listen());
        struct stat st{};
        ASSERT_EQ(lstat(dir.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(SendCloseRequests(), 1);
        EXPECT_TRUE(requests.WaitFor(1));
    }

    const std::string deep = ks::test::MakeTempDir("deep") + "/" + std::string(120, 'd') + "/kestrelon";
    RequestCounter requests;
    CloseListener listener(requests.Callback());
    ASSERT_TRUE(listener.Listen(deep));
    EXPECT_TRUE(fs::exists(deep + "/" + listener.SocketName()));
    EXPECT_EQ(SendCloseRequests(deep), 1);
    EXPECT_TRUE(requests.WaitFor(1));
    listener.Stop();
    EXPECT_FALSE(fs::exists(deep + "/" + listener.SocketName()));
}

// A socket left by a client that crashed is removed; the live client beside
// it still gets its request, and other files stay.
TEST(CloseChannel, StaleSocketIsRemoved)
{
    const std::string dir = PrivateDir("stale");
    close(BoundSocket(dir + "/99999999", false));
    std::ofstream(dir + "/notes") << "not a socket";
    RequestCounter requests;
    CloseListener listener(requests.Callback());
    ASSERT_TRUE(listener.Listen(dir));

    EXPECT_EQ(SendCloseRequests(dir), 1);
    EXPECT_TRUE(requests.WaitFor(1));
    EXPECT_FALSE(fs::exists(dir + "/99999999"));
    EXPECT_TRUE(fs::exists(dir + "/notes"));
    EXPECT_TRUE(fs::exists(dir + "/" + listener.SocketName()));
}

// Spoils a private directory with a socket planted in it and checks that
// the directory is not used: nothing listens there and nothing is sent to
// the planted socket.
void ExpectSpoiltDirectoryNotUsed(const std::function<void(const std::string& dir)>& spoil)
{
    const std::string dir = PrivateDir("spoilt");
    const int planted = BoundSocket(dir + "/4242", true);
    spoil(dir);

    EXPECT_EQ(SendCloseRequests(dir), -1);
    EXPECT_EQ(accept(planted, nullptr, nullptr), -1) << "the planted socket was asked";
    EXPECT_TRUE(fs::exists(dir + "/4242"));
    CloseListener listener([] {});
    EXPECT_FALSE(listener.Listen(dir));
    close(planted);
}

// A directory that is open to others, a link or no directory at all is not
// used (someone else's: DirectoryOfAnotherUserIsNotUsed).
TEST(CloseChannel, DirectoryThatFailsTheChecksIsNotUsed)
{
    struct Case
    {
        const char* what;
        std::function<void(const std::string& dir)> spoil;
    };
    const Case cases[] = {
        {"mode 0755", [](const std::string& dir) { chmod(dir.c_str(), 0755); }},
        {"mode 0710", [](const std::string& dir) { chmod(dir.c_str(), 0710); }},
        {"a link to a private directory",
         [](const std::string& dir) {
             fs::rename(dir, dir + "-real");
             fs::create_directory_symlink(dir + "-real", dir);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectSpoiltDirectoryNotUsed(c.spoil);
    }

    const std::string file = ks::test::MakeTempDir("file") + "/kestrelon";
    std::ofstream(file) << "";
    EXPECT_EQ(SendCloseRequests(file), -1);
    CloseListener listener([] {});
    EXPECT_FALSE(listener.Listen(file));
}

KS_CASES_NEED_ROOT("CloseChannel.DirectoryOfAnotherUserIsNotUsed",
                   "hands one of its directories to another user (chown)");

// The other user is a uid that no user of the machine has: the test hands
// it a folder.
TEST(CloseChannel, DirectoryOfAnotherUserIsNotUsed)
{
    const uid_t other = ks::test::UnusedUserIds(1).front();
    ExpectSpoiltDirectoryNotUsed([other](const std::string& dir) { EXPECT_EQ(chown(dir.c_str(), other, other), 0); });
}

KS_CASES_NEED_ROOT("CloseChannel.RequestFromAnotherUserIsRefused",
                   "runs a process as another uid (setpriv)");

// The peer check. The endpoint's socket is linked into a folder that
// another user can reach (in the private directory it could not reach the
// socket at all); that user's request is refused, root's through the same
// link is taken. The other user is a uid that no user of the machine has
// (not the test servers' account, whose processes run meanwhile).
TEST(CloseChannel, RequestFromAnotherUserIsRefused)
{
    if (ks::test::FindProgram("setpriv").empty()) {
        GTEST_SKIP() << "needs setpriv to run a process as another user";
    }
    const std::string other = std::to_string(ks::test::UnusedUserIds(1).front());
    const std::string dir = PrivateDir("peer");
    RequestCounter requests;
    CloseListener listener(requests.Callback());
    ASSERT_TRUE(listener.Listen(dir));
    const std::string open_dir = ks::test::MakeTempDir("reachable");
    ASSERT_EQ(chmod(open_dir.c_str(), 0711), 0);
    const std::string link = open_dir + "/endpoint";
    ASSERT_EQ(::link((dir + "/" + listener.SocketName()).c_str(), link.c_str()), 0) << std::strerror(errno);
    ASSERT_EQ(chmod(link.c_str(), 0666), 0);

    const std::string probe = "import socket, sys\n"
                              "s = socket.socket(socket.AF_UNIX)\n"
                              "s.settimeout(20)\n"
                              "s.connect(sys.argv[1])\n"
                              "try:\n"
                              "    s.sendall(b'close\\n')\n"
                              "    print(repr(s.recv(16)))\n"
                              "except OSError as e:\n"
                              "    print('refused:', e.errno)\n";
    const auto as_other = ks::test::RunProgram({"setpriv", "--reuid=" + other, "--regid=" + other, "--clear-groups",
                                                "/usr/bin/python3", "-c", probe, link});
    ASSERT_EQ(as_other.exit_code, 0) << as_other.err;
    EXPECT_TRUE(as_other.out == "b''\n" || as_other.out.rfind("refused:", 0) == 0) << as_other.out;
    EXPECT_EQ(requests.Count(), 0);

    const auto as_root = ks::test::RunProgram({"/usr/bin/python3", "-c", probe, link});
    ASSERT_EQ(as_root.exit_code, 0) << as_root.err;
    EXPECT_EQ(as_root.out, "b'ok\\n'\n");
    EXPECT_TRUE(requests.WaitFor(1));
}

}  // namespace
