/*
 * Tests the case selection that the forked-case runner relies on, and the runner itself.
 * CasesSelectedBy is checked against a fixed list of names, covering disabled and parameterized
 * ones. The runner is checked by starting the fixture program with the forked mode on and reading
 * its output and exit code. Those checks cover passes, a filter that matches nothing, crashes,
 * failures, hangs past the per-case limit, and skips. In a build with the address sanitizer, they
 * also cover a leak reported by name.
 */
#include "support/case_selection.h"

#include "support/peer_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using ks::test::CasesSelectedBy;

// Two names are disabled: one by its test name and one by its suite name. Three share the Opens
// test, two of them parameterized with /0 and /1.
const std::vector<std::string> kCases = {"Queue.Adds",        "Queue.Removes",       "Queue.DISABLED_Slow",
                                         "DISABLED_Old.Runs", "Param/Sites.Opens/0", "Param/Sites.Opens/1",
                                         "Sites.Opens"};

TEST(CasesSelectedBy, FollowsGoogleTestFilters)
{
    struct Case {
        const char* filter;
        bool alsoDisabled;
        std::vector<std::string> selected;
    };
    // "" selects the same as "*". Patterns after "-" exclude names, and a filter holding only
    // exclusions starts from everything. "?" matches one character, and a name without wildcards
    // must match whole, so "Queue.Add" selects nothing. "Q*s" does not select Queue.DISABLED_Slow
    // because that name does not end in s.
    const Case table[] = {
        {"*", false, {"Queue.Adds", "Queue.Removes", "Param/Sites.Opens/0", "Param/Sites.Opens/1", "Sites.Opens"}},
        {"", false, {"Queue.Adds", "Queue.Removes", "Param/Sites.Opens/0", "Param/Sites.Opens/1", "Sites.Opens"}},
        {"Queue.*", false, {"Queue.Adds", "Queue.Removes"}},
        {"Queue.*", true, {"Queue.Adds", "Queue.Removes", "Queue.DISABLED_Slow"}},
        {"Queue.Adds:Sites.Opens", false, {"Queue.Adds", "Sites.Opens"}},
        {"Sites.Opens", false, {"Sites.Opens"}},
        {"*Sites.Opens/?", false, {"Param/Sites.Opens/0", "Param/Sites.Opens/1"}},
        {"*-Queue.*:*/1", false, {"Param/Sites.Opens/0", "Sites.Opens"}},
        {"-Queue.*", false, {"Param/Sites.Opens/0", "Param/Sites.Opens/1", "Sites.Opens"}},
        {"Queue.Add", false, {}},
        {"Q*s", true, {"Queue.Adds", "Queue.Removes"}},
    };
    for (const Case& c : table) {
        // The failure message names the filter and whether disabled cases were included.
        EXPECT_EQ(CasesSelectedBy(c.filter, kCases, c.alsoDisabled), c.selected)
            << c.filter << (c.alsoDisabled ? " (and disabled)" : "");
    }
}

// Each case's limit only bounds a failure (a busy machine's sanitized case
// takes seconds to end), but for Misbehaving.Hangs, which sleeps a minute.
ks::test::ProgramResult RunFixture(const std::string& filter, int perCaseSeconds = 60)
{
    // The runner's perCase limit reaches the fixture as the seconds value of
    // --ks_each_case_forked.
    return ks::test::RunProgram(
        {KS_FORKED_CASES_FIXTURE, "--gtest_filter=" + filter, "--ks_each_case_forked=" + std::to_string(perCaseSeconds)},
        {}, {}, std::chrono::seconds(180));
}

TEST(ForkedCases, EachCaseHasAProcessAndFoldersOfItsOwn)
{
    const ks::test::ProgramResult r = RunFixture("Isolated.*");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("2 cases, each in a process of its own: 2 passed, 0 skipped, 0 failed"), std::string::npos)
        << r.out;
}

TEST(ForkedCases, AFilterThatSelectsNoCaseFails)
{
    // Neither pattern matches any case, so the runner exits 1 rather than passing with nothing
    // run.
    const ks::test::ProgramResult r = RunFixture("NoSuchSuite.*:Isolated.Missing");
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("[  FAILED  ] no case of this program matches the filter NoSuchSuite.*:Isolated.Missing"),
              std::string::npos)
        << r.out;
}

