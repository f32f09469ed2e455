// What a new user gets from scripts/run once the build is done: the launcher
// of a program folder, started by scripts/start-demo beside the login
// stand-in and the demo FTP server, logs in as demo / demo123 and hands the
// account to the client, which connects to the demo server and lists its
// files. When the client ends, the script stops its servers and ends too,
// and the program folder's server.ini is as it was before the demo, also
// after a demo that was killed outright. One demo of a folder runs at a
// time, and a demo whose FTP port is taken stops. The script's renames and
// writes of server.ini follow no link, and root runs no demo in a folder
// another user could change. The demo of an ordinary user is closed to the
// machine's other users, who reach its FTP server with the public account,
// and its servers end with the script, also when it is killed outright.
// Another user's process names run nothing in the demo, and what she holds
// of the names and files she can reach does not keep the next demo from
// running.

#include "launcher/launcher_fixture.h"
#include "support/another_user.h"
#include "support/peer_process.h"
#include "support/port_lease.h"
#include "support/private_environment.h"
#include "support/root_cases.h"
#include "support/tcp_client.h"
#include "support/test_environment.h"
#include "support/xvfb_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ks::test;
namespace fs = std::filesystem;

namespace {

// Certificates, two sanitizer builds and a TLS login on a busy machine.
constexpr std::chrono::seconds kTimeout{120};
// How long the servers of a demo killed outright may take to end: they are
// told at once and stopped within 5 s; the rest is room for a busy machine.
constexpr std::chrono::seconds kServersEnd{20};
const std::string kClientTitle = "^\xe6\x99\xa8\xe5\xb8\x86\xe4\xba\x91\xe7\x9b\x98$";  // 晨帆云盘

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

template <class Condition>
bool Eventually(Condition done)
{
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The processes running `program` (a path without links).
std::vector<pid_t> ProcessesOf(const std::string& program)
{
    std::vector<pid_t> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code error;
        if (fs::read_symlink(entry.path() / "exe", error) == program) {
            pids.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return pids;
}

// The processes whose parent is `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string stat = Slurp(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent) {
            children.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return children;
}

// The process whose parent is `parent` (none: -1).
pid_t ChildOf(pid_t parent)
{
    const std::vector<pid_t> children = ChildrenOf(parent);
    return children.empty() ? -1 : children.front();
}

// The paths of the files that process `pid` has open.
std::vector<std::string> OpenFiles(pid_t pid)
{
    std::vector<std::string> paths;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        paths.push_back(fs::read_symlink(entry.path(), error));
    }
    return paths;
}

// The names in a folder.
std::set<std::string> Names(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename());
    }
    return names;
}

// A `mktemp` put first on one demo's PATH: the first call, which makes the
// demo's work folder (after the demo's own checks, before its servers start
// and it puts the folder's server.ini aside), waits until the test lets it
// go.
class StartUpHold
{
public:
    StartUpHold() : dir_(MakeTempDir("start-up-hold"))
    {
        const std::string gate = dir_ + "/gate";
        EXPECT_EQ(mkfifo(gate.c_str(), 0600), 0);
        std::ofstream(dir_ + "/mktemp") << "#!/bin/sh\n"
                                        << "if [ ! -e '" << dir_ << "/held' ]; then\n"
                                        << "  exec 3<>'" << gate << "'\n"  // open before it says so
                                        << "  : >'" << dir_ << "/held'\n"
                                        << "  read -r _ <&3\n"
                                        << "  exec 3<&-\n"
                                        << "fi\n"
                                        << "exec /usr/bin/mktemp \"$@\"\n";
        chmod((dir_ + "/mktemp").c_str(), 0755);
    }

