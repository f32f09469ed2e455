// The launcher program as the user starts it: its own process on a private X
// display, driven by xdotool, with the harness's stand-in for the service.

#include "launcher/launcher_fixture.h"
#include "support/http_peer.h"
#include "support/peer_process.h"
#include "support/test_environment.h"
#include "support/xvfb_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <sys/wait.h>

using namespace ks::test;
using namespace ks::test::launcher;

namespace {

// A sanitizer build starting on a busy machine can take a while.
constexpr std::chrono::seconds kStartTimeout{60};

// Polls `done` until it holds or the generous limit has passed.
template <class Condition>
bool Eventually(Condition done)
{
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class LauncherTest : public testing::Test
{
protected:
    void SetUp() override { display_.Start(); }

    EnvList Env() const
    {
        EnvList env = display_.Env();
        if (!std::getenv("LSAN_OPTIONS")) {
            env.emplace_back("LSAN_OPTIONS", "suppressions=" + SourceDir() + "/tests/lsan.supp:print_suppressions=0");
        }
        return env;
    }

    std::unique_ptr<PeerProcess> StartLauncher(const std::string& name)
    {
        auto process = std::make_unique<PeerProcess>(name, dir_);
        process->Start({dir_ + "/Tessaline"}, Env());
        return process;
    }

    // The exit code once the process has ended by itself; -1 if it did not.
    static int WaitForExit(PeerProcess& process)
    {
        if (!Eventually([&] { return !process.Running(); })) {
            return -1;
        }
        const int status = process.Stop();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Types the user name and password into the launcher's edits.
    void TypeLogin(const std::string& window, const std::string& user, const std::string& password)
    {
        display_.Click(window, 420, 152);
        display_.Type(user);
        display_.Click(window, 420, 220);
        display_.Type(password);
    }

    void ClickLogin(const std::string& window) { display_.Click(window, 355 + 137, 273 + 19); }

    bool WaitForLog(const std::string& text) const
    {
        return Eventually([&] {
            const auto lines = LogTexts(dir_);
            return std::find(lines.begin(), lines.end(), text) != lines.end();
        });
    }

    XvfbDisplay display_{1024, 768};
    std::string dir_;
};

TEST_F(LauncherTest, LogsFirstThenShowsTheWindowEnterLogsInEscapeCloses)
{
    HttpPeer peer;
    peer.ExpectLogin("alice", "secret", "loginSuccess_127.0.0.1_2121", "inputError_4");
    peer.Start();
    dir_ = MakeProgramDir({ServerIni(peer.Address()), true, true});
    auto launcher = StartLauncher("tessaline");
    const std::string window = display_.FindWindow("^Tessaline$", kStartTimeout);
    EXPECT_EQ(LogTexts(dir_), std::vector<std::string>{"启动客户端"});
    EXPECT_EQ(PngSize(display_.Screenshot(window, "launcher")), std::make_pair(682, 388));

    TypeLogin(window, "alice", "wrong");
    display_.Key("Return");
    EXPECT_TRUE(WaitForLog("密码错误，还有4次输入机会"));

    display_.Click(window, 100, 100);
    display_.Key("Escape");
    EXPECT_EQ(WaitForExit(*launcher), 0);
    EXPECT_EQ(peer.Requests().size(), 1u);
    EXPECT_FALSE(ClientRecord(dir_));
}

TEST_F(LauncherTest, SuccessStartsTheClientAndTheLauncherEnds)
{
    HttpPeer peer;
    peer.ExpectLogin("alice", "s3cr&t", "loginSuccess_127.0.0.1_2121", "inputError_4");
    peer.Start();
    dir_ = MakeProgramDir({ServerIni(peer.Address()), true, true});
    auto launcher = StartLauncher("tessaline");
    const std::string window = display_.FindWindow("^Tessaline$", kStartTimeout);

    TypeLogin(window, "alice", "s3cr&t");
    ClickLogin(window);
    EXPECT_EQ(WaitForExit(*launcher), 0);

    std::optional<std::vector<std::string>> record;
    ASSERT_TRUE(Eventually([&] { return bool(record = ClientRecord(dir_)); }));
    EXPECT_EQ(*record, (std::vector<std::string>{dir_, " 127.0.0.1~2121~alice~s3cr&t"}));

    const auto lines = LogTexts(dir_);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines.front(), "启动客户端");
    EXPECT_EQ(lines.back(), " 127.0.0.1~2121~alice~******");
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("s3cr"), std::string::npos) << line;
    }
}

TEST_F(LauncherTest, AMissingClientIsShownAndTheLauncherStaysForAnotherTry)
{
    HttpPeer peer;
    peer.ExpectLogin("alice", "secret", "loginSuccess_127.0.0.1_2121", "inputError_4");
    peer.Start();
    dir_ = MakeProgramDir({ServerIni(peer.Address()), false, true});
    auto launcher = StartLauncher("tessaline");
    const std::string window = display_.FindWindow("^Tessaline$", kStartTimeout);

    TypeLogin(window, "alice", "secret");
    ClickLogin(window);
    // The status line says "无法启动客户端：程序文件不存在" (the screenshot);
    // the log also names the program.
    const std::string reason =
        "无法启动客户端 " + dir_ + "/TessalineConsole：" + std::generic_category().message(ENOENT);
    ASSERT_TRUE(WaitForLog(reason));
    display_.Screenshot(window, "launcher-client-not-started");

    // The window stays and its login button takes another try. The log line
    // comes from the login's worker and the button is enabled after it, on
    // the window's thread: a click until then does nothing. The button stays
    // disabled while a try runs, so a click that was taken is not doubled.
    EXPECT_TRUE(launcher->Running());
    EXPECT_TRUE(Eventually([&] {
        if (peer.Requests().size() >= 2) {
            return true;
        }
        ClickLogin(window);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return peer.Requests().size() >= 2;
    }));
    EXPECT_EQ(peer.Requests().size(), 2u);
    EXPECT_TRUE(Eventually([&] {
        const auto lines = LogTexts(dir_);
        return std::count(lines.begin(), lines.end(), reason) == 2;
    }));
    EXPECT_TRUE(launcher->Running());
    EXPECT_FALSE(ClientRecord(dir_));

    display_.Click(window, 100, 100);
    display_.Key("Escape");
    EXPECT_EQ(WaitForExit(*launcher), 0);
}

TEST_F(LauncherTest, SecondLauncherSaysOneRunsAndEnds)
{
    dir_ = MakeProgramDir({ServerIni("127.0.0.1:1"), false, true});
    auto first = StartLauncher("first");
    const std::string window = display_.FindWindow("^Tessaline$", kStartTimeout);
    auto second = StartLauncher("second");

    // The second one's message box: the other window of that title.
    std::string box;
    ASSERT_TRUE(Eventually([&] {
        std::string found;
        try {
            found = display_.Xdotool({"search", "--onlyvisible", "--name", "^Tessaline$"});
        } catch (const std::exception&) {
            return false;
        }
        for (size_t pos = 0; pos < found.size();) {
            const size_t end = found.find('\n', pos);
            const std::string id = found.substr(pos, end - pos);
            if (!id.empty() && id != window) {
                box = id;
                return true;
            }
            pos = end == std::string::npos ? found.size() : end + 1;
        }
        return false;
    }));
    display_.Xdotool({"mousemove", "--window", box, "10", "10"});
    display_.Key("Return");
    EXPECT_EQ(WaitForExit(*second), 1);

    EXPECT_TRUE(first->Running());
    EXPECT_EQ(LogTexts(dir_), std::vector<std::string>{"启动客户端"});
}

}  // namespace