TEST(ForkedCases, CrashesFailuresAndHangsFailOnlyTheirOwnCase)
{
    // A 10 s per-case limit ends Misbehaving.Hangs long before its minute of sleep.
    const ks::test::ProgramResult r = RunFixture("Misbehaving.*:Isolated.First", 10);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    // Signal 6 is SIGABRT on Linux.
    EXPECT_NE(r.out.find("[  FAILED  ] Misbehaving.Crashes: its process ended with killed by signal 6"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("[  FAILED  ] Misbehaving.Fails: its process ended with exit status 1"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("[  FAILED  ] Misbehaving.Hangs: still running after 10 s, killed"), std::string::npos)
        << r.out;
    // Four cases ran: the three misbehaving ones failed and only Isolated.First passed.
    EXPECT_NE(r.out.find("4 cases, each in a process of its own: 1 passed, 0 skipped, 3 failed"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("NeverRuns"), std::string::npos) << r.out;
}

// CTest knows a batch only as passed, failed or skipped (exit code 77): a
// case that skips itself makes its batch skipped, never passed, unless
// another case failed; the output says which ran and why the case skipped.
TEST(ForkedCases, ACaseThatSkipsItselfKeepsItsBatchFromPassing)
{
    struct Case
    {
        const char* filter;
        bool forked;
        int exitCode;
        const char* summary;
    };
    // A skip turns the exit code into 77 unless a case failed; a failure gives 1. Without forking,
    // the fixture still exits 77 even though gtest's own summary says passed.
    const Case cases[] = {
        {"Skipping.SaysWhy", true, 77, "1 cases, each in a process of its own: 0 passed, 1 skipped, 0 failed"},
        {"Isolated.First:Skipping.SaysWhy", true, 77,
         "2 cases, each in a process of its own: 1 passed, 1 skipped, 0 failed"},
        {"Skipping.SaysWhy:Misbehaving.Fails", true, 1,
         "2 cases, each in a process of its own: 0 passed, 1 skipped, 1 failed"},
        {"Isolated.First:Skipping.SaysWhy", false, 77, "[  PASSED  ] 1 test."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + (c.forked ? ", forked" : ""));
        const ks::test::ProgramResult r =
            c.forked ? RunFixture(c.filter)
                     : ks::test::RunProgram({KS_FORKED_CASES_FIXTURE, std::string("--gtest_filter=") + c.filter});
        EXPECT_EQ(r.exit_code, c.exitCode) << r.out << r.err;
        EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
        // The case's own reason is printed whether or not it was forked.
        EXPECT_NE(r.out.find("the fixture's case that skips itself"), std::string::npos) << r.out;
        if (c.forked) {
            // Only the forked runner prints this SKIPPED line for each skipped case.
            EXPECT_NE(r.out.find("[  SKIPPED ] Skipping.SaysWhy: it skipped itself; why is in its output above"),
                      std::string::npos)
                << r.out;
        }
    }
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The leak check at a case's end names the code that made the block, in a
// case forked after others as in the first. Only a build with the
// LeakSanitizer has a leak check.
TEST(ForkedCases, ALeakFailsItsCaseAndItsReportNamesWhereTheBlockWasMade)
{
    // The leaking case sits between two others. Its leak is therefore checked in a case forked
    // after another, and the runner has read the symbols once before forking.
    const ks::test::ProgramResult r = RunFixture("Isolated.First:Leaking.*:Isolated.Second");
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("[  FAILED  ] Leaking.LosesABlock: its process ended with exit status"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("LeakSanitizer: detected memory leaks"), std::string::npos) << r.err;
    // The leak report must name the function and source file that made the block, so it needs
    // symbolized addresses.
    EXPECT_NE(r.err.find("LoseABlock"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("forked_cases_fixture.cpp"), std::string::npos) << r.err;
    // Only the leaking case fails; the cases before and after it still pass.
    EXPECT_NE(r.out.find("3 cases, each in a process of its own: 2 passed, 0 skipped, 1 failed"), std::string::npos)
        << r.out;
}
#endif