    std::string Path() const
    {
        const char* path = std::getenv("PATH");
        return dir_ + ":" + (path ? path : "/usr/bin:/bin");
    }
    bool Held() const { return fs::exists(dir_ + "/held"); }
    // Nothing to do when nothing waits (the demo has ended).
    void Release() const
    {
        const int gate = open((dir_ + "/gate").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (gate >= 0) {
            EXPECT_EQ(write(gate, "go\n", 3), 3);
            close(gate);
        }
    }

private:
    std::string dir_;
};

// Runs argv as `uid` (its own group, no others).
std::vector<std::string> AsUser(uid_t uid, std::vector<std::string> argv)
{
    const std::string id = std::to_string(uid);
    argv.insert(argv.begin(), {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
    return argv;
}

bool Accepts(int port)
{
    TcpClient client;
    return client.Connect(port);
}

// Processes named as their owner likes (prctl(PR_SET_NAME)): one for each
// argument, which is its name. Says "named" once all of them are, then
// waits to be ended.
const char* const kNamedProcesses = R"(
import ctypes, os, signal, sys
PR_SET_NAME = 15
libc = ctypes.CDLL(None, use_errno=True)
ready, told = os.pipe()
for name in sys.argv[1:]:
    if os.fork() == 0:
        os.close(ready)
        if libc.prctl(PR_SET_NAME, name.encode(), 0, 0, 0) == 0:
            os.write(told, b"x")
        os.close(told)
        while True:
            signal.pause()
os.close(told)
named = b""
while True:
    chunk = os.read(ready, 64)
    if not chunk:
        break
    named += chunk
print("named" if len(named) == len(sys.argv) - 1 else "not named", flush=True)
while True:
    signal.pause()
)";

// Names with shell syntax in them, each no longer than a process's name
// may be (15 bytes). "b" is a file of the names' owner in the program
// folder, where the demo works: it stands for one of hers in /tmp, which a
// name of 15 bytes can name as well.
const std::vector<std::string> kShellSyntaxNames = {
    "_[`sh<b`]\n",        // a command substitution in a subscript, the line ending after it
    "x\ny",               // a newline: "x" alone on the first line
    ") S 1 _[`sh<b`]",    // a ")" and spaces as those that end a name in /proc/<pid>/stat
};

const std::string kUsersIni = "[Server]\r\nserver=files.example.com:8080\r\n";

class DemoRun : public testing::Test
{
protected:
    void SetUp() override
    {
        display_.Start();
        // A program folder of its own, as it ships: the script writes
        // server.ini there.
        const launcher::ShippedPrograms shipped = launcher::CopyShippedPrograms();
        programs_ = shipped.programs;

        env_.UseDisplay(display_);
        env_.SetDataDir(shipped.data);
        // The demo server, started as root, serves as nobody, who must reach
        // the folder the script makes in TMPDIR, as in the machine's /tmp.
        const std::string tmp = MakeTempDir("demo-tmp");
        chmod(tmp.c_str(), 0711);
        env_.Set("TMPDIR", tmp);
        env_.Set("KS_DEMO_FTP_PORT", std::to_string(lease_.Port()));
        if (const char* lsan = std::getenv("LSAN_OPTIONS")) {
            env_.Set("LSAN_OPTIONS", lsan);
        }
    }

    std::unique_ptr<PeerProcess> StartDemo(const std::string& name) { return StartDemo(name, env_); }

    std::unique_ptr<PeerProcess> StartDemo(const std::string& name, const PrivateEnvironment& env)
    {
        auto script = std::make_unique<PeerProcess>(name, MakeTempDir(name));
        env.Start(*script, {Script(), programs_});
        return script;
    }

    // A demo run to its end: one that refuses to start.
    ProgramResult RunDemo() { return env_.Run({Script(), programs_}, {}, kTimeout); }

    // A demo the user leaves at the login window: Escape closes the
    // launcher, no client starts, and the script ends.
    void RunAndCloseTheLauncher(const std::string& name)
    {
        auto script = StartDemo(name);
        CloseTheLauncher(*script);
    }

    void CloseTheLauncher(PeerProcess& script)
    {
        const std::string launcher = display_.FindWindow("^Tessaline$", kTimeout);
        ASSERT_FALSE(launcher.empty()) << script.LogTail();
        EXPECT_NE(Slurp(Ini()).find("server=127.0.0.1:"), std::string::npos) << "the stand-in's address";
        display_.Click(launcher, 100, 100);
        display_.Key("Escape");
        EXPECT_TRUE(Eventually([&] { return !script.Running(); })) << script.LogTail();
        EXPECT_EQ(script.Stop(), 0) << script.LogTail();
    }

    // Logs in as demo / demo123 in the launcher that `script` started: the
    // client's window (empty, the test failed, when none showed).
    std::string LogIn(PeerProcess& script)
    {
        const std::string launcher = display_.FindWindow("^Tessaline$", kTimeout);
        if (launcher.empty()) {
            ADD_FAILURE() << "no launcher\n" << script.LogTail();
            return {};
        }
        display_.Click(launcher, 420, 152);
        display_.Type("demo");
        display_.Click(launcher, 420, 220);
        display_.Type("demo123");
        display_.Click(launcher, 355 + 137, 273 + 19);  // the login button
        const std::string client = display_.FindWindow(kClientTitle, kTimeout);
        if (client.empty()) {
            ADD_FAILURE() << "no client\n" << script.LogTail();
        }
        return client;
    }

    // While processes of `other` named with shell syntax run, a demo of
    // `demoUser`'s (started by `start`) logs in, waits for the client once
    // the launcher has ended, and ends with it, 0: nothing of `other`'s ran
    // as `demoUser`, and none of her processes ended.
    void CheckBesideProcessesNamedWithShellSyntax(uid_t other, uid_t demoUser,
                                                  const std::function<std::unique_ptr<PeerProcess>()>& start)
    {
        const std::string marks = MakeTempDir("marks");
        ASSERT_EQ(chown(marks.c_str(), demoUser, demoUser), 0);
        ASSERT_EQ(chmod(marks.c_str(), 0700), 0);
        const std::string payload = programs_ + "/b";
        std::ofstream(payload) << "id -u >>'" << marks << "/ran'\n";
        ASSERT_EQ(chown(payload.c_str(), other, other), 0);
        ASSERT_EQ(chmod(payload.c_str(), 0644), 0);
        PeerProcess named("named-processes", MakeTempDir("named-processes"));
        std::vector<std::string> argv = {"/usr/bin/python3", "-c", kNamedProcesses};
        argv.insert(argv.end(), kShellSyntaxNames.begin(), kShellSyntaxNames.end());
        named.Start(AsUser(other, argv));
        ASSERT_TRUE(Eventually([&] { return !named.Stdout().empty() || !named.Running(); }));
        ASSERT_EQ(named.Stdout(), "named\n") << named.LogTail();

        auto script = start();
        ASSERT_FALSE(LogIn(*script).empty());
        const std::string launcher = fs::canonical(programs_ + "/Tessaline");
        ASSERT_TRUE(Eventually([&] { return ProcessesOf(launcher).empty(); }));
        const auto clients = ProcessesOf(fs::canonical(programs_ + "/TessalineConsole"));
        ASSERT_EQ(clients.size(), 1u);
        EXPECT_TRUE(script->Running()) << "the demo waits for its client\n" << script->LogTail();
        ASSERT_TRUE(Accepts(lease_.Port())) << "the demo FTP server, under the client";

        kill(clients.front(), SIGTERM);
        EXPECT_TRUE(Eventually([&] { return !script->Running(); })) << script->LogTail();
        EXPECT_EQ(script->Stop(), 0) << script->LogTail();
        EXPECT_FALSE(Accepts(lease_.Port())) << "the demo FTP server";
        EXPECT_FALSE(fs::exists(marks + "/ran")) << "ran as " << Slurp(marks + "/ran");
        EXPECT_TRUE(named.Running()) << named.LogTail();
    }

    static std::string Script() { return SourceDir() + "/scripts/start-demo"; }
    std::string Ini() const { return programs_ + "/server.ini"; }
    // The user's server.ini while a demo has put it aside.
    std::string Saved() const { return fs::canonical(programs_).string() + "/server.ini.before-demo"; }

    XvfbDisplay display_{1280, 1024};
    PortLease lease_;
    PrivateEnvironment env_;
    std::string programs_;
};

TEST_F(DemoRun, LauncherLoginBringsTheClientToTheDemoServerAndTheScriptEndsWithIt)
{
    // The folder has a server.ini of its own: twice through the demo, it
    // is the user's again, content and mode.
    std::ofstream(Ini(), std::ios::binary) << kUsersIni;
    ASSERT_EQ(chmod(Ini().c_str(), 0640), 0);

    auto script = StartDemo("start-demo");
    const std::string client = LogIn(*script);
    ASSERT_FALSE(client.empty());

    std::smatch found;
    const std::string out = script->Stdout();
    ASSERT_TRUE(std::regex_search(out, found,
                                  std::regex("The commands it receives: (\\S+) \\(deleted with \\S+ when the demo ends\\)\\.\n")))
        << out;
    const std::string log = found[1];
    const auto saw = [&](const std::string& part) {
        return Eventually([&] { return Slurp(log).find(part) != std::string::npos; });
    };
    EXPECT_TRUE(saw("\"USER demo\" 331")) << Slurp(log);
    EXPECT_TRUE(saw("\"PASS ******\" 230")) << Slurp(log);
    EXPECT_TRUE(saw("\"AUTH TLS\" 234")) << Slurp(log);  // the throw-away CA verified
    EXPECT_TRUE(saw("\"MLSD\" 226")) << Slurp(log);
    EXPECT_EQ(Slurp(log).find("demo123"), std::string::npos) << Slurp(log);
    display_.Screenshot(client, "client-on-demo-server");

    // The user closes the client; the script stops the servers and ends.
    const auto clients = ProcessesOf(fs::canonical(programs_ + "/TessalineConsole"));
    ASSERT_EQ(clients.size(), 1u);
    kill(clients.front(), SIGTERM);
    EXPECT_TRUE(Eventually([&] { return !script->Running(); })) << script->LogTail();
    EXPECT_EQ(script->Stop(), 0) << script->LogTail();
    EXPECT_FALSE(fs::exists(log)) << "as the message said";

    RunAndCloseTheLauncher("start-demo-again");
    EXPECT_EQ(Slurp(Ini()), kUsersIni);
    EXPECT_EQ(fs::status(Ini()).permissions(), fs::perms(0640));
    EXPECT_FALSE(fs::exists(programs_ + "/server.ini.before-demo"));
}

TEST_F(DemoRun, AFolderWithoutServerIniHasNoneAfterTheDemo)
{
    RunAndCloseTheLauncher("start-demo");
    EXPECT_FALSE(fs::exists(Ini()));
    EXPECT_FALSE(fs::exists(programs_ + "/server.ini.before-demo"));
}

// The signals that process `pid` ignores, as a set of bits (signal n: bit
// n - 1).
unsigned long long IgnoredSignals(pid_t pid)
{
    std::istringstream status(Slurp("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigIgn:", 0) == 0) {
            return std::stoull(line.substr(7), nullptr, 16);
        }
    }
    ADD_FAILURE() << "no SigIgn for " << pid;
    return 0;
}

// The script's lock stays with the script: the launcher and the servers
// that it starts have no descriptor of its file. And the script, and so all
// it starts, ignores neither of the signals that Python, which takes the
// lock and then runs the script in its place, ignores from its start. (The
// launcher ignores SIGPIPE itself.)
TEST_F(DemoRun, TheScriptsProgramsInheritNeitherItsLockNorPythonsIgnoredSignals)
{
    auto script = StartDemo("start-demo");
    ASSERT_FALSE(display_.FindWindow("^Tessaline$", kTimeout).empty()) << script->LogTail();
    const pid_t bash = ChildOf(script->Pid());  // below the harness's guard
    ASSERT_GT(bash, 0);
    const auto isLock = [](const std::string& path) { return path.find("/kestrelon-demo/") != std::string::npos; };
    const std::vector<std::string> own = OpenFiles(bash);
    EXPECT_EQ(std::count_if(own.begin(), own.end(), isLock), 1);
    std::vector<pid_t> below = ChildrenOf(bash);
    EXPECT_GE(below.size(), 3u) << "the launcher and two servers";
    for (size_t next = 0; next < below.size(); ++next) {
        for (const std::string& path : OpenFiles(below[next])) {
            EXPECT_FALSE(isLock(path)) << below[next] << " has " << path;
        }
        const std::vector<pid_t> children = ChildrenOf(below[next]);
        below.insert(below.end(), children.begin(), children.end());
    }
    const unsigned long long pythons = (1ull << (SIGPIPE - 1)) | (1ull << (SIGXFSZ - 1));
    EXPECT_EQ(IgnoredSignals(bash) & pythons, 0u) << std::hex << IgnoredSignals(bash);
    CloseTheLauncher(*script);
}

TEST_F(DemoRun, AFolderNamedRelativeToTheWorkingFolderIsTheOneThatRuns)
{
    // As scripts/run names its build folder: from the folder above it.
    const fs::path here = fs::current_path();
    fs::current_path(fs::path(programs_).parent_path());
    auto script = std::make_unique<PeerProcess>("start-demo", MakeTempDir("start-demo"));
    env_.Start(*script, {Script(), fs::path(programs_).filename().string()});
    fs::current_path(here);
    CloseTheLauncher(*script);
    EXPECT_FALSE(fs::exists(Ini()));
}

TEST_F(DemoRun, ASecondDemoOfTheFolderStopsBeforeItStartsOrTouchesAnything)
{
    std::ofstream(Ini(), std::ios::binary) << kUsersIni;
    ASSERT_EQ(chmod(Ini().c_str(), 0640), 0);

    // The first demo is held in its start-up, before its servers start:
    // past its checks, the folder's server.ini not yet put aside.
    StartUpHold hold;
    PrivateEnvironment heldEnv = env_;
    heldEnv.Set("PATH", hold.Path());
    auto first = StartDemo("start-demo-first", heldEnv);
    ASSERT_TRUE(Eventually([&] { return hold.Held() || !first->Running(); }));
    ASSERT_TRUE(hold.Held()) << first->LogTail();

    // The second ends at once; one that went on would put the folder's
    // server.ini aside and write its own.
    const std::set<std::string> names = Names(programs_);
    auto second = StartDemo("start-demo-second");
    ASSERT_TRUE(Eventually([&] { return !second->Running() || Names(programs_) != names; }));
    ASSERT_FALSE(second->Running()) << second->LogTail();
    const int status = second->Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(second->Stderr().find("Another demo of " + fs::canonical(programs_).string() + " is running"),
              std::string::npos)
        << second->Stderr();
    EXPECT_EQ(second->Stdout(), "") << "it started nothing";
    EXPECT_EQ(Names(programs_), names);
    EXPECT_EQ(Slurp(Ini()), kUsersIni);

    hold.Release();
    CloseTheLauncher(*first);
    EXPECT_EQ(Slurp(Ini()), kUsersIni);
    EXPECT_EQ(fs::status(Ini()).permissions(), fs::perms(0640));
    EXPECT_FALSE(fs::exists(Saved()));
}

TEST_F(DemoRun, AKilledDemosServerIniIsTakenForNoUsersAndGoesWithTheNextDemo)
{
    // Killed outright, the demo cannot clean up: its server.ini, pointing at
    // a stand-in that is gone, stays in a folder that had none.
    auto killed = StartDemo("start-demo-killed");
    ASSERT_FALSE(display_.FindWindow("^Tessaline$", kTimeout).empty()) << killed->LogTail();
    const pid_t script = ChildOf(killed->Pid());  // below the harness's guard
    ASSERT_GT(script, 0);
    ASSERT_EQ(kill(script, SIGKILL), 0);
    // The guard ends what the script started, the launcher with it.
    EXPECT_TRUE(Eventually([&] { return !killed->Running(); }));
    killed->Stop();
    ASSERT_TRUE(Eventually([&] {
        return RunProgram({"xdotool", "search", "--name", "^Tessaline$"}, display_.Env()).exit_code == 1;
    }));
    const std::string left = Slurp(Ini());
    ASSERT_NE(left.find("server=127.0.0.1:"), std::string::npos) << left;

    auto next = StartDemo("start-demo-next");
    CloseTheLauncher(*next);
    EXPECT_NE(next->Stdout().find(fs::canonical(programs_).string() + "/server.ini was left by a demo that did not end"),
              std::string::npos)
        << next->Stdout();
    EXPECT_FALSE(fs::exists(Ini())) << Slurp(Ini());
    EXPECT_FALSE(fs::exists(Saved()));
}

TEST_F(DemoRun, ADemoWhoseFtpPortAnotherDemoHoldsStopsAndLeavesItsFolderAsItWas)
{
    auto first = StartDemo("start-demo-first");
    ASSERT_FALSE(display_.FindWindow("^Tessaline$", kTimeout).empty()) << first->LogTail();

    // Another program folder, with a server.ini of its own, on the same
    // KS_DEMO_FTP_PORT.
    const std::string other = launcher::CopyShippedPrograms().programs;
    std::ofstream(other + "/server.ini", std::ios::binary) << kUsersIni;
    const std::set<std::string> names = Names(other);
    const ProgramResult refused = env_.Run({Script(), other}, {}, kTimeout);
    EXPECT_EQ(refused.exit_code, 1) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("did not start on 127.0.0.1:" + std::to_string(lease_.Port())), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("KS_DEMO_FTP_PORT"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "") << "it announced no server";
    EXPECT_EQ(Names(other), names);
    EXPECT_EQ(Slurp(other + "/server.ini"), kUsersIni);

    CloseTheLauncher(*first);
}

TEST_F(DemoRun, TheUsersServerIniLeftAsideByADemoIsNamedWithTheCommandThatPutsItBack)
{
    // What a demo that was killed leaves: the user's file put aside, the
    // demo's own in its place.
    std::ofstream(Saved(), std::ios::binary) << kUsersIni;
    std::ofstream(Ini(), std::ios::binary) << "[Server]\r\nserver=127.0.0.1:1\r\n";

    const ProgramResult refused = RunDemo();
    EXPECT_EQ(refused.exit_code, 1) << refused.out << refused.err;
    EXPECT_NE(refused.err.find(Saved() + " is this folder's own server.ini"), std::string::npos) << refused.err;
    EXPECT_EQ(Slurp(Saved()), kUsersIni);

    std::smatch found;
    ASSERT_TRUE(std::regex_search(refused.err, found, std::regex("\n  (mv -f [^\n]+)\n"))) << refused.err;
    const ProgramResult moved = RunProgram({"/bin/sh", "-c", found[1].str()});
    EXPECT_EQ(moved.exit_code, 0) << moved.err;
    EXPECT_EQ(Slurp(Ini()), kUsersIni);
    EXPECT_FALSE(fs::exists(Saved()));
}

// A link another process makes in the program folder the moment the demo
// renames or writes there: the first `mv` of the demo, put first on its
// PATH, makes it before or after it runs (unless something is there).
struct PlantedLink
{
    const char* what;
    const char* name;
    bool toFolder;  // else to a file
    bool afterTheMove;
};

const PlantedLink kPlantedLinks[] = {
    {"the name the user's server.ini is moved to, a link to a folder", "server.ini.before-demo", true, false},
    {"the name the demo's server.ini is written to, a link to a file", "server.ini", false, true},
};

TEST_F(DemoRun, ServerIniIsRenamedAndWrittenThroughNoLink)
{
    const std::string victimText = "not the demo's\n";
    for (const PlantedLink& link : kPlantedLinks) {
        SCOPED_TRACE(link.what);
        std::ofstream(Ini(), std::ios::binary) << kUsersIni;
        ASSERT_EQ(chmod(Ini().c_str(), 0640), 0);
        const std::string victims = MakeTempDir("link-target");
        const std::string target = link.toFolder ? victims : victims + "/file";
        if (!link.toFolder) {
            std::ofstream(target) << victimText;
        }

        const std::string tools = MakeTempDir("planting-mv");
        const std::string at = fs::canonical(programs_).string() + "/" + link.name;
        const std::string plant = "[ -e '" + tools + "/planted' ] || { : >'" + tools + "/planted'; [ -e '" + at +
                                  "' ] || [ -L '" + at + "' ] || ln -s '" + target + "' '" + at + "'; }\n";
        std::ofstream(tools + "/mv") << "#!/bin/sh\n"
                                     << (link.afterTheMove ? "" : plant) << "/usr/bin/mv \"$@\" || exit\n"
                                     << (link.afterTheMove ? plant : "");
        ASSERT_EQ(chmod((tools + "/mv").c_str(), 0755), 0);
        PrivateEnvironment planting = env_;
        planting.Set("PATH", tools + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));

        auto script = StartDemo(std::string("start-demo-") + link.name, planting);
        CloseTheLauncher(*script);
        EXPECT_TRUE(fs::exists(tools + "/planted")) << "the demo moved nothing";
        if (link.toFolder) {
            EXPECT_EQ(Names(victims), std::set<std::string>{});
        } else {
            EXPECT_EQ(Slurp(target), victimText);
        }
        EXPECT_FALSE(fs::is_symlink(Ini()));
        EXPECT_EQ(Slurp(Ini()), kUsersIni);
        EXPECT_FALSE(fs::exists(Saved()) || fs::is_symlink(Saved()));
    }
}

