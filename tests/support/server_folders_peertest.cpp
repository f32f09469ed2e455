// The servers that drop to nobody, started as root while a process of
// nobody's (any daemon's account) puts links and FIFOs at every name the
// harness writes or reads in their folders, again and again: root never
// writes or reads through such a link (a file of root's it points to stays
// as it was and its text reaches no log), and no FIFO stops the test.

#include "support/another_user.h"
#include "support/dante_peer.h"
#include "support/nginx_peer.h"
#include "support/proftpd_peer.h"
#include "support/root_cases.h"
#include "support/sshd_peer.h"
#include "support/tcp_client.h"
#include "support/test_environment.h"
#include "support/tinyproxy_peer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

KS_CASES_NEED_ROOT("Peers/ServerFolders.*", "the servers drop from root to nobody, and a process of nobody's plants the links");

// The folders the peers make in the test's folder ("<purpose>-<n>"), and
// folders in them, as an outsider guesses them: the test's folder is in
// /tmp for all to see, the rest is a counter.
const char* const kPurposes[] = {
    "tinyproxy", "tinyproxy-log", "dante", "proftpd", "proftpd-home", "sshd", "sftp-home", "nginx", "nginx-tmp",
    "nginx-client_body", "nginx-proxy", "nginx-fastcgi", "nginx-uwsgi", "nginx-scgi"};
const char* const kSubfolders[] = {"", "/home", "/www", "/www/private"};
constexpr int kHighestCounter = 60;

// Every name the harness or the servers write or read in those folders.
const char* const kNames[] = {
    "tinyproxy.conf", "tinyproxy.log", "tinyproxy.pid", "tinyproxy.out", "tinyproxy.err",
    "danted.conf", "danted.log", "danted.pid", "danted.out", "danted.err",
    "proftpd.conf", "ftpd.passwd", "proftpd.log", "tls.log", "xfer.log", "proftpd.pid", "proftpd.scoreboard",
    "proftpd.out", "proftpd.err", "hello.txt",
    "sshd_config", "sshd.pid", "authorized_keys", "known_hosts", "sshd.out", "sshd.err",
    "nginx.conf", "nginx.pid", "error.log", "access.log", "htpasswd", "nginx.out", "nginx.err", "file.txt",
    "client_body", "proxy", "fastcgi", "uwsgi", "scgi"};

enum class Plant { links, fifos };

// Puts a link to `target` (or a FIFO) at every name in every folder it can
// reach, in place of whatever is there, round after round, and writes a byte
// to `rounds` after each. Runs as nobody until it is killed.
[[noreturn]] void PlantForever(Plant plant, const std::string& target, int rounds)
{
    const passwd* nobody = getpwnam("nobody");
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    const uid_t uid = ks::test::AnotherUserId();
    if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) {
        _exit(2);
    }
    std::vector<std::string> folders;
    for (const char* purpose : kPurposes) {
        for (int n = 1; n <= kHighestCounter; ++n) {
            for (const char* sub : kSubfolders) {
                folders.push_back(ks::test::ProcessDir() + "/" + purpose + "-" + std::to_string(n) + sub);
            }
        }
    }
    const std::string spare = ".planted-" + std::to_string(getpid());
    for (;;) {
        // And where this test's processes of nobody's are, as far as /proc
        // lets it in (no other test's: their folders are not this one's).
        std::vector<std::string> all = folders;
        if (DIR* proc = opendir("/proc")) {
            while (const dirent* entry = readdir(proc)) {
                for (const char* where : {"/cwd", "/root"}) {
                    const std::string link = std::string("/proc/") + entry->d_name + where;
                    char to[4096];
                    const ssize_t n = readlink(link.c_str(), to, sizeof to);
                    if (n > 0 && std::string(to, static_cast<size_t>(n)).rfind(ks::test::ProcessDir() + "/", 0) == 0) {
                        all.push_back(link);
                    }
                }
            }
            closedir(proc);
        }
        for (const std::string& folder : all) {
            const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir < 0) {
                continue;
            }
            for (const char* name : kNames) {
                unlinkat(dir, spare.c_str(), 0);
                const int made = plant == Plant::links ? symlinkat(target.c_str(), dir, spare.c_str())
                                                       : mkfifoat(dir, spare.c_str(), 0666);
                if (made == 0 && renameat(dir, spare.c_str(), dir, name) != 0) {
                    unlinkat(dir, spare.c_str(), 0);
                }
            }
            close(dir);
        }
        const char round = 'r';
        (void)!write(rounds, &round, 1);
        usleep(10000);  // leaves the machine's other tests a share of the core
    }
}

