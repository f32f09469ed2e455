// The values typed into the filter editors' condition rows: which ones the
// check refuses with which message, and the condition fields a usable row
// gives (or that it is left out).

#include "interface/filters/filter_condition_values.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Tests compare the returned message text, so any change of wording in the check fails these cases
// as well.
const char* const incomplete = "At least one filter condition is incomplete";
const char* const badSize = "Invalid size in condition";
const char* const badDate = "Please enter a date of the form YYYY-MM-DD such as for example 2010-07-18.";

// One case of the check: allowEmpty lets an empty value pass for types that otherwise refuse it,
// and error is the exact message expected.
struct ValueCase
{
    FilterType type;
    const char* value;
    bool allowEmpty;
    const char* error;  // "" when the value passes
};

TEST(FilterConditionValues, CheckOfTypedValues)
{
    // Size bounds: "9223372036854775807" is the largest int64 and passes, while one more is
    // refused; a leading space is accepted, but a sign, a fraction or trailing letters are refused
    // even with allowEmpty. Attribute and permission rows take no typed value, so empty passes
    // there.
    const ValueCase cases[] = {
        {filter_name, "", false, incomplete},
        {filter_name, "", true, ""},
        {filter_name, "报告", false, ""},
        {filter_path, "", false, incomplete},
        {filter_path, "/pub", false, ""},
        {filter_size, "12", false, ""},
        {filter_size, " 12", false, ""},
        {filter_size, "0", false, ""},
        {filter_size, "9223372036854775807", false, ""},
        {filter_size, "9223372036854775808", false, badSize},
        {filter_size, "12ab", false, badSize},
        {filter_size, "12ab", true, badSize},
        {filter_size, "-5", false, badSize},
        {filter_size, "1.5", false, badSize},
        {filter_size, "", false, badSize},
        {filter_size, "", true, ""},
        {filter_date, "2010-07-18", false, ""},
        {filter_date, "2010-02-30", false, badDate},
        {filter_date, "18.07.2010", false, badDate},
        {filter_date, "", false, badDate},
        {filter_date, "", true, ""},
        {filter_attributes, "", false, ""},
        {filter_permissions, "", false, ""},
    };
    // Every case shares this one expectation, so the streamed type, value and flag name the
    // failing case.
    for (const ValueCase& c : cases) {
        EXPECT_EQ(ConditionValueError(c.type, wxString::FromUTF8(c.value), c.allowEmpty).utf8_string(), c.error)
            << "type " << c.type << " value \"" << c.value << "\" allowEmpty " << c.allowEmpty;
    }
}

// One case of the fill: isSet is the tick given with the value, used is whether the row yields a
// condition, and the remaining fields are what a used row must hold.
struct FillCase
{
    FilterType type;
    const char* value;
    bool isSet;
    bool used;
    const char* valueText;
    int64_t number;
    const char* date;  // the day as "%Y-%m-%d", "" for none
};

TEST(FilterConditionValues, ConditionsFromRows)
{
    // Attribute and permission rows ignore the typed text and take the tick, so isSet true gives
    // "1" with number 1 and false gives "0" with 0. Empty values and an impossible date such as
    // month 13 leave the row unused.
    const FillCase cases[] = {
        {filter_name, "", true, false, "", 0, ""},
        {filter_name, "*.bak", true, true, "*.bak", 0, ""},
        {filter_path, "/home/用户", true, true, "/home/用户", 0, ""},
        {filter_size, "", true, false, "", 0, ""},
        {filter_size, " 1024", true, true, " 1024", 1024, ""},
        {filter_size, "18446744073709551615", true, true, "18446744073709551615", -1, ""},
        {filter_attributes, "", true, true, "1", 1, ""},
        {filter_attributes, "", false, true, "0", 0, ""},
        {filter_permissions, "ignored", false, true, "0", 0, ""},
        {filter_date, "", true, false, "", 0, ""},
        {filter_date, "2010-13-01", true, false, "", 0, ""},
        {filter_date, "2010-07-18", true, true, "2010-07-18", 0, "2010-07-18"},
    };
    for (const FillCase& c : cases) {
        CFilterCondition condition;
        condition.type = c.type;
        // Left over from the row's earlier type: a used row replaces it.
        condition.number = 77;
        const bool used = FillConditionValue(condition, wxString::FromUTF8(c.value), c.isSet);
        const std::string what = std::string("type ") + std::to_string(c.type) + " value \"" + c.value + "\"";
        // ASSERT leaves the whole test at the first wrong used flag, since the fields of a wrongly
        // used row would mismatch anyway.
        ASSERT_EQ(used, c.used) << what;
        if (!used) {
            continue;
        }
        EXPECT_EQ(condition.valueText.utf8_string(), c.valueText) << what;
        EXPECT_EQ(condition.number, c.number) << what;
        // A date is expected exactly when the case gives one, using "" as the marker for none.
        EXPECT_EQ(condition.date.IsValid(), *c.date != 0) << what;
        if (*c.date) {
            EXPECT_EQ(condition.date.GetTime().Format(wxT("%Y-%m-%d")).utf8_string(), c.date) << what;
        }
    }
}

}  // namespace
