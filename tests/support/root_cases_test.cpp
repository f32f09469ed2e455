// The cases that need root (root_cases.h), with the fixture program of the
// forked cases: listed for CTest, left out and reported as skipped when an
// ordinary user runs them, run by root, and put in batches of their own.

#include "support/peer_process.h"
#include "support/root_cases.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

KS_CASES_NEED_ROOT("RootCases.RootRunsThemAll", "runs the fixture's cases of root, which check that they run as root");

const std::string kSkipLine = ": needs root: the fixture's cases of root; run as root to run it: sudo scripts/test";

std::vector<std::string> FixtureArgs(const std::string& filter, bool forked)
{
    std::vector<std::string> argv{KS_FORKED_CASES_FIXTURE, "--gtest_filter=" + filter};
    if (forked) {
        argv.push_back("--ks_each_case_forked=60");
    }
    return argv;
}

// Runs the fixture to its end; the bound only stops a run that hangs (a
// busy machine's sanitized cases take seconds each to end).
ks::test::ProgramResult RunRootFixture(const std::vector<std::string>& argv)
{
    return ks::test::RunProgram(argv, {}, {}, std::chrono::seconds(180));
}

// Every part of a registration must do its share: a case renamed out of a
// registration, or out of its exclusions, stops the listing.
TEST(RootCases, ListedOnePerLineOrRefusedWhenAPartSelectsNothing)
{
    const std::string fixtureCases = "NeedsRoot.First\nNeedsRoot.Second\nMixed.AsRoot\nMixed.AlsoAsRoot\n";
    struct Case
    {
        // A further registration (KS_FIXTURE_ROOT_CASES); null: none.
        const char* extra;
        // The listing when it succeeds; null: it fails.
        const char* listed;
        // What the refusal says about the idle part.
        const char* refusal;
    };
    const Case cases[] = {
        {nullptr, "", nullptr},
        {"Isolated.Second", "Isolated.Second\n", nullptr},
        {"Isolated.*-Isolated.First", "Isolated.Second\n", nullptr},
        {"Isolated.First:Isolated.Renamed", nullptr, "\"Isolated.Renamed\" selects no case of this program"},
        {"Gone.*", nullptr, "\"Gone.*\" selects no case of this program"},
        {"Isolated.*-Isolated.Renamed", nullptr,
         "\"-Isolated.Renamed\" leaves out none of the cases the registration selects"},
        // Names a case of the program, but not one the registration selects.
        {"Isolated.*-Mixed.AsAnyone", nullptr,
         "\"-Mixed.AsAnyone\" leaves out none of the cases the registration selects"},
        {"-Isolated.*:Misbehaving.*:Leaking.*:Skipping.*:NeedsRoot.*:Mixed.*:Nothing.*", nullptr,
         "\"-Nothing.*\" leaves out none of the cases the registration selects"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra ? c.extra : "no further registration");
        ks::test::EnvList env;
        if (c.extra) {
            env.emplace_back("KS_FIXTURE_ROOT_CASES", c.extra);
        }
        const ks::test::ProgramResult r =
            ks::test::RunProgram({KS_FORKED_CASES_FIXTURE, "--ks_list_root_cases"}, env);
        if (c.listed) {
            EXPECT_EQ(r.exit_code, 0) << r.err;
            // In the program's order: the fixture's Isolated cases come first.
            EXPECT_EQ(r.out, c.listed + fixtureCases);
        } else {
            EXPECT_EQ(r.exit_code, 1) << r.out;
            EXPECT_NE(r.err.find(std::string("KS_CASES_NEED_ROOT(\"") + c.extra + "\", ...): " + c.refusal),
                      std::string::npos)
                << r.err;
        }
    }
}

