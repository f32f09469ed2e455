// What a new user gets from scripts/run once the build is done: the launcher
// of a program folder, started by scripts/start-demo beside the login
// stand-in and the demo FTP server, logs in as demo / demo123 and hands the
// account to the client, which connects to the demo server and lists its
// files. When the client ends, the script stops its servers and ends too,
// and the program folder's server.ini is as it was before the demo, also
// after a demo that was killed outright. One demo of a folder runs at a
// time, and a demo whose FTP port is taken stops.

#include "launcher/launcher_fixture.h"
#include "support/peer_process.h"
#include "support/port_lease.h"
#include "support/private_environment.h"
#include "support/test_environment.h"
#include "support/xvfb_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ks::test;
namespace fs = std::filesystem;

namespace {

// Certificates, two sanitizer builds and a TLS login on a busy machine.
constexpr std::chrono::seconds kTimeout{120};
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

// The process whose parent is `parent` (none: -1).
pid_t ChildOf(pid_t parent)
{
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
            return static_cast<pid_t>(std::stol(name));
        }
    }
    return -1;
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

// A `mktemp` put first on one demo's PATH: the call that makes the demo's
// work folder (after the demo's own checks, before its servers start and it
// puts the folder's server.ini aside) waits until the test lets it go.
class StartUpHold
{
public:
    StartUpHold() : dir_(MakeTempDir("start-up-hold"))
    {
        const std::string gate = dir_ + "/gate";
        EXPECT_EQ(mkfifo(gate.c_str(), 0600), 0);
        std::ofstream(dir_ + "/mktemp") << "#!/bin/sh\n"
                                        << "exec 3<>'" << gate << "'\n"  // open before it says so
                                        << ": >'" << dir_ << "/held'\n"
                                        << "read -r _ <&3\n"
                                        << "exec 3<&-\n"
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
    const std::string launcher = display_.FindWindow("^Tessaline$", kTimeout);
    ASSERT_FALSE(launcher.empty()) << script->LogTail();
    display_.Click(launcher, 420, 152);
    display_.Type("demo");
    display_.Click(launcher, 420, 220);
    display_.Type("demo123");
    display_.Click(launcher, 355 + 137, 273 + 19);  // the login button

    const std::string client = display_.FindWindow(kClientTitle, kTimeout);
    ASSERT_FALSE(client.empty()) << script->LogTail();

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

}  // namespace
