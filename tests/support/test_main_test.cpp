// What the common main (test_main.cpp) gives every test process: here, a
// locale of UTF-8 characters whatever the caller's.

#include "support/peer_process.h"

#include <gtest/gtest.h>

#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Run by the case below in a program of its own: prints the characters of
// the locale its environment names, and LC_ALL.
TEST(TestMain, DISABLED_PrintsItsLocale)
{
    ASSERT_NE(std::setlocale(LC_CTYPE, ""), nullptr);
    const char* all = std::getenv("LC_ALL");
    std::printf("characters %s, LC_ALL=%s\n", nl_langinfo(CODESET), all ? all : "");
    std::setlocale(LC_CTYPE, "C");
}

TEST(TestMain, ACallersLocaleWithoutUtf8CharactersGivesWayToCUtf8)
{
    struct Case
    {
        const char* what;
        ks::test::EnvList env;
        const char* printed;
    };
    const Case cases[] = {
        {"a login without a locale", {{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", ""}},
         "characters UTF-8, LC_ALL=C.UTF-8"},
        {"POSIX asked for", {{"LC_ALL", "POSIX"}}, "characters UTF-8, LC_ALL=C.UTF-8"},
        {"a locale the machine does not have", {{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "xx_XX.UTF-8"}},
         "characters UTF-8, LC_ALL=C.UTF-8"},
        {"a UTF-8 locale, kept", {{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "C.UTF-8"}},
         "characters UTF-8, LC_ALL=\n"},
    };
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ks::test::ProgramResult r = ks::test::RunProgram(
            {self, "--gtest_filter=TestMain.DISABLED_PrintsItsLocale", "--gtest_also_run_disabled_tests"}, c.env);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
    }
}

}  // namespace