// Root runs the fixture in a user namespace of its own, where it is the
// user nobody (and still reaches every file it could).
TEST(RootCases, AnOrdinaryUserSkipsThemAndRunsTheRest)
{
    std::vector<std::string> asUser;
    if (geteuid() == 0) {
        asUser = {"unshare", "--user", "--map-user=65534", "--map-group=65534"};
    }
    struct Case
    {
        const char* filter;
        bool forked;
        int exitCode;
        std::vector<std::string> skipped;
        // What the run says about the cases it ran.
        const char* ran;
    };
    const Case cases[] = {
        {"NeedsRoot.*", true, 77, {"NeedsRoot.First", "NeedsRoot.Second"}, nullptr},
        {"NeedsRoot.First", false, 77, {"NeedsRoot.First"}, nullptr},
        // The others run, and the skips still keep the run from passing.
        {"Mixed.*", true, 77, {"Mixed.AsRoot", "Mixed.AlsoAsRoot"},
         "2 cases, each in a process of its own: 2 passed, 0 skipped, 0 failed"},
        {"Mixed.AsAnyone:NeedsRoot.*", false, 77, {"NeedsRoot.First", "NeedsRoot.Second"}, "[  PASSED  ] 1 test."},
        // A case that fails still fails the run.
        {"Misbehaving.Fails:NeedsRoot.First", true, 1, {"NeedsRoot.First"},
         "1 cases, each in a process of its own: 0 passed, 0 skipped, 1 failed"},
        // A filter that leaves cases out already.
        {"*-Isolated.*:Misbehaving.*:Leaking.*:Skipping.*:Mixed.*", true, 77, {"NeedsRoot.First", "NeedsRoot.Second"},
         nullptr},
        {"Isolated.First", true, 0, {}, "1 cases, each in a process of its own: 1 passed, 0 skipped, 0 failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        std::vector<std::string> argv = asUser;
        for (const std::string& arg : FixtureArgs(c.filter, c.forked)) {
            argv.push_back(arg);
        }
        const ks::test::ProgramResult r = RunRootFixture(argv);
        EXPECT_EQ(r.exit_code, c.exitCode) << r.out << r.err;
        for (const std::string& name : c.skipped) {
            EXPECT_NE(r.out.find("[  SKIPPED ] " + name + kSkipLine + "\n"), std::string::npos) << r.out;
        }
        size_t skipLines = 0;
        for (size_t at = r.out.find("[  SKIPPED ]"); at != std::string::npos; at = r.out.find("[  SKIPPED ]", at + 1)) {
            ++skipLines;
        }
        EXPECT_EQ(skipLines, c.skipped.size()) << r.out;
        if (c.ran) {
            EXPECT_NE(r.out.find(c.ran), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.out.find("[ RUN      ]"), std::string::npos) << r.out;
        }
    }
}

TEST(RootCases, RootRunsThemAll)
{
    const ks::test::ProgramResult r = RunRootFixture(FixtureArgs("NeedsRoot.*:Mixed.*", true));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("6 cases, each in a process of its own: 6 passed, 0 skipped, 0 failed"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("SKIPPED"), std::string::npos) << r.out;
}

// The batches cmake/KsTestBatchList.cmake makes of the fixture's suites at
// CTest's start.
TEST(RootCases, CTestPutsThemInBatchesOfTheirOwn)
{
    struct Case
    {
        int batchSize;
        // Each batch as "<name> <filter>".
        std::vector<std::string> batches;
    };
    const Case cases[] = {
        {0,
         {"p.Isolated Isolated.First:Isolated.Second", "p.NeedsRoot NeedsRoot.First:NeedsRoot.Second",
          "p.Mixed Mixed.AsAnyone:Mixed.AlsoAsAnyone", "p.Mixed/root Mixed.AsRoot:Mixed.AlsoAsRoot"}},
        {1,
         {"p.Isolated/1 Isolated.First", "p.Isolated/2 Isolated.Second", "p.NeedsRoot/1 NeedsRoot.First",
          "p.NeedsRoot/2 NeedsRoot.Second", "p.Mixed/1 Mixed.AsAnyone", "p.Mixed/2 Mixed.AlsoAsAnyone",
          "p.Mixed/root/1 Mixed.AsRoot", "p.Mixed/root/2 Mixed.AlsoAsRoot"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.batchSize);
        const std::string dir = ks::test::MakeTempDir("batches");
        const std::string file = dir + "/batches.cmake";
        const std::string script = ks::test::SourceDir() + "/cmake/KsTestBatchList.cmake";
        const ks::test::ProgramResult r = ks::test::RunProgram(
            {KS_CMAKE_COMMAND, "-DKS_BATCH_PREFIX=p.", "-DKS_BATCH_WORKING_DIR=" + ks::test::ProcessDir(),
             "-DKS_BATCH_FILE=" + file, "-DKS_BATCH_INCLUDE_FILE=" + script, "-DKS_BATCH_TARGETS=fixture",
             "-DKS_BATCH_PROGRAMS=" KS_FORKED_CASES_FIXTURE, "-DKS_BATCH_LISTINGS=" + dir + "/fixture_cases",
             "-DKS_BATCH_LABELS=unit", "-DKS_BATCH_CASE_TIMEOUTS=10",
             "-DKS_BATCH_SIZES=" + std::to_string(c.batchSize), "-P", script},
            {}, {}, std::chrono::seconds(60));
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        std::ifstream in(file);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const std::string& batch : c.batches) {
            const std::string name = batch.substr(0, batch.find(' '));
            const std::string filter = batch.substr(batch.find(' ') + 1);
            const std::string test =
                "add_test([==[" + name + "]==] [==[" KS_FORKED_CASES_FIXTURE "]==] [==[--gtest_filter=" + filter + "]==]";
            EXPECT_NE(text.find(test), std::string::npos) << test << "\n" << text;
        }
        size_t batches = 0;
        size_t skipCodes = 0;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            batches += line.rfind("add_test(", 0) == 0;
            skipCodes += line.find(" SKIP_RETURN_CODE 77)") != std::string::npos;
        }
        // The fixture's other suites (Misbehaving, Leaking, Skipping) and their batches.
        const size_t others = c.batchSize == 0 ? 3 : 5;
        EXPECT_EQ(batches, c.batches.size() + others) << text;
        EXPECT_EQ(skipCodes, batches) << text;
    }
}

