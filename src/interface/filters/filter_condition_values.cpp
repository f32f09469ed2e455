/*
 * Checks and converts the typed values of condition rows. ConditionValueError gives the message
 * for a value that cannot be used, and FillConditionValue writes a condition's value fields from
 * the same input. Both read dates through ParseFilterDate, so a date the check accepts is one the
 * fill can store.
 */
#include "interface/filters/filter_condition_values.h"

#include <wx/datetime.h>
#include <wx/intl.h>

size_t FilterOperatorCount(FilterType type)
{
    switch (type) {
    case filter_size:
    case filter_date:
        return 4;
    case filter_permissions:
        return 9;
    case filter_name:
    case filter_path:
    case filter_attributes:
        break;
    }
    return 6;
}

bool ParseFilterDate(const wxString& text, CTimestamp& date)
{
    wxDateTime day;
    wxString::const_iterator end;
    // The text must parse against the format and give a valid wxDateTime; "2010-07-18" does.
    if (!day.ParseFormat(text, wxT("%Y-%m-%d"), &end) || !day.IsValid()) {
        return false;
    }
    // Only the day is kept, and an invalid resulting timestamp is reported as false.
    date = CTimestamp(day, CTimestamp::days);
    return date.IsValid();
}

wxString ConditionValueError(FilterType type, const wxString& value, bool allowEmpty)
{
    switch (type) {
    case filter_name:
    case filter_path:
        if (value.empty() && !allowEmpty) {
            return _("At least one filter condition is incomplete");
        }
        break;
    case filter_size:
        // Size and date values are checked when non-empty, or when empty values are not allowed;
        // in that case an empty text fails to parse and gives the error.
        if (!value.empty() || !allowEmpty) {
            // The whole text, leading blanks allowed, as a number of bytes.
            long long number = 0;
            // Negative counts are rejected, so "-1" gives the size error.
            if (!value.ToLongLong(&number) || number < 0) {
                return _("Invalid size in condition");
            }
        }
        break;
    case filter_date:
        if (!value.empty() || !allowEmpty) {
            CTimestamp date;
            if (!ParseFilterDate(value, date)) {
                return _("Please enter a date of the form YYYY-MM-DD such as for example 2010-07-18.");
            }
        }
        break;
    case filter_attributes:
    case filter_permissions:
        break;
    }
    return wxString();
}

bool FillConditionValue(CFilterCondition& condition, const wxString& value, bool isSet)
{
    // A row whose type changed may still hold the old type's fields.
    condition.number = 0;
    condition.date = CTimestamp();
    switch (condition.type) {
    case filter_name:
    case filter_path:
        if (value.empty()) {
            return false;
        }
        condition.valueText = value;
        return true;
    case filter_size: {
        if (value.empty()) {
            return false;
        }
        unsigned long long number = 0;
        // The typed text is kept as it is in valueText; number holds what ToULongLong read.
        value.ToULongLong(&number);
        condition.valueText = value;
        condition.number = static_cast<int64_t>(number);
        return true;
    }
    case filter_attributes:
    case filter_permissions:
        // These rows have no text: the chosen state becomes "1" or "0" in valueText and 1 or 0 in
        // number.
        condition.valueText = isSet ? wxT("1") : wxT("0");
        condition.number = isSet ? 1 : 0;
        return true;
    case filter_date:
        if (value.empty() || !ParseFilterDate(value, condition.date)) {
            return false;
        }
        condition.valueText = value;
        return true;
    }
    return false;
}
