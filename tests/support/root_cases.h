// Cases that cannot run without root (the SSH test server, a process run as
// another user, a tmpfs of the test's own), named beside them in their test
// file with a GoogleTest filter and the reason:
//
//   KS_CASES_NEED_ROOT("SftpLogon.*", "the SSH test server logs in the system user kstest");
//
// Run by an ordinary user, a test program takes those cases out of its
// selection and reports each as skipped, and exits with kSkippedExitCode
// when nothing else was selected (test_main.cpp). CTest puts them in batches
// of their own (cmake/KsTestBatchList.cmake), which then show as skipped.

#pragma once

namespace ks::test {

// What a test program exits with when every case selected needs root and it
// does not run as root: CTest's SKIP_RETURN_CODE of every batch.
constexpr int kSkippedExitCode = 77;

// What KS_CASES_NEED_ROOT expands to; returns true.
bool RegisterRootCases(const char* patterns, const char* reason);

// --ks_list_root_cases: prints the full name of every registered case of
// this program, one a line, and returns 0; returns 1 with a message on
// stderr when a registration selects no case (a case renamed without it).
int ListRootCases();

// As an ordinary user: takes the registered cases out of the current
// --gtest_filter and prints a skip line for each one it selected. False when
// they were all it selected, so nothing is left to run. As root: true.
bool SkipRootCasesWithoutRoot();

}  // namespace ks::test

#define KS_ROOT_CASES_NAME_(counter) ks_root_cases_##counter
#define KS_ROOT_CASES_NAME(counter) KS_ROOT_CASES_NAME_(counter)
#define KS_CASES_NEED_ROOT(patterns, reason)                           \
    [[maybe_unused]] static const bool KS_ROOT_CASES_NAME(__COUNTER__) = \
        ::ks::test::RegisterRootCases(patterns, reason)
