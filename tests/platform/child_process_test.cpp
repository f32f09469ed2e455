#include "platform/child_process.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using ks::platform::ChildProcess;

const std::string kHelper = KS_CHILD_HELPER;

// Reads until `count` bytes arrived or the output ended.
std::string ReadBytes(ChildProcess& child, size_t count)
{
    std::string out;
    char buffer[65536];
    while (out.size() < count) {
        ssize_t n = child.Read(buffer, std::min(sizeof(buffer), count - out.size()));
        if (n <= 0) {
            break;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

std::string ReadToEnd(ChildProcess& child)
{
    return ReadBytes(child, SIZE_MAX);
}

// Returns once the child runs its echo loop, so that the end of its input is
// all it still waits for, however slowly a loaded machine started it.
void WaitUntilEchoing(ChildProcess& child)
{
    ASSERT_TRUE(child.Write("x", 1));
    EXPECT_EQ(ReadBytes(child, 1), "x");
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(ChildProcess, ArgumentsReachTheChildUnchanged)
{
    const std::vector<std::string> args = {"a b", "\"quoted\"", "", "$HOME", "; rm -rf x", "*", "back\\slash"};
    std::vector<std::string> argv = {kHelper, "args"};
    argv.insert(argv.end(), args.begin(), args.end());

    ChildProcess child;
    ASSERT_TRUE(child.Start(argv));
    std::string out = ReadToEnd(child);

    std::vector<std::string> received;
    for (size_t start = 0; start < out.size();) {
        size_t end = out.find('\0', start);
        ASSERT_NE(end, std::string::npos);
        received.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(received, args);
}

TEST(ChildProcess, AMissingOrRelativeProgramFailsAtOnce)
{
    ChildProcess child;
    errno = 0;
    EXPECT_FALSE(child.Start({ks::test::MakeTempDir("proc") + "/no-such-program"}));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(child.Running());
    EXPECT_FALSE(child.Write("x", 1));
    char c;
    EXPECT_EQ(child.Read(&c, 1), 0);

    // A bare or relative name would run whatever the working folder holds.
    ASSERT_EQ(chdir(kHelper.substr(0, kHelper.rfind('/')).c_str()), 0);
    for (const std::string& relative : {std::string("ks_child_helper"), std::string("./ks_child_helper")}) {
        errno = 0;
        EXPECT_FALSE(child.Start({relative, "args"})) << relative;
        EXPECT_EQ(errno, EINVAL);
    }
}

TEST(ChildProcess, LongWriteToASlowReaderArrivesInOrder)
{
    std::string data(4 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>(i * 131 + i / 4093);
    }
    ChildProcess child;
    ASSERT_TRUE(child.Start({kHelper, "echo"}));
    std::string echoed;
    std::thread reader([&] { echoed = ReadBytes(child, data.size()); });
    EXPECT_TRUE(child.Write(data.data(), data.size()));
    reader.join();
    EXPECT_TRUE(echoed == data) << "echoed " << echoed.size() << " of " << data.size() << " bytes";
    child.Kill();
}

TEST(ChildProcess, KillLetsAChildThatEndsOnClosedInputFinish)
{
    const std::string marker = ks::test::MakeTempDir("proc") + "/saw-eof";
    ChildProcess child;
    ASSERT_TRUE(child.Start({kHelper, "echo", marker}));
    WaitUntilEchoing(child);
    child.Kill();
    EXPECT_FALSE(child.Running());
    // SIGTERM would have ended it before it could create the marker.
    EXPECT_TRUE(FileExists(marker));
}

TEST(ChildProcess, KillEndsAChildThatIgnoresItsInputAndSigterm)
{
    ChildProcess child;
    ASSERT_TRUE(child.Start({kHelper, "ignore-input"}));
    std::string line;
    char c;
    while (child.Read(&c, 1) == 1 && c != '\n') {
        line += c;
    }
    const pid_t pid = static_cast<pid_t>(std::stol(line));
    ASSERT_EQ(kill(pid, 0), 0);

    child.Kill();
    EXPECT_FALSE(child.Running());
    // Killed and reaped: not even a zombie is left.
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcess, KillWakesABlockedReader)
{
    ChildProcess child;
    ASSERT_TRUE(child.Start({kHelper, "ignore-input"}));
    std::atomic<bool> done{false};
    std::thread reader([&] {
        ReadToEnd(child);  // blocks: the child writes its pid, then nothing
        done = true;
    });
    child.Kill();
    reader.join();
    EXPECT_TRUE(done);
}

// A read with a time limit gives up on a silent child, still delivers what
// a child writes, and reports the end of its output.
TEST(ChildProcess, ReadWithinATimeLimit)
{
    ChildProcess silent;
    ASSERT_TRUE(silent.Start({kHelper, "ignore-input"}));
    std::string line;
    char c;
    while (silent.ReadWithin(&c, 1, 60000) == 1 && c != '\n') {
        line += c;
    }
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(silent.ReadWithin(&c, 1, 20), ChildProcess::kTimedOut);
    silent.Kill();
    EXPECT_EQ(silent.ReadWithin(&c, 1, 20), 0);

    ChildProcess echo;
    ASSERT_TRUE(echo.Start({kHelper, "echo"}));
    ASSERT_TRUE(echo.Write("ab", 2));
    std::string out;
    char buffer[8];
    while (out.size() < 2) {
        const ssize_t n = echo.ReadWithin(buffer, sizeof(buffer), 60000);
        ASSERT_GT(n, 0);
        out.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(out, "ab");
    echo.Kill();
}

TEST(ChildProcess, ChildThatFloodsStandardErrorDoesNotBlock)
{
    const long flood = 4 * 1024 * 1024;  // far beyond a pipe's capacity
    const std::string count = std::to_string(flood);

    {
        SCOPED_TRACE("discarded");
        ChildProcess child;
        ASSERT_TRUE(child.Start({kHelper, "flood-stderr", count}));
        EXPECT_EQ(ReadToEnd(child), "done\n");
    }
    {
        SCOPED_TRACE("drained into a sink");
        std::atomic<long> received{0};
        ChildProcess child;
        ASSERT_TRUE(child.Start({kHelper, "flood-stderr", count},
                                [&](const char*, size_t n) { received += static_cast<long>(n); }));
        EXPECT_EQ(ReadToEnd(child), "done\n");
        child.Kill();
        EXPECT_EQ(received, flood);
    }
}

TEST(ChildProcess, WriteToAChildThatEndedFailsWithoutSigpipe)
{
    ChildProcess child;
    ASSERT_TRUE(child.Start({kHelper, "args"}));
    ReadToEnd(child);  // the child has ended once its output did
    std::string data(1 << 20, 'x');
    EXPECT_FALSE(child.Write(data.data(), data.size()));
    // Still alive: the SIGPIPE was neither delivered nor left pending.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(ChildProcess, PipesOfOneChildAreNotInheritedByTheNext)
{
    const std::string marker = ks::test::MakeTempDir("proc") + "/saw-eof";
    ChildProcess first;
    ASSERT_TRUE(first.Start({kHelper, "echo", marker}));
    ChildProcess second;
    ASSERT_TRUE(second.Start({kHelper, "ignore-input"}));
    WaitUntilEchoing(first);
    // Had the second child inherited the first one's input, the first would
    // never see the end of it and would be terminated instead.
    first.Kill();
    EXPECT_TRUE(FileExists(marker));
}

}  // namespace
