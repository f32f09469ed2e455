// The client as the launcher starts it: the real program with the account
// argument, in the test's private environment on a private display under a
// window manager, against the harness's proftpd (its certificate verifying
// against the test CA). What the server saw comes from its command log.

#include "interface_test_support.h"
#include "support/peer_process.h"
#include "support/private_environment.h"
#include "support/proftpd_peer.h"
#include "support/test_certificates.h"
#include "support/test_environment.h"
#include "support/window_manager.h"
#include "support/xvfb_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

using namespace ks::test;

namespace {

// A sanitizer build starting on a busy machine can take a while.
constexpr std::chrono::seconds kTimeout{90};
const std::string kProductTitle = "^\xe6\x99\xa8\xe5\xb8\x86\xe4\xba\x91\xe7\x9b\x98$";  // 晨帆云盘

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class MainWindowProgram : public testing::Test
{
protected:
    void SetUp() override
    {
        display_.Start();
        wm_.Start();
        env_.UseDisplay(display_);
        // The tree's resources, copied into the test's folder.
        const std::string data = MakeTempDir("data");
        std::filesystem::copy(SourceDir() + "/resources", data + "/resources", std::filesystem::copy_options::recursive);
        env_.SetDataDir(data);
        env_.Trust(SharedCertificates());
        if (const char* lsan = std::getenv("LSAN_OPTIONS")) {
            env_.Set("LSAN_OPTIONS", lsan);
        }
    }

    static std::string Program() { return ProgramDir() + "/TessalineConsole"; }

    static std::string Account(const std::string& host, const std::string& port, const std::string& user,
                               const std::string& password)
    {
        return " " + host + "~" + port + "~" + user + "~" + password;
    }

    std::unique_ptr<PeerProcess> Launch(const std::vector<std::string>& argv)
    {
        auto process = std::make_unique<PeerProcess>("client", MakeTempDir("client"));
        env_.Start(*process, argv);
        return process;
    }

    // A proftpd that logs every command it receives ("PASS (hidden)").
    static ProftpdPeer::Options Logging(const std::string& log, ProftpdPeer::Options options = {})
    {
        options.extra_config += "  ExtendedLog " + log + " ALL\n";
        return options;
    }
    static std::string NewCommandLog() { return MakeTempDir("ftp-commands") + "/commands.log"; }

    // Waits until the server's command log holds `part`.
    static bool ServerSaw(const std::string& log, const std::string& part)
    {
        return PollUntil([&] { return Slurp(log).find(part) != std::string::npos; }, kTimeout);
    }

    XvfbDisplay display_{1280, 1024};
    WindowManager wm_{display_};
    PrivateEnvironment env_;
};

TEST_F(MainWindowProgram, LauncherAccountConnectsAndListsInAMaximisedWindow)
{
    const std::string log = NewCommandLog();
    ProftpdPeer ftp(Logging(log));
    ftp.Start();
    WriteFile(ftp.HomeDir() + "/readme.txt", "hello\n");
    WriteFile(ftp.HomeDir() + "/\xe6\x96\x87\xe4\xbb\xb6.dat", "data\n");  // 文件.dat

    const std::string account = Account("127.0.0.1", std::to_string(ftp.Port()), ftp.User(), ftp.Password());
    auto client = Launch({Program(), account});

    // The title turns into the product's once the tab reports.
    const std::string window = display_.FindWindow(kProductTitle, kTimeout);
    ASSERT_FALSE(window.empty()) << client->Stderr();
    EXPECT_TRUE(ServerSaw(log, "\"USER " + ftp.User() + "\" 331"));
    EXPECT_TRUE(ServerSaw(log, "\"PASS (hidden)\" 230"));
    EXPECT_TRUE(ServerSaw(log, "\"MLSD\" 226")) << Slurp(log);
    // Explicit TLS, verified against the test CA without a question.
    EXPECT_NE(Slurp(log).find("\"AUTH TLS\" 234"), std::string::npos);

    const ProgramResult state =
        RunProgram({"xprop", "-id", window, "_NET_WM_STATE"}, display_.Env(), {}, std::chrono::seconds(10));
    EXPECT_NE(state.out.find("_NET_WM_STATE_MAXIMIZED_VERT"), std::string::npos) << state.out;
    EXPECT_NE(state.out.find("_NET_WM_STATE_MAXIMIZED_HORZ"), std::string::npos) << state.out;

    // Neither the command line nor the process's memory of it keeps the
    // password. The client runs below the harness's guard process.
    const std::string guard = std::to_string(client->Pid());
    std::istringstream children(Slurp("/proc/" + guard + "/task/" + guard + "/children"));
    std::string pid;
    ASSERT_TRUE(children >> pid);
    const std::string cmdline = Slurp("/proc/" + pid + "/cmdline");
    EXPECT_NE(cmdline.find("TessalineConsole"), std::string::npos);
    EXPECT_EQ(cmdline.find(ftp.Password()), std::string::npos);
    EXPECT_EQ(cmdline.find(ftp.User()), std::string::npos);

    display_.Screenshot(window, "main-window");
    EXPECT_TRUE(client->Running()) << client->Stderr();
    client->Stop();
}

TEST_F(MainWindowProgram, WithoutTheAccountTheProgramEndsBeforeAnyWindow)
{
    const ProgramResult r = env_.Run({Program()}, {}, kTimeout);
    EXPECT_EQ(r.exit_code, 255) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(MainWindowProgram, AnAccountTheParserRefusesShowsWhyAndConnectsNowhere)
{
    const std::string log = NewCommandLog();
    ProftpdPeer ftp(Logging(log));
    ftp.Start();
    for (const std::string port : {"0", "70000"}) {
        SCOPED_TRACE(port);
        auto client = Launch({Program(), Account("127.0.0.1", port, ftp.User(), ftp.Password())});
        const std::string box = display_.FindWindow("^Kestrelon$", kTimeout);
        ASSERT_FALSE(box.empty()) << client->Stderr();
        display_.Screenshot(box, "refused-port-" + port);
        display_.Xdotool({"windowactivate", "--sync", box});
        display_.Key("Return");
        // The main window follows the box, without a connection.
        const std::string window = display_.FindWindow("^Kestrelon$", kTimeout);
        EXPECT_FALSE(window.empty());
        client->Stop();
    }
    EXPECT_EQ(Slurp(log), "");
}

TEST_F(MainWindowProgram, PasswordsWithSeparatorsAndAnIpv6HostLogIn)
{
    struct Case
    {
        bool ipv6;
        std::string host;
        std::string password;
    };
    const Case cases[] = {
        {false, "127.0.0.1", "p~w:d~x"},
        {true, "::1", "plain-pw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + " " + c.password);
        ProftpdPeer::Options options;
        options.ipv6 = c.ipv6;
        options.password = c.password;
        const std::string log = NewCommandLog();
        ProftpdPeer ftp(Logging(log, options));
        ftp.Start();
        auto client = Launch({Program(), Account(c.host, std::to_string(ftp.Port()), ftp.User(), c.password)});
        EXPECT_TRUE(ServerSaw(log, "\"PASS (hidden)\" 230")) << Slurp(log) << client->Stderr();
        EXPECT_TRUE(ServerSaw(log, "\"MLSD\" 226"));
        client->Stop();
    }
}

}  // namespace

namespace {

TEST_F(MainWindowProgram, ASecondStartWithCloseEndsTheRunningClientWithoutAQuestion)
{
    ProftpdPeer ftp;
    ftp.Start();
    const std::string account = Account("127.0.0.1", std::to_string(ftp.Port()), ftp.User(), ftp.Password());
    auto client = Launch({Program(), account});
    ASSERT_FALSE(display_.FindWindow(kProductTitle, kTimeout).empty()) << client->Stderr();

    // The closing start itself ends before its main loop, as always.
    const ProgramResult closer = env_.Run({Program(), "--close"}, {}, kTimeout);
    EXPECT_EQ(closer.exit_code, 255) << closer.err;
    EXPECT_TRUE(PollUntil([&] { return !client->Running(); }, kTimeout)) << client->Stderr();
}

}  // namespace
