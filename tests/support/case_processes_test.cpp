#include "support/case_selection.h"

#include "support/peer_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ks::test::CasesSelectedBy;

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
        EXPECT_EQ(CasesSelectedBy(c.filter, kCases, c.alsoDisabled), c.selected)
            << c.filter << (c.alsoDisabled ? " (and disabled)" : "");
    }
}

ks::test::ProgramResult RunFixture(const std::string& filter)
{
    return ks::test::RunProgram({KS_FORKED_CASES_FIXTURE, "--gtest_filter=" + filter, "--ks_each_case_forked=2"});
}

TEST(ForkedCases, EachCaseHasAProcessAndFoldersOfItsOwn)
{
    const ks::test::ProgramResult r = RunFixture("Isolated.*");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("2 cases, each in a process of its own: 2 passed, 0 failed"), std::string::npos) << r.out;
}

TEST(ForkedCases, CrashesFailuresAndHangsFailOnlyTheirOwnCase)
{
    const ks::test::ProgramResult r = RunFixture("Misbehaving.*:Isolated.First");
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("[  FAILED  ] Misbehaving.Crashes: its process ended with killed by signal 6"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("[  FAILED  ] Misbehaving.Fails: its process ended with exit status 1"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("[  FAILED  ] Misbehaving.Hangs: still running after 2 s, killed"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("4 cases, each in a process of its own: 1 passed, 3 failed"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("NeverRuns"), std::string::npos) << r.out;
}

}  // namespace

// The leak check at a case's end names the code that made the block, in a
// case forked after others as in the first.
TEST(ForkedCases, ALeakFailsItsCaseAndItsReportNamesWhereTheBlockWasMade)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "this build has no LeakSanitizer: a lost block ends no case";
#endif
    const ks::test::ProgramResult r = RunFixture("Isolated.First:Leaking.*:Isolated.Second");
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("[  FAILED  ] Leaking.LosesABlock: its process ended with exit status"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("LeakSanitizer: detected memory leaks"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("LoseABlock"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("forked_cases_fixture.cpp"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("3 cases, each in a process of its own: 2 passed, 1 failed"), std::string::npos) << r.out;
}
