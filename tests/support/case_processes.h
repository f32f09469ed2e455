// Runs each selected GoogleTest case in a process of its own, forked from the
// test program once it has started. A case sees what a fresh start of the
// program would show it (nothing has run yet, no folder, no thread), while
// the start-up itself (the sanitizers' set-up of a program this size, the
// test registry) is paid once for many cases.

#pragma once

#include <chrono>
#include <functional>

namespace ks::test {

// Every case of this program that the current --gtest_filter selects, each
// run by runCase in a forked child with the filter set to that case alone.
// A child that runs longer than perCase is killed and counts as failed, as
// one that crashes does; the others run on. Returns 0 when every case passed.
int RunEachCaseInItsOwnProcess(std::chrono::seconds perCase, const std::function<int()>& runCase);

}  // namespace ks::test