// What a server.ini holds, and whether the demo takes it for a killed
// demo's (replaced, then removed) or for the folder's own (put back).
struct IniLeftOver
{
    const char* what;
    std::string text;
    bool demos;
};

const std::string kDemoMark = "; written by scripts/start-demo for the time of a demo; not this folder's own\r\n";

TEST_F(DemoRun, OnlyAServerIniOfNothingButADemosLinesIsTakenForAKilledDemos)
{
    const IniLeftOver files[] = {
        {"the mark above another server", kDemoMark + "[Server]\r\nserver=ftp.example.org:21\r\n", false},
        {"a demo's lines and one more", kDemoMark + "[Server]\r\nserver=127.0.0.1:1\r\nuser=me\r\n", false},
        {"a demo's lines without the mark", "[Server]\r\nserver=127.0.0.1:1\r\n", false},
        {"a demo's lines", kDemoMark + "[Server]\r\nserver=127.0.0.1:1\r\n", true},
    };
    for (const IniLeftOver& file : files) {
        SCOPED_TRACE(file.what);
        std::ofstream(Ini(), std::ios::binary) << file.text;
        auto script = StartDemo("start-demo");
        CloseTheLauncher(*script);
        const std::string ini = fs::canonical(programs_).string() + "/server.ini";
        if (file.demos) {
            EXPECT_NE(script->Stdout().find(ini + " was left by a demo that did not end"), std::string::npos)
                << script->Stdout();
            EXPECT_FALSE(fs::exists(Ini()));
        } else {
            EXPECT_NE(script->Stdout().find(ini + " points at the stand-in until the demo ends; then yours comes back."),
                      std::string::npos)
                << script->Stdout();
            EXPECT_EQ(Slurp(Ini()), file.text);
        }
        EXPECT_FALSE(fs::exists(Saved()));
    }
}

