#include "support/root_cases.h"

#include "support/case_selection.h"
#include "support/peer_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace ks::test {
namespace {

struct Registration
{
    const char* patterns;
    const char* reason;
};

std::vector<Registration>& Registrations()
{
    static std::vector<Registration> registrations;
    return registrations;
}

// The reason of the first registration that selects the case; null when
// none does.
const char* WhyRootIsNeeded(const std::string& name)
{
    for (const Registration& r : Registrations()) {
        if (!CasesSelectedBy(r.patterns, {name}, true).empty()) {
            return r.reason;
        }
    }
    return nullptr;
}

}  // namespace

bool RegisterRootCases(const char* patterns, const char* reason)
{
    Registrations().push_back({patterns, reason});
    return true;
}

int ListRootCases()
{
    const std::vector<std::string> cases = ProgramCases();
    bool complete = true;
    for (const Registration& r : Registrations()) {
        for (const std::string& part : FilterPartsSelectingNothing(r.patterns, cases)) {
            std::fprintf(stderr, "KS_CASES_NEED_ROOT(\"%s\", ...): \"%s\" %s\n", r.patterns, part.c_str(),
                         part[0] == '-' ? "leaves out none of the cases the registration selects"
                                        : "selects no case of this program");
            complete = false;
        }
    }
    if (!complete) {
        return 1;
    }
    for (const std::string& name : cases) {
        if (WhyRootIsNeeded(name)) {
            std::printf("%s\n", name.c_str());
        }
    }
    return 0;
}

size_t SkipRootCasesWithoutRoot()
{
    if (RunningAsRoot()) {
        return 0;
    }
    std::string filter = GTEST_FLAG_GET(filter);
    const bool alsoDisabled = GTEST_FLAG_GET(also_run_disabled_tests);
    const std::vector<std::string> selected = CasesSelectedBy(filter, ProgramCases(), alsoDisabled);
    size_t skipped = 0;
    for (const std::string& name : selected) {
        const char* reason = WhyRootIsNeeded(name);
        if (!reason) {
            continue;
        }
        std::printf("[  SKIPPED ] %s: needs root: %s; run as root to run it: sudo scripts/test\n", name.c_str(),
                    reason);
        filter += (filter.find('-') == std::string::npos ? "-" : ":") + name;
        ++skipped;
    }
    std::fflush(stdout);
    GTEST_FLAG_SET(filter, filter);
    return skipped;
}

}  // namespace ks::test
