// What a new user gets from scripts/run once the build is done: the launcher
// of a program folder, started by scripts/start-demo beside the login
// stand-in and the demo FTP server, logs in as demo / demo123 and hands the
// account to the client, which connects to the demo server and lists its
// files. When the client ends, the script stops its servers and ends too,
// and the program folder's server.ini is as it was before the demo.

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
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>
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
        // The demo server's sessions may run as nobody, who must reach the
        // folder the script makes in TMPDIR, as in the machine's /tmp.
        const std::string tmp = MakeTempDir("demo-tmp");
        chmod(tmp.c_str(), 0711);
        env_.Set("TMPDIR", tmp);
        env_.Set("KS_DEMO_FTP_PORT", std::to_string(lease_.Port()));
        if (const char* lsan = std::getenv("LSAN_OPTIONS")) {
            env_.Set("LSAN_OPTIONS", lsan);
        }
    }

    std::unique_ptr<PeerProcess> StartDemo(const std::string& name)
    {
        auto script = std::make_unique<PeerProcess>(name, MakeTempDir(name));
        env_.Start(*script, {SourceDir() + "/scripts/start-demo", programs_});
        return script;
    }

    // A demo the user leaves at the login window: Escape closes the
    // launcher, no client starts, and the script ends.
    void RunAndCloseTheLauncher(const std::string& name)
    {
        auto script = StartDemo(name);
        const std::string launcher = display_.FindWindow("^Tessaline$", kTimeout);
        ASSERT_FALSE(launcher.empty()) << script->LogTail();
        EXPECT_NE(Slurp(Ini()).find("server=127.0.0.1:"), std::string::npos) << "the stand-in's address";
        display_.Click(launcher, 100, 100);
        display_.Key("Escape");
        EXPECT_TRUE(Eventually([&] { return !script->Running(); })) << script->LogTail();
        EXPECT_EQ(script->Stop(), 0) << script->LogTail();
    }

    std::string Ini() const { return programs_ + "/server.ini"; }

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
    EXPECT_TRUE(saw("\"AUTH TLS\" 234")) << Slurp(log);  // the throw-away CA verified
    EXPECT_TRUE(saw("\"MLSD\" 226")) << Slurp(log);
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

}  // namespace