// As root, a program folder that another user owns or can write in, or
// one below such a folder.
struct ForeignFolder
{
    const char* what;
    uid_t owner;
    mode_t mode;
    bool above;  // the folder above the program folder, else that one
    std::string why;
    std::string advice;
};

KS_CASES_NEED_ROOT("DemoRun.AsRootAFolderAnotherUserCouldChangeIsRefusedBeforeAnythingIsTouched",
                   "runs the demo as root in folders of another uid");
TEST_F(DemoRun, AsRootAFolderAnotherUserCouldChangeIsRefusedBeforeAnythingIsTouched)
{
    // A uid that no user, group or process of the machine has, so that the
    // folders given to it reach no one: it is named by its number.
    const uid_t other = UnusedUserIds(1).front();
    const std::string number = std::to_string(other);
    const ForeignFolder folders[] = {
        {"owned by another uid", other, 0755, false, "belongs to " + number,
         "Run the demo as " + number + ", the folder's owner."},
        {"writable by its group", 0, 0775, false, "group or others can write in", "chmod go-w"},
        {"writable by others", 0, 0757, false, "group or others can write in", "chmod go-w"},
        {"below a folder of another uid", other, 0755, true, "belongs to " + number,
         "Run the demo as " + number + ", the folder's owner."},
        {"below a folder others can write in", 0, 0757, true, "group or others can write in", "chmod go-w"},
    };
    // Kept below the folder of each row.
    const std::string programs = fs::canonical(programs_).string();
    std::ofstream(Ini(), std::ios::binary) << kUsersIni;
    for (const ForeignFolder& folder : folders) {
        SCOPED_TRACE(folder.what);
        const std::string above = MakeTempDir("above");
        programs_ = above + "/programs";
        fs::rename(programs, programs_);
        const std::string changed = folder.above ? above : programs_;
        ASSERT_EQ(chown(changed.c_str(), folder.owner, folder.owner), 0);
        ASSERT_EQ(chmod(changed.c_str(), folder.mode), 0);
        const std::set<std::string> names = Names(programs_);

        const ProgramResult refused = RunDemo();
        EXPECT_EQ(refused.exit_code, 1) << refused.out << refused.err;
        EXPECT_NE(refused.err.find("As root, the demo does not run in " + programs_ + ": "), std::string::npos)
            << refused.err;
        EXPECT_NE(refused.err.find(folder.why), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find(folder.advice), std::string::npos) << refused.err;
        EXPECT_EQ(refused.out, "") << "it started nothing";
        EXPECT_EQ(Names(programs_), names);
        EXPECT_EQ(Slurp(Ini()), kUsersIni);

        ASSERT_EQ(chown(changed.c_str(), 0, 0), 0);
        ASSERT_EQ(chmod(changed.c_str(), 0755), 0);
        fs::rename(programs_, programs);
    }
    programs_ = programs;
}

