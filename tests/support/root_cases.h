// Cases that cannot run without root (the SSH test server, a process run as
// another user, a tmpfs of the test's own), named beside them in their test
// file with a GoogleTest filter and the reason:
//
//   KS_CASES_NEED_ROOT("SftpLogon.*", "the SSH test server logs in the system user kstest");
//
// A registration names exactly the cases that need root: a case with checks
// that an ordinary user could run too is split in two. Every part of the
// filter must do its share (ListRootCases), so that a renamed case cannot
// quietly slip out of a registration or into one.
//
// Run by an ordinary user, a test program takes those cases out of its
// selection, reports each as skipped and exits with kSkippedExitCode
// (case_processes.h) unless another case failed (test_main.cpp). CTest puts
// them in batches of their own (cmake/KsTestBatchList.cmake), which then show
// as skipped while the rest of their suite runs.

#pragma once

#include <cstddef>

namespace ks::test {

// What KS_CASES_NEED_ROOT expands to; returns true.
bool RegisterRootCases(const char* patterns, const char* reason);

// --ks_list_root_cases: prints the full name of every registered case of
// this program, one a line, and returns 0; returns 1 with a message on
// stderr when a registration has a part that selects nothing: a pattern
// that matches no case of the program, or an exclusion ("-Suite.Case") that
// leaves out none of the cases its registration selects.
int ListRootCases();

// As an ordinary user: takes the registered cases out of the current
// --gtest_filter, prints a skip line for each one it selected and returns how
// many those were. As root: 0.
size_t SkipRootCasesWithoutRoot();

}  // namespace ks::test

#define KS_ROOT_CASES_NAME_(counter) ks_root_cases_##counter
#define KS_ROOT_CASES_NAME(counter) KS_ROOT_CASES_NAME_(counter)
#define KS_CASES_NEED_ROOT(patterns, reason)                           \
    [[maybe_unused]] static const bool KS_ROOT_CASES_NAME(__COUNTER__) = \
        ::ks::test::RegisterRootCases(patterns, reason)
