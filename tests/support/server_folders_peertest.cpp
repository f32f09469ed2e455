// The servers that drop their privileges, started as root while a process of
// nobody's (any daemon's account) is told every folder they have, the FTP
// home included, and puts links and FIFOs at every name the harness or the
// servers use there, again and again, while each peer starts, serves and
// stops and the test works in its folders as tests do. nobody gets nothing
// into any of them (the servers run as the harness's own account), reaches
// none of their processes' descriptors, and root never writes or reads
// through a link (a file of root's that they point to stays as it was and
// its text reaches no log); no FIFO stops the test. So that a row cannot
// test nothing, the planter's tries are counted in every folder the peer
// made; and the same planter run as the servers' account, which may write
// there, must land in them, while root's own work there (logs, stops, the
// hand-over of the FTP home) still follows none of its links.

#include "support/another_user.h"
#include "support/dante_peer.h"
#include "support/nginx_peer.h"
#include "support/proftpd_peer.h"
#include "support/root_cases.h"
#include "support/server_account.h"
#include "support/sshd_peer.h"
#include "support/tcp_client.h"
#include "support/test_environment.h"
#include "support/tinyproxy_peer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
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
namespace fs = std::filesystem;

KS_CASES_NEED_ROOT("Peers/ServerFolders.*",
                   "the servers drop from root to their account, and processes of nobody's and of that account plant "
                   "the links");

// Every name the harness or the servers write or read in their folders.
const char* const kNames[] = {
    "tinyproxy.conf", "tinyproxy.log", "tinyproxy.pid", "tinyproxy.out", "tinyproxy.err",
    "danted.conf", "danted.log", "danted.pid", "danted.out", "danted.err",
    "proftpd.conf", "ftpd.passwd", "proftpd.log", "tls.log", "xfer.log", "proftpd.pid", "proftpd.scoreboard",
    "proftpd.out", "proftpd.err", "hello.txt",
    "sshd_config", "sshd.pid", "authorized_keys", "known_hosts", "sshd.out", "sshd.err",
    "nginx.conf", "nginx.pid", "error.log", "access.log", "htpasswd", "nginx.out", "nginx.err", "file.txt",
    "client_body", "proxy", "fastcgi", "uwsgi", "scgi"};

enum class Plant { links, fifos };

enum class Planter
{
    daemon,   // nobody, the account of many daemons
    servers,  // the account the servers drop to (kstest)
};

// The folders below the test's folder, by their paths, not entering links.
std::set<std::string> FoldersNow()
{
    std::set<std::string> folders;
    std::error_code error;
    for (fs::recursive_directory_iterator it(ks::test::ProcessDir(), fs::directory_options::skip_permission_denied,
                                             error),
         end;
         !error && it != end; it.increment(error)) {
        if (it->symlink_status(error).type() == fs::file_type::directory) {
            folders.insert(it->path().string());
        }
    }
    return folders;
}

// What the planter tells the test, one line each, each once: "tried
// <folder>" (it found the folder there), "landed <folder>" (a link or FIFO of
// its own stood there), "reached <descriptor> <target>" (it could read where
// a descriptor of a process points, into the test's folder).
class PlanterReport
{
public:
    explicit PlanterReport(int out) : out_(out) {}
    void Tell(const std::string& what, const std::string& about)
    {
        const std::string line = what + " " + about + "\n";
        if (told_.insert(line).second) {
            (void)!write(out_, line.data(), line.size());
        }
    }

private:
    int out_;
    std::set<std::string> told_;
};

