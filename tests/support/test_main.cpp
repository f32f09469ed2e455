// The main of every test program: gives the process its own HOME, XDG folders
// and TMPDIR before any test runs, and removes them again when all passed.
// Its locale has UTF-8 characters. Run by an ordinary user, it leaves out
// the cases that need root (root_cases.h) and reports them as skipped. A run
// that skipped any case and failed none exits with kSkippedExitCode
// (case_processes.h), which CTest shows as skipped, never as passed.

#include "support/case_processes.h"
#include "support/case_selection.h"
#include "support/confined_files.h"
#include "support/root_cases.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The windows the tests look for have Chinese titles, which xdotool matches
// only in a locale of UTF-8 characters, and the programs take file names as
// UTF-8. Where the caller's locale has other characters (a login on a
// machine without a default locale has POSIX), the test and the programs it
// starts run in C.UTF-8, as they do in CI.
void UseUtf8Characters()
{
    const bool utf8 = std::setlocale(LC_CTYPE, "") && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");
    if (!utf8) {
        setenv("LC_ALL", "C.UTF-8", 1);
    }
}

void PointEnvironmentInto(const std::string& root)
{
    const std::pair<const char*, const char*> dirs[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_STATE_HOME", "home/.local/state"},
        {"XDG_RUNTIME_DIR", "run"},
        {"TMPDIR", "tmp"},
    };
    for (const auto& [var, sub] : dirs) {
        std::string path = root + "/" + sub;
        std::filesystem::create_directories(path);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        setenv(var, path.c_str(), 1);
    }
    // The machine's system bus is out of reach: code that would ask logind
    // (power management) finds nobody listening.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + root + "/run/no-system-bus").c_str(), 1);
    // Quiet GTK and keep it away from the session's accessibility bus and settings.
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("GIO_USE_VFS", "local", 1);
    UseUtf8Characters();
    // Tests talk to 127.0.0.1 only: no proxy of the developer's may step in.
    for (const char* var : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
                            "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "NO_PROXY"}) {
        unsetenv(var);
    }
}

struct OwnOptions
{
    // "--ks_each_case_forked=<seconds>": every selected case in a process of
    // its own (case_processes.h), each stopped after that many seconds.
    // CTest runs the cases in batches this way.
    int forkedCaseSeconds{0};
    // "--ks_list_root_cases": the cases that need root (root_cases.h), one
    // a line, for CTest to put in batches of their own.
    bool listRootCases{false};
};

// Takes this program's own options out of the command line, before
// GoogleTest reads it.
OwnOptions TakeOwnOptions(int& argc, char** argv)
{
    static const char forked[] = "--ks_each_case_forked=";
    OwnOptions options;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], forked, sizeof forked - 1) == 0) {
            options.forkedCaseSeconds = std::atoi(argv[i] + sizeof forked - 1);
        } else if (std::strcmp(argv[i], "--ks_list_root_cases") == 0) {
            options.listRootCases = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return options;
}

int RunSelectedCases()
{
    const std::string root = ks::test::ProcessDir();
    PointEnvironmentInto(root);

    int result = RUN_ALL_TESTS();
    if (result == 0 && !std::getenv("KS_KEEP_TEST_DIRS")) {
        // Servers that dropped to their account wrote in folders of theirs here.
        ks::test::RemoveTree(root);
    } else {
        std::fprintf(stderr, "test files kept in %s\n", root.c_str());
    }
    if (result == 0 && testing::UnitTest::GetInstance()->skipped_test_count() > 0) {
        return ks::test::kSkippedExitCode;
    }
    return result;
}

// Whether the current --gtest_filter still selects a case.
bool AnyCaseSelected()
{
    return !ks::test::CasesSelectedBy(GTEST_FLAG_GET(filter), ks::test::ProgramCases(),
                                      GTEST_FLAG_GET(also_run_disabled_tests))
                .empty();
}

}  // namespace

int main(int argc, char** argv)
{
    const OwnOptions options = TakeOwnOptions(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    if (options.listRootCases) {
        return ks::test::ListRootCases();
    }
    const size_t rootCasesSkipped = GTEST_FLAG_GET(list_tests) ? 0 : ks::test::SkipRootCasesWithoutRoot();
    if (rootCasesSkipped > 0 && !AnyCaseSelected()) {
        return ks::test::kSkippedExitCode;
    }
    const int result = options.forkedCaseSeconds > 0
                           ? ks::test::RunEachCaseInItsOwnProcess(std::chrono::seconds(options.forkedCaseSeconds),
                                                                  RunSelectedCases)
                           : RunSelectedCases();
    return result == 0 && rootCasesSkipped > 0 ? ks::test::kSkippedExitCode : result;
}
