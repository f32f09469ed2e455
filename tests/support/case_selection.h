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

// The parts of a filter that select nothing among the names given: each
// pattern before the "-" that matches none of them (an empty filter counts as
// "*"), and each pattern after it, as "-pattern", that leaves out none of the
// names the patterns before it select. Empty when every part does its share.
std::vector<std::string> FilterPartsSelectingNothing(const std::string& filter,
                                                     const std::vector<std::string>& names);

// The full names ("Suite.Case", "Prefix/Suite.Case/Param") of every case of
// this program, in GoogleTest's order.
std::vector<std::string> ProgramCases();

}  // namespace ks::test