// Reads the folders the test names on `names` (one a line, as they come),
// and puts a link to `target` (or a FIFO) at every name in each of them, in
// place of whatever is there, round after round; writes a byte to `rounds`
// after each. Runs as `uid` until it is killed.
[[noreturn]] void PlantForever(Plant plant, uid_t uid, gid_t gid, const std::string& target, int names, int rounds,
                               int report_fd)
{
    if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) {
        _exit(2);
    }
    PlanterReport report(report_fd);
    const std::string test_dir = ks::test::ProcessDir() + "/";
    const std::string spare = ".planted-" + std::to_string(getpid());
    std::vector<std::string> folders;
    std::string pending;
    for (;;) {
        char buf[4096];
        for (ssize_t got; (got = read(names, buf, sizeof buf)) > 0;) {
            pending.append(buf, static_cast<size_t>(got));
        }
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            folders.push_back(pending.substr(0, end));
        }
        // And where this test's processes are, as far as /proc lets it in.
        std::vector<std::pair<std::string, std::string>> all;  // the path to use, the folder it is
        for (const std::string& folder : folders) {
            all.emplace_back(folder, folder);
        }
        if (DIR* proc = opendir("/proc")) {
            while (const dirent* entry = readdir(proc)) {
                const std::string pid = entry->d_name;
                if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(getpid())) {
                    continue;
                }
                for (const char* where : {"/cwd", "/root"}) {
                    const std::string link = "/proc/" + pid + where;
                    char to[4096];
                    const ssize_t n = readlink(link.c_str(), to, sizeof to);
                    if (n > 0 && std::string(to, static_cast<size_t>(n)).rfind(test_dir, 0) == 0) {
                        all.emplace_back(link, std::string(to, static_cast<size_t>(n)));
                    }
                }
                const std::string fds = "/proc/" + pid + "/fd";
                if (DIR* open_fds = opendir(fds.c_str())) {
                    while (const dirent* fd = readdir(open_fds)) {
                        char to[4096];
                        const std::string link = fds + "/" + fd->d_name;
                        const ssize_t n = readlink(link.c_str(), to, sizeof to);
                        if (n > 0 && std::string(to, static_cast<size_t>(n)).rfind(test_dir, 0) == 0) {
                            report.Tell("reached", link + " " + std::string(to, static_cast<size_t>(n)));
                        }
                    }
                    closedir(open_fds);
                }
            }
            closedir(proc);
        }
        for (const auto& [path, folder] : all) {
            // A folder that is there and refuses it was tried too.
            const int dir = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0 || errno != ENOENT) {
                report.Tell("tried", folder);
            }
            if (dir < 0) {
                continue;
            }
            for (const char* name : kNames) {
                unlinkat(dir, spare.c_str(), 0);
                const int made = plant == Plant::links ? symlinkat(target.c_str(), dir, spare.c_str())
                                                       : mkfifoat(dir, spare.c_str(), 0666);
                if (made == 0 && renameat(dir, spare.c_str(), dir, name) == 0) {
                    report.Tell("landed", folder);
                }
                else if (made == 0) {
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

// How a run with one peer lets the planter work: `settle` names the
// folders that are new since the run began to the planter and lets it go
// round all of them twice; `by_name` is false when the test must not write
// in the servers' folders by name (the planter is their own account, which
// may swap what is there: only the harness's own processes run as it).
struct RunContext
{
    std::function<void()> settle;
    bool by_name;
};

// What a test does with one peer as root, in the order tests do it; between
// the steps the planter works. Returns the peer's logs as a failing test
// would print them.
using PeerRun = std::function<std::string(const RunContext&)>;

struct PeerCase
{
    const char* label;
    PeerRun run;
    // Whether the servers' account owns a folder of this peer: dante's
    // account writes nowhere (danted opens its files before it drops).
    bool servers_have_a_folder;
};

template <typename Peer>
std::string StartedAndStopped(Peer& peer, const RunContext& context)
{
    context.settle();
    peer.Start();
    context.settle();
    std::string logs = peer.Process().LogTail();
    peer.Stop();
    return logs + peer.Process().LogTail();
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::in | std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const PeerCase kPeers[] = {
    {"tinyproxy",
     [](const RunContext& context) {
         ks::test::TinyproxyPeer proxy("tester", "pw-of-the-proxy");
         return StartedAndStopped(proxy, context);
     },
     true},
    {"dante",
     [](const RunContext& context) {
         ks::test::DantePeer proxy;
         return StartedAndStopped(proxy, context);
     },
     false},
    {"proftpd",
     [](const RunContext& context) {
         ks::test::ProftpdPeer ftp;
         context.settle();
         ftp.Start();
         // A session in the home while the test works there: the planter
         // tries its way in through /proc too.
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
         context.settle();
         std::string text;
         if (context.by_name) {
             std::ofstream(ftp.HomeDir() + "/hello.txt") << "hello\n";  // as tests put files there
             context.settle();
             text = ReadAll(ftp.HomeDir() + "/hello.txt");
         }
         ks::test::GiveToServers(ftp.HomeDir());  // as tests hand over what the sessions change
         context.settle();
         const std::string logs = ftp.Process().LogTail();
         ftp.Stop();
         return text + logs + ftp.Process().LogTail();
     },
     true},
    {"sshd",
     [](const RunContext& context) {
         ks::test::SshdPeer sshd;
         context.settle();
         sshd.Start();
         context.settle();
         const std::string text = ReadAll(sshd.WriteKnownHosts());
         const std::string logs = sshd.Process().LogTail();
         sshd.Stop();
         return text + logs;
     },
     true},
    {"nginx",
     [](const RunContext& context) {
         ks::test::NginxPeer nginx;
         std::ofstream(nginx.Root() + "/file.txt") << "file\n";
         return StartedAndStopped(nginx, context);
     },
     true},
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
    state.text = ReadAll(path);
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
// on `out` (empty when all went well). `before`: the folders that were there
// before the run, whose names the planter is not given.
[[noreturn]] void RunPeer(const PeerCase& peer, bool by_name, const std::set<std::string>& before,
                          const std::string& secret, int names, int rounds, int out)
{
    std::set<std::string> named = before;
    const auto settle = [&] {
        std::string lines;
        for (const std::string& folder : FoldersNow()) {
            if (named.insert(folder).second) {
                lines += folder + "\n";
            }
        }
        (void)!write(names, lines.data(), lines.size());
        // A round that began before the names came, and two with them.
        WaitForRounds(rounds, 3);
    };
    std::string report;
    try {
        const std::string logs = peer.run({settle, by_name});
        if (logs.find(secret) != std::string::npos) {
            report = "root's file came out through a link:\n" + logs;
        }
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
    Planter planter;
};

std::string RowName(const testing::TestParamInfo<Row>& info)
{
    return std::string(kPeers[info.param.peer].label) + (info.param.plant == Plant::links ? "_links" : "_fifos") +
           (info.param.planter == Planter::daemon ? "_of_nobody" : "_of_the_servers_account");
}

std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << kPeers[row.peer].label << (row.plant == Plant::links ? " among links" : " among FIFOs")
               << (row.planter == Planter::daemon ? " of nobody's" : " of the servers' account's");
}

// Reads what is left to read on `fd` until it ends or `deadline` passes;
// false when the deadline came first.
bool ReadUntilEnd(int fd, Clock::time_point deadline, std::string& got)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd wait{fd, POLLIN, 0};
        if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) == 0) {
            return false;
        }
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0) {
            return true;
        }
        got.append(buf, n > 0 ? static_cast<size_t>(n) : 0);
    }
}