// CTest includes the listing of every folder in one scope, as here: the
// second folder's batches hold its own program's cases only, though the
// first had suites of the same names.
TEST(RootCases, EachProgramsBatchesHoldOnlyItsOwnCases)
{
    const std::string dir = ks::test::MakeTempDir("batches");
    std::ofstream(dir + "/both.cmake")
        << "set(KS_BATCH_PROGRAMS [==[" KS_FORKED_CASES_FIXTURE "]==])\n"
        << "set(KS_BATCH_WORKING_DIR [==[" << ks::test::ProcessDir() << "]==])\n"
        << "set(KS_BATCH_PREFIX p.)\nset(KS_BATCH_LABELS unit)\nset(KS_BATCH_CASE_TIMEOUTS 10)\n"
        << "set(KS_BATCH_SIZES 0)\nset(KS_BATCH_INCLUDE_FILE \"${CMAKE_CURRENT_LIST_FILE}\")\n"
        << "foreach(folder first second)\n"
        << "  set(KS_BATCH_TARGETS ${folder})\n"
        << "  set(KS_BATCH_LISTINGS \"" << dir << "/${folder}_cases\")\n"
        << "  set(KS_BATCH_FILE \"" << dir << "/${folder}.cmake\")\n"
        << "  include([==[" << ks::test::SourceDir() << "/cmake/KsTestBatchList.cmake]==])\n"
        << "endforeach()\n";
    const ks::test::ProgramResult r =
        ks::test::RunProgram({KS_CMAKE_COMMAND, "-P", dir + "/both.cmake"}, {}, {}, std::chrono::seconds(60));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const auto slurp = [](const std::string& path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string first = slurp(dir + "/first.cmake");
    EXPECT_NE(first.find("[==[--gtest_filter=Isolated.First:Isolated.Second]==]"), std::string::npos) << first;
    EXPECT_EQ(slurp(dir + "/second.cmake"), first);
}

}  // namespace
