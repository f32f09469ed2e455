// The client program as a user starts it, in the test's private environment
// on a private X display: what it prints, the boxes it shows (found by their
// captions, answered with the keyboard, kept as screenshots) and that it
// ends by itself.

#include "interface/app/buildinfo.h"
#include "interface_test_support.h"
#include "platform/xdg_dirs.h"
#include "support/peer_process.h"
#include "support/private_environment.h"
#include "support/test_environment.h"
#include "support/xvfb_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

using namespace ks::test;

namespace {

// A sanitizer build starting on a busy machine can take a while.
constexpr std::chrono::seconds kTimeout{60};

class ConsoleProgram : public testing::Test
{
protected:
    void SetUp() override
    {
        display_.Start();
        env_.UseDisplay(display_);
        if (const char* lsan = std::getenv("LSAN_OPTIONS")) {
            env_.Set("LSAN_OPTIONS", lsan);
        }
        else {
            env_.Set("LSAN_OPTIONS", "suppressions=" + SourceDir() + "/tests/lsan.supp:print_suppressions=0");
        }
    }

    static std::string BuiltProgram() { return ProgramDir() + "/TessalineConsole"; }

    // A copy of the program in <prefix>/bin, as an installation has it,
    // with nothing else beside it.
    std::string InstalledCopy(const std::string& prefix) const
    {
        ks::platform::MakeDirs(prefix + "/bin", 0755);
        const std::string copy = prefix + "/bin/TessalineConsole";
        std::filesystem::copy_file(BuiltProgram(), copy);
        std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
        return copy;
    }

    std::unique_ptr<PeerProcess> Launch(const std::vector<std::string>& argv)
    {
        auto process = std::make_unique<PeerProcess>("client-" + std::to_string(++launches_), MakeTempDir("client"));
        env_.Start(*process, argv);
        return process;
    }