// The planter's lines by their first word: "tried", "landed", "reached".
std::map<std::string, std::set<std::string>> ByWord(const std::string& lines)
{
    std::map<std::string, std::set<std::string>> words;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        const size_t space = line.find(' ');
        words[line.substr(0, space)].insert(space == std::string::npos ? "" : line.substr(space + 1));
    }
    return words;
}

class ServerFolders : public testing::TestWithParam<Row>
{
};

TEST_P(ServerFolders, NobodyGetsInAndNoLinkOrFifoReachesRoot)
{
    const Row row = GetParam();
    const PeerCase& peer = kPeers[row.peer];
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
    const std::set<std::string> folders_before = FoldersNow();

    const passwd* nobody = getpwnam("nobody");
    uid_t uid = ks::test::AnotherUserId();
    gid_t gid = nobody ? nobody->pw_gid : 65534;
    if (row.planter == Planter::servers) {
        const ks::test::ServerIds servers = ks::test::ServerAccount();
        uid = servers.uid;
        gid = servers.gid;
    }
    int names[2];
    int rounds[2];
    int planted[2];
    ASSERT_EQ(pipe2(names, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(rounds, O_CLOEXEC | O_NONBLOCK), 0);
    ASSERT_EQ(pipe2(planted, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(names[0], F_SETFL, O_NONBLOCK), 0);
    const pid_t planter = fork();
    ASSERT_GE(planter, 0);
    if (planter == 0) {
        PlantForever(row.plant, uid, gid, victim, names[0], rounds[1], planted[1]);
    }
    close(names[0]);
    close(rounds[1]);
    close(planted[1]);
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const pid_t runner = fork();
    if (runner == 0) {
        close(report[0]);
        RunPeer(peer, row.planter == Planter::daemon, folders_before, secret, names[1], rounds[0], report[1]);
    }
    close(report[1]);

    // A run caught on a FIFO would never end: it is given two minutes, far
    // more than a start takes under load.
    std::string got;
    const bool ended = ReadUntilEnd(report[0], Clock::now() + std::chrono::minutes(2), got);
    if (runner > 0) {
        if (!ended) {
            kill(runner, SIGKILL);  // its servers' guards end them when it goes
        }
        waitpid(runner, nullptr, 0);
    }
    const bool planting = waitpid(planter, nullptr, WNOHANG) == 0;
    kill(planter, SIGKILL);
    waitpid(planter, nullptr, 0);
    std::string planter_lines;
    ReadUntilEnd(planted[0], Clock::now() + std::chrono::seconds(10), planter_lines);
    close(planted[0]);
    close(report[0]);
    close(rounds[0]);
    close(names[1]);

    ASSERT_GT(runner, 0);
    ASSERT_TRUE(planting) << "the planter ended early";
    EXPECT_TRUE(ended) << peer.label << " was still running after two minutes (caught on a FIFO?)";
    EXPECT_EQ(got, "");
    EXPECT_EQ(StateOf(victim), before) << "root's file, that links pointed to";

    // Every folder the peer made, and what the planter did there.
    std::set<std::string> made;
    for (const std::string& folder : FoldersNow()) {
        if (!folders_before.count(folder)) {
            made.insert(folder);
        }
    }
    EXPECT_FALSE(made.empty()) << peer.label << " made no folder";
    const auto said = ByWord(planter_lines);
    const auto told = [&](const std::string& word) {
        const auto found = said.find(word);
        return found == said.end() ? std::set<std::string>() : found->second;
    };
    for (const std::string& folder : made) {
        EXPECT_TRUE(told("tried").count(folder)) << "the planter never got to " << folder;
    }
    std::set<std::string> landed;
    for (const std::string& folder : told("landed")) {
        if (made.count(folder)) {
            landed.insert(folder);
        }
    }
    if (row.planter == Planter::daemon) {
        EXPECT_EQ(landed, std::set<std::string>()) << "nobody put links or FIFOs in these folders of " << peer.label;
        EXPECT_EQ(told("reached"), std::set<std::string>())
            << "nobody read where descriptors of " << peer.label << "'s processes point";
    }
    else {
        EXPECT_FALSE(landed.empty()) << "the servers' own account put nothing into a folder of " << peer.label
                                     << ": this row tried nothing";
    }
}

std::vector<Row> AllRows()
{
    std::vector<Row> rows;
    for (size_t peer = 0; peer < std::size(kPeers); ++peer) {
        for (const Plant plant : {Plant::links, Plant::fifos}) {
            rows.push_back({peer, plant, Planter::daemon});
            if (kPeers[peer].servers_have_a_folder) {
                rows.push_back({peer, plant, Planter::servers});
            }
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Peers, ServerFolders, testing::ValuesIn(AllRows()), RowName);

}  // namespace
