// Which GoogleTest cases of this program a filter selects, as GoogleTest
// itself chooses them: for the cases forked one by one (case_processes.h)
// and the cases that need root (root_cases.h).

#pragma once

#include <string>
#include <vector>

namespace ks::test {

// The cases a GoogleTest filter ("A.*:B.c-A.slow") selects among the names
// given, in their order; cases or suites named "DISABLED_..." only when
// alsoDisabled.
std::vector<std::string> CasesSelectedBy(const std::string& filter, const std::vector<std::string>& names,
                                         bool alsoDisabled);

// The full names ("Suite.Case", "Prefix/Suite.Case/Param") of every case of
// this program, in GoogleTest's order.
std::vector<std::string> ProgramCases();

}  // namespace ks::test
