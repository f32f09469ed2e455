// Runs each selected GoogleTest case in a process of its own, forked from the
// test program once it has started. A case sees what a fresh start of the
// program would show it (nothing has run yet, no folder, no thread), while
// the start-up itself (the sanitizers' set-up of a program this size, the
// test registry) is paid once for many cases.

#pragma once

#include <chrono>
#include <functional>

namespace ks::test {

// What a test program exits with when it skipped a case (GTEST_SKIP, or a
// case that needs root run by an ordinary user) and none failed, and what a
// forked case's process exits with when its case skipped itself. CTest's
// SKIP_RETURN_CODE of every batch: a batch that skipped any of its cases
// shows as skipped, never as passed; its output says which passed.
constexpr int kSkippedExitCode = 77;

// Every case of this program that the current --gtest_filter selects, each
// run by runCase in a forked child with the filter set to that case alone.
// A child that runs longer than perCase is killed and counts as failed, as
// one that crashes does; the others run on. A child that exits with
// kSkippedExitCode counts as skipped. Returns 1 when a case failed, else
// kSkippedExitCode when one was skipped, else 0.
int RunEachCaseInItsOwnProcess(std::chrono::seconds perCase, const std::function<int()>& runCase);

}  // namespace ks::test
