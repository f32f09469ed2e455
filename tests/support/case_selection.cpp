/*
 * Turns a GoogleTest filter into the same selection GoogleTest makes over a list of names.
 * SplitFilter cuts the filter at its first "-", Patterns splits each side at ":", and GlobMatches
 * checks one pattern, where "*" and "?" are wildcards, against one name. CasesSelectedBy keeps
 * each name that some positive pattern matches and no negative pattern matches, and leaves out
 * DISABLED_ cases unless asked for them. FilterPartsSelectingNothing runs the same patterns and
 * reports each one that has no effect. ProgramCases lists the names from GoogleTest's registry so
 * they can be passed to both functions.
 */
#include "support/case_selection.h"

#include <gtest/gtest.h>

#include <utility>

namespace ks::test {
namespace {

// "?" uses up one character, and any other character must be the same in both strings. "*" tries
// the rest of the pattern at each position of the name, from here to the end. For "A.*" against
// "A.b", the "*" first tries "b", which fails, and then tries "", which matches. Each "*" adds a
// level of recursion.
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
                // This check comes after the recursive call, so the empty rest of the name is
                // tried once before giving up.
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

// The ":"-separated patterns of one part of a filter.
std::vector<std::string> Patterns(const std::string& patterns)
{
    // An empty string gives one empty pattern, and "a::b" gives "a", "", "b". An empty pattern
    // matches only an empty name.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = patterns.find(':', start);
        parts.push_back(patterns.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

bool AnyMatches(const std::string& patterns, const std::string& name)
{
    for (const std::string& one : Patterns(patterns)) {
        if (GlobMatches(one.c_str(), name.c_str())) {
            return true;
        }
    }
    return false;
}

// The filter's patterns before its "-" ("*" when there are none) and after it.
std::pair<std::string, std::string> SplitFilter(const std::string& filter)
{
    // Only the first "-" splits the filter. "A.*:B.c-A.slow" gives positive "A.*:B.c" and negative
    // "A.slow". "-A.slow" gives positive "*".
    const size_t dash = filter.find('-');
    std::string positive = filter.substr(0, dash);
    std::string negative = dash == std::string::npos ? std::string() : filter.substr(dash + 1);
    if (positive.empty()) {
        positive = "*";
    }
    return {positive, negative};
}

bool IsDisabled(const std::string& name)
{
    // A name counts as disabled when its suite part (the start of the name) or its case part (the
    // text after the first ".") begins with "DISABLED_".
    size_t dot = name.find('.');
    return name.rfind("DISABLED_", 0) == 0 ||
           (dot != std::string::npos && name.compare(dot + 1, 9, "DISABLED_") == 0);
}

}  // namespace

std::vector<std::string> CasesSelectedBy(const std::string& filter, const std::vector<std::string>& names,
                                         bool alsoDisabled)
{
    const auto [positive, negative] = SplitFilter(filter);
    std::vector<std::string> selected;
    for (const std::string& name : names) {
        // The empty check is needed because an empty negative side would still give one "" pattern
        // through Patterns.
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

std::vector<std::string> FilterPartsSelectingNothing(const std::string& filter,
                                                     const std::vector<std::string>& names)
{
    const auto [positive, negative] = SplitFilter(filter);
    // A name matched by several positive patterns is added once for each. This does no harm,
    // because the negative patterns only ask whether some name matches.
    std::vector<std::string> selected;
    std::vector<std::string> idle;
    for (const std::string& pattern : Patterns(positive)) {
        bool matched = false;
        for (const std::string& name : names) {
            if (GlobMatches(pattern.c_str(), name.c_str())) {
                matched = true;
                selected.push_back(name);
            }
        }
        if (!matched) {
            idle.push_back(pattern);
        }
    }
    if (negative.empty()) {
        return idle;
    }
    for (const std::string& pattern : Patterns(negative)) {
        bool matched = false;
        for (const std::string& name : selected) {
            matched = matched || GlobMatches(pattern.c_str(), name.c_str());
        }
        if (!matched) {
            // The "-" prefix tells the caller that this pattern came after the dash.
            idle.push_back("-" + pattern);
        }
    }
    return idle;
}

std::vector<std::string> ProgramCases()
{
    std::vector<std::string> names;
    const testing::UnitTest& tests = *testing::UnitTest::GetInstance();
    for (int s = 0; s < tests.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *tests.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            // Names are joined as suite name, ".", case name, in registry order.
            names.push_back(std::string(suite.name()) + "." + suite.GetTestInfo(t)->name());
        }
    }
    return names;
}

}  // namespace ks::test