// What the second user tries on the demo's folder from the shell: each
// line "<op> <path>", answered "<op> <path>: <ok or the error's name>".
const char* const kLocalProbe = R"(
import errno, os, sys
for line in sys.stdin.read().splitlines():
    op, path = line.split(" ", 1)
    try:
        if op == "list":
            os.listdir(path)
        else:
            open(path, "rb" if op == "read" else "ab").close()
        result = "ok"
    except OSError as e:
        result = errno.errorcode.get(e.errno, str(e.errno))
    print(line + ": " + result, flush=True)
)";

// The second user on the demo server with the public account: a plain login
// first, then with TLS (no certificate check: the CA is the demo's own)
// uploads "tool" and "fresh", makes "dir" and "freshdir", and sends each
// line of its input; answers "<command>: <reply>".
const char* const kFtpProbe = R"(
import ftplib, io, ssl, sys
port = int(sys.argv[1])
plain = ftplib.FTP()
plain.connect("127.0.0.1", port, timeout=30)
try:
    print("plain login: " + plain.login("demo", "demo123"))
except ftplib.Error as e:
    print("plain login: %s" % e)
plain.close()
context = ssl.create_default_context()
context.check_hostname = False
context.verify_mode = ssl.CERT_NONE
ftp = ftplib.FTP_TLS(context=context)
ftp.connect("127.0.0.1", port, timeout=30)
ftp.login("demo", "demo123")
ftp.prot_p()
for name in ("tool", "fresh"):
    ftp.storbinary("STOR " + name, io.BytesIO(b"#!/bin/sh\nid\n"))
for name in ("dir", "freshdir"):
    ftp.mkd(name)
for command in sys.stdin.read().splitlines():
    try:
        print(command + ": " + ftp.sendcmd(command))
    except ftplib.Error as e:
        print("%s: %s" % (command, e))
ftp.quit()
)";

// "<key>: <answer>" lines, by key.
std::map<std::string, std::string> Answers(const std::string& out)
{
    std::map<std::string, std::string> answers;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto colon = line.find(": ");
        if (colon != std::string::npos) {
            answers[line.substr(0, colon)] = line.substr(colon + 2);
        }
    }
    return answers;
}

