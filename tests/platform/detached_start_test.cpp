#include "platform/detached_start.h"

#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using ks::platform::StartDetached;

std::string ReadWhenThere(const std::string& path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Whether the process still exists, as a zombie too: /proc keeps an entry
// until its parent reaped it.
bool ProcessEntryExists(const std::string& pid)
{
    return fs::exists("/proc/" + pid);
}

// The helper records how it runs and waits for the test's go; the start
// returned long before, and once the helper ends it is reaped without
// anybody of the test calling wait.
TEST(DetachedStart, ArgumentsStreamsSessionAndReaping)
{
    const std::string dir = ks::test::MakeTempDir("detached");
    const std::string work = ks::test::MakeTempDir("work");
    const std::string tricky = "two words; $(touch x) & 'q' \"d\"";
    ASSERT_TRUE(StartDetached({KS_DETACHED_HELPER, dir, tricky, ""}, work));

    const std::string record = ReadWhenThere(dir + "/record");
    std::istringstream lines(record);
    std::string first;
    std::getline(lines, first);
    ASSERT_EQ(first.rfind("pid ", 0), 0u) << record;
    const std::string pid = first.substr(4);
    EXPECT_EQ(record, "pid " + pid + "\n" +
                          "session leader yes\n"
                          "fd0 /dev/null\n"
                          "fd1 /dev/null\n"
                          "fd2 /dev/null\n"
                          "cwd " + fs::canonical(work).string() + "\n" +
                          "arg " + tricky + "\n" + "arg \n");
    EXPECT_TRUE(ProcessEntryExists(pid)) << "still waiting for the release";
    EXPECT_FALSE(fs::exists(work + "/x"));

    std::ofstream(dir + "/release").close();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ProcessEntryExists(pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(ProcessEntryExists(pid)) << "not reaped";
}

// A bare name is looked up in PATH's absolute directories only: never in
// the working directory, and a file without an execute bit is passed over.
TEST(DetachedStart, BareNameFromPathOnly)
{
    const std::string bin = ks::test::MakeTempDir("bin");
    const std::string plain = ks::test::MakeTempDir("plain");
    fs::copy_file(KS_DETACHED_HELPER, bin + "/ks-helper");
    std::ofstream(plain + "/ks-helper") << "#!/bin/sh\n";
    chmod((plain + "/ks-helper").c_str(), 0644);
    const std::string cwd = fs::current_path();
    fs::current_path(bin);
    setenv("PATH", (std::string(".:") + plain + ":/usr/bin:/bin").c_str(), 1);
    EXPECT_EQ(ks::platform::FindExecutableInPath("ks-helper"), "");
    EXPECT_FALSE(StartDetached({"ks-helper", bin}));

    setenv("PATH", (plain + ":" + bin + ":/usr/bin:/bin").c_str(), 1);
    EXPECT_EQ(ks::platform::FindExecutableInPath("ks-helper"), bin + "/ks-helper");
    fs::current_path(cwd);
    const std::string dir = ks::test::MakeTempDir("detached");
    std::ofstream(dir + "/release").close();
    ASSERT_TRUE(StartDetached({"ks-helper", dir}));
    EXPECT_NE(ReadWhenThere(dir + "/record").find("session leader yes\n"), std::string::npos);
}

TEST(DetachedStart, MissingProgramIsReported)
{
    const std::string dir = ks::test::MakeTempDir("none");
    EXPECT_FALSE(StartDetached({dir + "/missing"}));
    EXPECT_FALSE(StartDetached({"ks-no-such-program"}));
    EXPECT_FALSE(StartDetached({}));
    EXPECT_FALSE(StartDetached({KS_DETACHED_HELPER, dir}, dir + "/no-such-dir"));
}

}  // namespace
