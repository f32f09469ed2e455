#include "support/case_selection.h"

#include <gtest/gtest.h>

namespace ks::test {
namespace {

bool GlobMatches(const char* pattern, const char* name)
{
    for (;;) {
        switch (*pattern) {
        case '\0':
            return *name == '\0';
        case '?':
            if (*name == '\0') {
                return false;
            }
            ++pattern;
            ++name;
            break;
        case '*':
            for (const char* rest = name;; ++rest) {
                if (GlobMatches(pattern + 1, rest)) {
                    return true;
                }
                if (*rest == '\0') {
                    return false;
                }
            }
        default:
            if (*pattern != *name) {
                return false;
            }
            ++pattern;
            ++name;
        }
    }
}

bool AnyMatches(const std::string& patterns, const std::string& name)
{
    size_t start = 0;
    for (;;) {
        size_t end = patterns.find(':', start);
        std::string one = patterns.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (GlobMatches(one.c_str(), name.c_str())) {
            return true;
        }
        if (end == std::string::npos) {
            return false;
        }
        start = end + 1;
    }
}

bool IsDisabled(const std::string& name)
{
    size_t dot = name.find('.');
    return name.rfind("DISABLED_", 0) == 0 ||
           (dot != std::string::npos && name.compare(dot + 1, 9, "DISABLED_") == 0);
}

}  // namespace

std::vector<std::string> CasesSelectedBy(const std::string& filter, const std::vector<std::string>& names,
                                         bool alsoDisabled)
{
    size_t dash = filter.find('-');
    std::string positive = filter.substr(0, dash);
    std::string negative = dash == std::string::npos ? std::string() : filter.substr(dash + 1);
    if (positive.empty()) {
        positive = "*";
    }
    std::vector<std::string> selected;
    for (const std::string& name : names) {
        if (!AnyMatches(positive, name) || (!negative.empty() && AnyMatches(negative, name))) {
            continue;
        }
        if (!alsoDisabled && IsDisabled(name)) {
            continue;
        }
        selected.push_back(name);
    }
    return selected;
}

std::vector<std::string> ProgramCases()
{
    std::vector<std::string> names;
    const testing::UnitTest& tests = *testing::UnitTest::GetInstance();
    for (int s = 0; s < tests.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *tests.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            names.push_back(std::string(suite.name()) + "." + suite.GetTestInfo(t)->name());
        }
    }
    return names;
}

}  // namespace ks::test