// A file's mode bits, set-id and sticky too, as "0755" (links not followed).
std::string ModeOf(const fs::path& path)
{
    std::ostringstream text;
    text << '0' << std::oct << static_cast<unsigned>(fs::symlink_status(path).permissions() & fs::perms::mask);
    return text.str();
}

// As root, a program folder of another user whose path has a control
// character. Above it, by the path's first line, lies a folder of root's
// (for a newline: the part a check that reads the path by lines would see).
// The folder holds that user's own launcher, which says so when it runs.
struct ControlCharacter
{
    const char* what;
    const char* character;
};

KS_CASES_NEED_ROOT("DemoRun.AsRootAPathWithAControlCharacterIsRefusedAndNothingThereRuns",
                   "runs the demo as root on a folder of another uid");
TEST_F(DemoRun, AsRootAPathWithAControlCharacterIsRefusedAndNothingThereRuns)
{
    const uid_t other = UnusedUserIds(1).front();
    const ControlCharacter characters[] = {
        {"a newline", "\n"}, {"a carriage return", "\r"}, {"a tab", "\t"}, {"an escape", "\x1b"}, {"a delete", "\x7f"},
    };
    for (const ControlCharacter& row : characters) {
        SCOPED_TRACE(row.what);
        const std::string above = MakeTempDir("control");
        fs::create_directory(above + "/programs");
        const std::string theirs = above + "/programs" + row.character + "theirs";
        fs::create_directory(theirs);
        std::ofstream(theirs + "/Tessaline") << "#!/bin/sh\nid -u >ran-as\n";
        ASSERT_EQ(chmod((theirs + "/Tessaline").c_str(), 0755), 0);
        for (const std::string& path : {theirs, theirs + "/Tessaline"}) {
            ASSERT_EQ(chown(path.c_str(), other, other), 0);
        }
        const std::set<std::string> names = Names(theirs);

        const ProgramResult refused = env_.Run({Script(), theirs}, {}, kTimeout);
        EXPECT_EQ(refused.exit_code, 1) << refused.out << refused.err;
        EXPECT_NE(refused.err.find("has a control character (a newline, say) in its path"), std::string::npos)
            << refused.err;
        EXPECT_EQ(refused.out, "") << "it started nothing";
        EXPECT_EQ(Names(theirs), names) << "the launcher ran as " << Slurp(theirs + "/ran-as");
    }
}

// Another user who takes hold of whatever of a demo she can reach, sweep
// after sweep: she connects to every Unix socket name she sees in
// /proc/net/unix that holds the program folder's inode number (argv[1]; the
// others are other programs', which the test leaves alone) and binds it, and
// the names beside it (its last number from 0 to 63), once they are free;
// and she opens and flocks every file and folder that she can open below the
// folders in the rest of argv. Says "sweep <n>" after each sweep.
const char* const kSquatter = R"(
import fcntl, os, re, socket, sys, time
inode, folders = sys.argv[1], sys.argv[2:]
held, bound, connected, opened = [], set(), set(), set()

def unix_names():
    with open("/proc/net/unix") as table:
        for line in table.read().splitlines()[1:]:
            fields = line.split()
            if len(fields) >= 8 and inode in fields[7]:
                yield fields[7]

def address(name):
    return "\0" + name[1:] if name.startswith("@") else name

def hold_name(name):
    if name not in connected:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.setblocking(False)
        try:
            s.connect(address(name))
            connected.add(name)
            held.append(s)
        except OSError:
            s.close()
    stem = re.sub(r"[0-9]+$", "", name)
    for taken in ([stem + str(n) for n in range(64)] if stem != name else [name]):
        if taken in bound:
            continue
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.bind(address(taken))
            s.listen(1)
            bound.add(taken)
            held.append(s)
        except OSError:
            s.close()

def hold_file(path):
    if path in opened:
        return
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOFOLLOW | os.O_CLOEXEC)
    except OSError:
        return
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        pass
    opened.add(path)
    held.append(fd)

sweep = 0
while True:
    for name in set(unix_names()):
        hold_name(name)
    for folder in folders:
        for top, dirs, files in os.walk(folder):
            for path in [top] + [os.path.join(top, f) for f in files]:
                hold_file(path)
    sweep += 1
    print("sweep %d" % sweep, flush=True)
    time.sleep(0.05)
)";

// The sweeps the squatter has finished.
int Sweeps(PeerProcess& squatter)
{
    const std::string out = squatter.Stdout();
    const auto last = out.rfind("sweep ");
    return last == std::string::npos ? 0 : std::atoi(out.c_str() + last + 6);
}

KS_CASES_NEED_ROOT("DemoRun.AsRootAnotherUserWhoHoldsWhatSheCanReachDoesNotStopTheNextDemo",
                   "holds names and files as another uid (setpriv)");
TEST_F(DemoRun, AsRootAnotherUserWhoHoldsWhatSheCanReachDoesNotStopTheNextDemo)
{
    struct stat folder{};
    ASSERT_EQ(stat(programs_.c_str(), &folder), 0);
    // The program folder, root's demo locks and where the demo's user keeps
    // things.
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", kSquatter, std::to_string(folder.st_ino), programs_,
                                     "/run/kestrelon-demo"};
    for (const auto& [name, value] : env_.Variables()) {
        if (name == "HOME" || name == "TMPDIR" || name.rfind("XDG_", 0) == 0) {
            argv.push_back(value);
        }
    }
    PeerProcess squatter("squatter", MakeTempDir("squatter"));
    squatter.Start(AsUser(UnusedUserIds(1).front(), argv));
    const auto sweptTwiceMore = [&] {
        const int now = Sweeps(squatter);
        return Eventually([&] { return Sweeps(squatter) >= now + 2 || !squatter.Running(); }) && squatter.Running();
    };

    // She sees what a demo holds while it runs, and takes it once it ends.
    auto first = StartDemo("start-demo-first");
    ASSERT_FALSE(display_.FindWindow("^Tessaline$", kTimeout).empty()) << first->LogTail();
    ASSERT_TRUE(sweptTwiceMore()) << squatter.LogTail();
    CloseTheLauncher(*first);
    ASSERT_TRUE(sweptTwiceMore()) << squatter.LogTail();

    auto next = StartDemo("start-demo-next");
    ASSERT_TRUE(Eventually([&] { return !next->Stdout().empty() || !next->Running(); }));
    ASSERT_TRUE(next->Running()) << next->LogTail();
    CloseTheLauncher(*next);
    EXPECT_TRUE(squatter.Running()) << "her holds stay";
}