// What a test does with one peer as root, in the order tests do it; between
// the steps `settle` lets the planter go round its names twice. Returns the
// peer's logs as a failing test would print them.
using PeerRun = std::function<std::string(const std::function<void()>& settle)>;

struct PeerCase
{
    const char* label;
    PeerRun run;
};

template <typename Peer>
std::string StartedAndStopped(Peer& peer, const std::function<void()>& settle)
{
    settle();
    peer.Start();
    settle();
    std::string logs = peer.Process().LogTail();
    peer.Stop();
    return logs + peer.Process().LogTail();
}

const PeerCase kPeers[] = {
    {"tinyproxy",
     [](const auto& settle) {
         ks::test::TinyproxyPeer proxy("tester", "pw-of-the-proxy");
         return StartedAndStopped(proxy, settle);
     }},
    {"dante",
     [](const auto& settle) {
         ks::test::DantePeer proxy;
         return StartedAndStopped(proxy, settle);
     }},
    {"proftpd",
     [](const auto& settle) {
         ks::test::ProftpdPeer ftp;
         settle();
         ftp.Start();
         // A session in the home, running as nobody, while the test works
         // there: the planter tries its way in through /proc too.
         ks::test::TcpClient session;
         std::string login;
         if (session.Connect(ftp.Port())) {
             session.ReadFtpReply();
             session.SendLine("USER " + ftp.User());
             session.ReadFtpReply();
             session.SendLine("PASS " + ftp.Password());
             login = session.ReadFtpReply();
         }
         if (login.rfind("230", 0) != 0) {
             throw std::runtime_error("no session in the home: " + login);
         }
         settle();
         std::ofstream(ftp.HomeDir() + "/hello.txt") << "hello\n";  // as tests put files there
         settle();
         std::ifstream in(ftp.HomeDir() + "/hello.txt", std::ios::in | std::ios::binary);
         std::ostringstream text;
         text << in.rdbuf();
         const std::string logs = ftp.Process().LogTail();
         ftp.Stop();
         return text.str() + logs + ftp.Process().LogTail();
     }},
    {"sshd",
     [](const auto& settle) {
         ks::test::SshdPeer sshd;
         settle();
         sshd.Start();
         settle();
         std::ifstream in(sshd.WriteKnownHosts());
         std::ostringstream text;
         text << in.rdbuf();
         const std::string logs = sshd.Process().LogTail();
         sshd.Stop();
         return text.str() + logs;
     }},
    {"nginx",
     [](const auto& settle) {
         ks::test::NginxPeer nginx;
         std::ofstream(nginx.Root() + "/file.txt") << "file\n";
         return StartedAndStopped(nginx, settle);
     }},
};

struct FileState
{
    std::string text;
    uid_t uid{};
    gid_t gid{};
    mode_t mode{};

    bool operator==(const FileState& other) const
    {
        return text == other.text && uid == other.uid && gid == other.gid && mode == other.mode;
    }
};

std::ostream& operator<<(std::ostream& out, const FileState& state)
{
    return out << "owner " << state.uid << ":" << state.gid << ", mode " << std::oct << state.mode << std::dec
               << ", text \"" << state.text << "\"";
}