    // Waits for a box with the caption (a regular expression) other than
    // `not_this` (a box just answered may still be on screen for a moment).
    std::string WaitForBox(const std::string& caption, const std::string& not_this = {})
    {
        const auto deadline = std::chrono::steady_clock::now() + kTimeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string id = display_.FindWindow(caption, kTimeout);
            if (id != not_this) {
                return id;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "no new box \"" << caption << "\"";
        return {};
    }

    // Presses the box's default button (OK) with the keyboard.
    void Answer(const std::string& box)
    {
        display_.Xdotool({"mousemove", "--window", box, "10", "10"});
        display_.Key("Return");
    }

    // The exit code once the program has ended by itself; -1 if it did not.
    static int WaitForExit(PeerProcess& process)
    {
        const auto deadline = std::chrono::steady_clock::now() + kTimeout;
        while (process.Running()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const int status = process.Stop();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    XvfbDisplay display_{1024, 768};
    PrivateEnvironment env_;
    int launches_{0};
};

// A start-up that ends before the main loop ends the program with the
// framework's failure code.
constexpr int kEndedBeforeMainLoop = 255;

TEST_F(ConsoleProgram, VersionLine)
{
    const std::string expected = "Kestrelon " + CBuildInfo::GetVersion().utf8_string() + ", compiled on " +
                                 CBuildInfo::GetBuildDateString().utf8_string() + "\n";
    for (const char* option : {"--version", "-v"}) {
        SCOPED_TRACE(option);
        const ProgramResult r = env_.Run({BuiltProgram(), option}, {}, kTimeout);
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.exit_code, kEndedBeforeMainLoop) << r.err;
    }
    EXPECT_EQ(CBuildInfo::GetBuildType(), wxString());
}

TEST_F(ConsoleProgram, CloseBeatsVersionAndReachesARunningClient)
{
    // A running client's end of the close channel, in the test's own
    // runtime directory.
    PeerProcess running("running-client", MakeTempDir("running"));
    env_.Start(running, {KS_CLOSE_FIXTURE});
    running.WaitForReadyLine(kTimeout);

    const ProgramResult r = env_.Run({BuiltProgram(), "--close", "--version"}, {}, kTimeout);
    EXPECT_EQ(r.out, "");  // no version line
    EXPECT_EQ(r.exit_code, kEndedBeforeMainLoop) << r.err;

    EXPECT_EQ(WaitForExit(running), 0) << running.Stderr();
    EXPECT_EQ(running.Stdout(), "READY 1\nclose requested\n");

    // With nobody listening any more, --close ends quietly.
    const ProgramResult again = env_.Run({BuiltProgram(), "--close"}, {}, kTimeout);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.exit_code, kEndedBeforeMainLoop) << again.err;
}

TEST_F(ConsoleProgram, ForbiddenCombinationShowsItsMessageThenTheUsage)
{
    auto client = Launch({BuiltProgram(), "-s", "ftp://example.invalid"});
    const std::string error = WaitForBox("^Syntax error in command line$");
    display_.Screenshot(error, "syntax-error");
    Answer(error);
    const std::string usage = WaitForBox("^Kestrelon$");
    display_.Screenshot(usage, "usage");
    Answer(usage);
    EXPECT_EQ(WaitForExit(*client), kEndedBeforeMainLoop) << client->Stderr();
}

TEST_F(ConsoleProgram, UnknownOptionShowsTheParsersErrorThenTheUsage)
{
    auto client = Launch({BuiltProgram(), "--no-such-option"});
    const std::string error = WaitForBox("^Kestrelon$");
    display_.Screenshot(error, "parser-error");
    Answer(error);
    const std::string usage = WaitForBox("^Kestrelon$", error);
    display_.Screenshot(usage, "usage");
    Answer(usage);
    EXPECT_EQ(WaitForExit(*client), kEndedBeforeMainLoop) << client->Stderr();
}

TEST_F(ConsoleProgram, HelpShowsOnlyTheUsage)
{
    auto client = Launch({BuiltProgram(), "-h"});
    const std::string usage = WaitForBox("^Kestrelon$");
    Answer(usage);
    EXPECT_EQ(WaitForExit(*client), kEndedBeforeMainLoop) << client->Stderr();
}

TEST_F(ConsoleProgram, MissingResourcesEndTheProgram)
{
    // An installed copy with no data directory anywhere it looks.
    const std::string program = InstalledCopy(MakeTempDir("prefix"));
    auto client = Launch({program});
    const std::string box = WaitForBox("^Kestrelon Error$");
    display_.Screenshot(box, "missing-resources");
    Answer(box);
    EXPECT_EQ(WaitForExit(*client), kEndedBeforeMainLoop) << client->Stderr();
}

TEST_F(ConsoleProgram, InstalledCopyFindsItsDataAndMissesTheSftpProgram)
{
    // <prefix>/share/kestrelon beside <prefix>/bin; no zovozo beside the
    // program, in PATH, or in the working directory.
    const std::string prefix = MakeTempDir("prefix");
    const std::string program = InstalledCopy(prefix);
    ks::platform::MakeDirs(prefix + "/share/kestrelon/resources", 0755);
    WriteFile(prefix + "/share/kestrelon/resources/theme.xml", "<Kestrelon3><Theme/></Kestrelon3>\n");
    env_.Set("PATH", MakeTempDir("empty-path"));

    auto client = Launch({program});
    const std::string box = WaitForBox("^File not found$");
    display_.Screenshot(box, "file-not-found");
    Answer(box);
    EXPECT_EQ(WaitForExit(*client), kEndedBeforeMainLoop) << client->Stderr();
}

TEST_F(ConsoleProgram, BuildTreeProgramFindsItsResourcesAndSftpProgramBesideIt)
{
    // The empty data directory of the private environment holds nothing:
    // the resources come from the source tree, zovozo from bin/. The
    // profile box comes after the SFTP check and the main window's
    // construction (its connect fails later, without a box), so no other
    // box came first.
    env_.Set("PATH", MakeTempDir("empty-path"));
    auto client = Launch({BuiltProgram(), "--debug-startup", " 127.0.0.1~1~user~password"});
    const std::string box = WaitForBox("^Message$");
    display_.Screenshot(box, "startup-profile");
    Answer(box);
    // The main loop runs: the program stays until it is ended.
    EXPECT_FALSE(display_.FindWindow("^\xe6\x99\xa8\xe5\xb8\x86\xe4\xba\x91\xe7\x9b\x98$", kTimeout).empty());  // 晨帆云盘
    EXPECT_TRUE(client->Running()) << client->Stderr();
    client->Stop();
}

}  // namespace