KS_CASES_NEED_ROOT("DemoRun.AsRootOtherUsersProcessNamesRunNothingAndTheDemoWaitsForItsClient",
                   "names processes as another uid (setpriv)");
TEST_F(DemoRun, AsRootOtherUsersProcessNamesRunNothingAndTheDemoWaitsForItsClient)
{
    CheckBesideProcessesNamedWithShellSyntax(UnusedUserIds(1).front(), 0, [&] { return StartDemo("start-demo"); });
}

// An X server's port that takes connections and never answers: a client
// that connects there waits for it for ever.
class SilentDisplay
{
public:
    SilentDisplay() : socket_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(lease_.Port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(listen(socket_, 8), 0);
    }
    ~SilentDisplay() { close(socket_); }
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;

    // DISPLAY for it: display number n is TCP port 6000 + n.
    std::string Name() const { return "127.0.0.1:" + std::to_string(lease_.Port() - 6000); }

private:
    PortLease lease_;
    int socket_;
};

KS_CASES_NEED_ROOT("DemoRun.AsRootAnotherUsersClientDoesNotKeepTheDemo", "runs the client as another uid (setpriv)");
TEST_F(DemoRun, AsRootAnotherUsersClientDoesNotKeepTheDemo)
{
    // Another user runs the same client, from the same folder, for as long
    // as the test likes: it waits for a display that never answers.
    const uid_t other = UnusedUserIds(1).front();
    const std::string home = MakeTempDir("other-users-home");
    ASSERT_EQ(chown(home.c_str(), other, other), 0);
    ASSERT_EQ(chmod(home.c_str(), 0700), 0);
    SilentDisplay silent;
    // The test's private environment, with the other user's home and the
    // silent display (which the private environment itself would not take).
    const std::set<std::string> own = {"HOME",          "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                                       "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR",         "DISPLAY",
                                       "XAUTHORITY"};
    EnvList othersEnv;
    for (const auto& variable : env_.Variables()) {
        if (!own.count(variable.first)) {
            othersEnv.push_back(variable);
        }
    }
    for (const std::string& name : own) {
        othersEnv.emplace_back(name, name == "DISPLAY"      ? silent.Name()
                                     : name == "XAUTHORITY" ? home + "/Xauthority"
                                                            : home);
    }
    PeerProcess othersClient("other-users-client", MakeTempDir("other-users-client"));
    const std::string client = fs::canonical(programs_ + "/TessalineConsole");
    othersClient.StartInWholeEnv(AsUser(other, {client}), othersEnv);
    ASSERT_TRUE(Eventually([&] { return !ProcessesOf(client).empty() || !othersClient.Running(); }));
    ASSERT_EQ(ProcessesOf(client).size(), 1u) << othersClient.LogTail();

    // Root's demo, left at the login window: it ends with its launcher,
    // its FTP server with it.
    auto script = StartDemo("start-demo");
    CloseTheLauncher(*script);
    EXPECT_FALSE(Accepts(lease_.Port())) << "the demo FTP server";
    EXPECT_TRUE(othersClient.Running()) << othersClient.LogTail();
}

// The demo as scripts/run starts it for an ordinary user, with a second
// local user beside it: uids that no user of the machine has, since the
// first gets the display's cookie, a home, the programs and the scripts.
class DemoOfAnOrdinaryUser : public DemoRun
{
protected:
    void SetUp() override
    {
        DemoRun::SetUp();
        const std::vector<uid_t> uids = UnusedUserIds(2);
        user_ = uids[0];
        secondUser_ = uids[1];
        const std::string own = MakeTempDir("ordinary-user");
        for (const char* sub : {"", "/home", "/run", "/tmp"}) {
            fs::create_directories(own + sub);
            ASSERT_EQ(chown((own + sub).c_str(), user_, user_), 0);
            ASSERT_EQ(chmod((own + sub).c_str(), 0700), 0);
        }
        ASSERT_EQ(chmod(own.c_str(), 0711), 0);
        for (const auto& [name, sub] : {std::pair<const char*, const char*>{"HOME", "/home"},
                                        {"XDG_CONFIG_HOME", "/home"},
                                        {"XDG_CACHE_HOME", "/home"},
                                        {"XDG_DATA_HOME", "/home"},
                                        {"XDG_STATE_HOME", "/home"},
                                        {"XDG_RUNTIME_DIR", "/run"},
                                        {"TMPDIR", "/tmp"}}) {
            env_.Set(name, own + sub);
        }
        // The display's cookie, in a file of the user's own: the display's
        // authority file is the test's, and no other user reads it.
        const std::string cookie = own + "/run/Xauthority";
        fs::copy_file(display_.AuthorityFile(), cookie);
        ASSERT_EQ(chown(cookie.c_str(), user_, user_), 0);
        ASSERT_EQ(chmod(cookie.c_str(), 0600), 0);
        env_.Set("XAUTHORITY", cookie);
        ASSERT_NO_FATAL_FAILURE(GiveToTheUser(programs_));
        // The scripts as the user has them: the checkout may lie where only
        // root reaches (a clone in /root).
        const std::string source = own + "/source";
        fs::create_directories(source + "/tests/support/peers");
        fs::copy(SourceDir() + "/scripts", source + "/scripts", fs::copy_options::recursive);
        fs::copy_file(SourceDir() + "/tests/support/peers/peer_httpd.py", source + "/tests/support/peers/peer_httpd.py");
        // So too the leak checker's suppressions, which the user's sanitized
        // programs read at their start (unreadable, they end at once).
        if (const char* lsan = std::getenv("LSAN_OPTIONS")) {
            env_.Set("LSAN_OPTIONS", WithReadableSuppressions(lsan, source + "/tests/lsan.supp"));
        }
        ASSERT_NO_FATAL_FAILURE(GiveToTheUser(source));
        usersScript_ = source + "/scripts/start-demo";
    }

    // The leak checker's options `options` with their suppressions file
    // copied to `copy`, which they then name.
    static std::string WithReadableSuppressions(const std::string& options, const std::string& copy)
    {
        std::string result;
        std::istringstream parts(options);
        for (std::string part; std::getline(parts, part, ':');) {
            const std::string key = "suppressions=";
            if (part.rfind(key, 0) == 0) {
                fs::copy_file(part.substr(key.size()), copy, fs::copy_options::overwrite_existing);
                part = key + copy;
            }
            result += (result.empty() ? "" : ":") + part;
        }
        return result;
    }