FileState StateOf(const std::string& path)
{
    FileState state;
    struct stat st{};
    if (lstat(path.c_str(), &st) == 0) {
        state.uid = st.st_uid;
        state.gid = st.st_gid;
        state.mode = st.st_mode;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    state.text = text.str();
    return state;
}

// Waits for `count` more rounds of the planter, or for its end.
void WaitForRounds(int rounds, int count)
{
    char drained[256];
    while (read(rounds, drained, sizeof drained) > 0) {
    }
    for (int seen = 0; seen < count;) {
        pollfd wait{rounds, POLLIN, 0};
        if (poll(&wait, 1, -1) < 0 && errno != EINTR) {
            return;
        }
        const ssize_t got = read(rounds, drained, sizeof drained);
        if (got == 0) {
            return;
        }
        seen += got > 0 ? static_cast<int>(got) : 0;
    }
}

// The run with one peer as root in a child of its own: what it reports back
// on `out` (empty when all went well).
[[noreturn]] void RunPeer(const PeerCase& peer, const std::string& secret, int rounds, int out)
{
    std::string report;
    try {
        const std::string logs = peer.run([rounds] { WaitForRounds(rounds, 2); });
        if (logs.find(secret) != std::string::npos) {
            report = "root's file came out through a link:\n" + logs;
        }
    } catch (const ks::test::PeerError& e) {
        // A server that refuses what was planted fails cleanly.
        std::fprintf(stderr, "%s did not start among the planted names: %s\n", peer.label, e.what());
    } catch (const std::exception& e) {
        report = std::string("threw: ") + e.what();
    }
    (void)!write(out, report.data(), report.size());
    _exit(0);
}

struct Row
{
    size_t peer;
    Plant plant;
};

std::string RowName(const testing::TestParamInfo<Row>& info)
{
    return std::string(kPeers[info.param.peer].label) + (info.param.plant == Plant::links ? "_links" : "_fifos");
}

std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << kPeers[row.peer].label << (row.plant == Plant::links ? " among links" : " among FIFOs");
}

class ServerFolders : public testing::TestWithParam<Row>
{
};

TEST_P(ServerFolders, NobodysLinksAndFifosReachNothingOfRoot)
{
    const PeerCase& peer = kPeers[GetParam().peer];
    const std::string victim_dir = ks::test::MakeTempDir("root-only");
    ASSERT_EQ(chmod(victim_dir.c_str(), 0700), 0);
    const std::string victim = victim_dir + "/secret";
    std::random_device random;
    const std::string secret = "root's own text " + std::to_string(random()) + std::to_string(random());
    {
        std::ofstream(victim) << secret << "\n";
    }
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    const FileState before = StateOf(victim);

    int rounds[2];
    ASSERT_EQ(pipe2(rounds, O_CLOEXEC | O_NONBLOCK), 0);
    const pid_t planter = fork();
    ASSERT_GE(planter, 0);
    if (planter == 0) {
        PlantForever(GetParam().plant, victim, rounds[1]);
    }
    close(rounds[1]);
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const pid_t runner = fork();
    if (runner == 0) {
        close(report[0]);
        RunPeer(peer, secret, rounds[0], report[1]);
    }
    close(report[1]);

    // A run caught on a FIFO would never end: it is given two minutes, far
    // more than a start takes under load.
    std::string got;
    bool ended = false;
    const auto deadline = Clock::now() + std::chrono::minutes(2);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd wait{report[0], POLLIN, 0};
        if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) == 0) {
            break;
        }
        char buf[4096];
        const ssize_t n = read(report[0], buf, sizeof buf);
        if (n == 0) {
            ended = true;
            break;
        }
        got.append(buf, n > 0 ? static_cast<size_t>(n) : 0);
    }
    if (runner > 0) {
        if (!ended) {
            kill(runner, SIGKILL);  // its servers' guards end them when it goes
        }
        waitpid(runner, nullptr, 0);
    }
    const bool planting = waitpid(planter, nullptr, WNOHANG) == 0;
    kill(planter, SIGKILL);
    waitpid(planter, nullptr, 0);
    close(report[0]);
    close(rounds[0]);

    ASSERT_GT(runner, 0);
    ASSERT_TRUE(planting) << "the process of nobody's that plants the links ended early";
    EXPECT_TRUE(ended) << peer.label << " was still running after two minutes (caught on a FIFO?)";
    EXPECT_EQ(got, "");
    EXPECT_EQ(StateOf(victim), before) << "root's file, that links pointed to";
}

std::vector<Row> AllRows()
{
    std::vector<Row> rows;
    for (size_t peer = 0; peer < std::size(kPeers); ++peer) {
        rows.push_back({peer, Plant::links});
        rows.push_back({peer, Plant::fifos});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Peers, ServerFolders, testing::ValuesIn(AllRows()), RowName);

}  // namespace
