// A test program for the harness's own tests of batches whose cases run each
// in a forked process (case_processes.h): its cases leave traces that a case
// sharing a process or a folder with another would see, crash, or hang.
// Some need root (root_cases.h) and fail when an ordinary user runs them;
// one skips itself. CTest never runs it itself.

#include "support/root_cases.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

int casesRunInThisProcess = 0;

// Both cases: nothing of the other is in the process or in the folders.
void LeaveTraces(const char* which)
{
    EXPECT_EQ(++casesRunInThisProcess, 1);
    const std::string home = std::getenv("HOME");
    for (const char* other : {"first", "second"}) {
        EXPECT_FALSE(std::filesystem::exists(home + "/" + other)) << home;
    }
    std::ofstream(home + "/" + which) << which;
    setenv("KS_FIXTURE_TRACE", which, 1);
}

void* volatile lastBlock = nullptr;

// A block nothing points to once the case is over.
__attribute__((noinline)) void LoseABlock()
{
    lastBlock = std::malloc(4000);
    std::memset(lastBlock, 1, 4000);
    lastBlock = nullptr;
}

}  // namespace

TEST(Isolated, First)
{
    EXPECT_EQ(std::getenv("KS_FIXTURE_TRACE"), nullptr);
    LeaveTraces("first");
}

TEST(Isolated, Second)
{
    EXPECT_EQ(std::getenv("KS_FIXTURE_TRACE"), nullptr);
    LeaveTraces("second");
}

TEST(Misbehaving, Crashes)
{
    std::abort();
}

TEST(Misbehaving, Fails)
{
    ADD_FAILURE() << "this case fails";
}

TEST(Misbehaving, Hangs)
{
    std::this_thread::sleep_for(std::chrono::seconds(60));
}

TEST(Leaking, LosesABlock)
{
    LoseABlock();
}

TEST(Misbehaving, DISABLED_NeverRuns)
{
    std::abort();
}

TEST(Skipping, SaysWhy)
{
    GTEST_SKIP() << "the fixture's case that skips itself";
}

KS_CASES_NEED_ROOT("NeedsRoot.*:Mixed.*Root", "the fixture's cases of root");

// A further registration, from the environment: the harness's tests give
// one with a part that selects nothing and see the listing refuse it.
[[maybe_unused]] const bool extraRootCases =
    std::getenv("KS_FIXTURE_ROOT_CASES") &&
    ks::test::RegisterRootCases(std::getenv("KS_FIXTURE_ROOT_CASES"), "a registration of the harness's tests");

TEST(NeedsRoot, First)
{
    EXPECT_EQ(geteuid(), 0u);
}

TEST(NeedsRoot, Second)
{
    EXPECT_EQ(geteuid(), 0u);
}

TEST(Mixed, AsRoot)
{
    EXPECT_EQ(geteuid(), 0u);
}

TEST(Mixed, AsAnyone)
{
}

TEST(Mixed, AlsoAsRoot)
{
    EXPECT_EQ(geteuid(), 0u);
}

TEST(Mixed, AlsoAsAnyone)
{
}