    // A folder and everything in it become the ordinary user's; links are
    // given, not followed.
    void GiveToTheUser(const std::string& folder) const
    {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            ASSERT_EQ(lchown(entry.path().c_str(), user_, user_), 0) << entry.path();
        }
        ASSERT_EQ(chown(folder.c_str(), user_, user_), 0) << folder;
    }

    // The script below a shell that stays when it ends, so that only what
    // the script leaves behind runs on after a kill.
    std::unique_ptr<PeerProcess> StartTheUsersDemo()
    {
        auto run = std::make_unique<PeerProcess>("users-demo", MakeTempDir("users-demo"));
        env_.Start(*run, AsUser(user_, {"/bin/sh", "-c", "\"$@\"; exec sleep infinity", "sh", usersScript_,
                                                programs_}));
        return run;
    }

    std::string usersScript_;
    uid_t user_{0};
    uid_t secondUser_{0};
};

KS_CASES_NEED_ROOT("DemoOfAnOrdinaryUser.*", "runs the demo and a second local user as other uids (setpriv)");
TEST_F(DemoOfAnOrdinaryUser, IsClosedToOtherUsersAndItsServersEndWithTheScriptKilledOutright)
{
    auto run = StartTheUsersDemo();
    std::smatch found;
    std::string out;
    const std::regex started("Login service stand-in on 127\\.0\\.0\\.1:([0-9]+);[^\n]*\n"
                             "Demo FTP server on 127\\.0\\.0\\.1:[0-9]+ with the files of (\\S+)/ftp/home\\.\n");
    ASSERT_TRUE(Eventually([&] {
        out = run->Stdout();
        return std::regex_search(out, found, started) || !run->Running();
    }));
    ASSERT_TRUE(std::regex_search(out, found, started)) << run->LogTail();
    const int standIn = std::stoi(found[1]);
    const std::string work = found[2];
    const std::string ftp = work + "/ftp";

    EXPECT_EQ(ModeOf(work), "0700");

    // From the shell: nothing of the demo's folder to list, read or write.
    const std::string paths[][2] = {
        {"list", work},
        {"list", ftp},
        {"list", ftp + "/home"},
        {"read", ftp + "/home/readme.txt"},
        {"read", ftp + "/commands.log"},
        {"read", ftp + "/server.key"},
        {"write", ftp + "/home/readme.txt"},
    };
    std::string probes;
    for (const auto& [op, path] : paths) {
        probes += op + " " + path + "\n";
    }
    const ProgramResult local = RunProgram(AsUser(secondUser_, {"/usr/bin/python3", "-c", kLocalProbe}), {}, probes);
    ASSERT_EQ(local.exit_code, 0) << local.err;
    const auto refused = Answers(local.out);
    for (const auto& [op, path] : paths) {
        const auto answer = refused.find(op + " " + path);
        ASSERT_NE(answer, refused.end()) << local.out;
        EXPECT_EQ(answer->second, "EACCES") << op << " " << path;
    }

    // Through the demo server: no set-id, sticky or group/other write bit
    // is granted, and a login without TLS is refused.
    const std::pair<std::string, std::string> commands[] = {
        {"SITE CHMOD 4755 tool", "550"}, {"SITE CHMOD 2755 tool", "550"}, {"SITE CHMOD 777 tool", "550"},
        {"SITE CHMOD 775 tool", "550"},  {"SITE CHMOD 1755 dir", "550"},  {"SITE CHMOD 777 dir", "550"},
        {"SITE CHMOD 757 /", "550"},     {"SITE CHMOD 700 tool", "200"},  {"SITE CHMOD 750 dir", "200"},
    };
    std::string sent;
    for (const auto& [command, code] : commands) {
        sent += command + "\n";
    }
    const ProgramResult session =
        RunProgram(AsUser(secondUser_, {"/usr/bin/python3", "-c", kFtpProbe, std::to_string(lease_.Port())}), {}, sent,
                   kTimeout);
    ASSERT_EQ(session.exit_code, 0) << session.out << session.err;
    const auto replies = Answers(session.out);
    ASSERT_EQ(replies.count("plain login"), 1u) << session.out;
    EXPECT_EQ(replies.at("plain login").rfind("550 SSL/TLS required", 0), 0u) << replies.at("plain login");
    for (const auto& [command, code] : commands) {
        ASSERT_EQ(replies.count(command), 1u) << session.out;
        EXPECT_EQ(replies.at(command).substr(0, 3), code) << command << ": " << replies.at(command);
    }
    const std::map<std::string, std::string> modes = {
        {"tool", "0700"}, {"dir", "0750"}, {"fresh", "0644"}, {"freshdir", "0755"}};
    for (const auto& [name, mode] : modes) {
        EXPECT_EQ(ModeOf(ftp + "/home/" + name), mode) << name;
    }
    const auto notGranted = fs::perms::set_uid | fs::perms::set_gid | fs::perms::sticky_bit | fs::perms::group_write |
                            fs::perms::others_write;
    for (const auto& entry : fs::recursive_directory_iterator(work)) {
        EXPECT_EQ(entry.symlink_status().permissions() & notGranted, fs::perms::none)
            << entry.path() << " " << ModeOf(entry.path());
    }

    // Killed outright, the script cleans nothing up: its servers end by
    // themselves, the login stand-in with the FTP server.
    ASSERT_TRUE(Accepts(lease_.Port()));
    ASSERT_TRUE(Accepts(standIn));
    const pid_t shell = ChildOf(run->Pid());
    const pid_t script = shell > 0 ? ChildOf(shell) : -1;
    ASSERT_GT(script, 0);
    ASSERT_EQ(kill(script, SIGKILL), 0);
    const auto deadline = std::chrono::steady_clock::now() + kServersEnd;
    while ((Accepts(lease_.Port()) || Accepts(standIn)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(Accepts(lease_.Port())) << "the demo FTP server";
    EXPECT_FALSE(Accepts(standIn)) << "the login stand-in";
    EXPECT_TRUE(run->Running()) << "the shell above the script stays";
}

TEST_F(DemoOfAnOrdinaryUser, OtherUsersProcessNamesRunNothingAndTheDemoWaitsForItsClient)
{
    CheckBesideProcessesNamedWithShellSyntax(secondUser_, user_, [&] {
        auto run = std::make_unique<PeerProcess>("users-demo", MakeTempDir("users-demo"));
        env_.Start(*run, AsUser(user_, {usersScript_, programs_}));
        return run;
    });
}

}  // namespace
