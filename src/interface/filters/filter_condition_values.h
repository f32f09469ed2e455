#pragma once

// The typed values of the filter editors' condition rows: how many operators
// a condition type offers, whether a value can be used, and the condition
// fields it gives.

#include "interface/filters/filter.h"

#include <wx/string.h>

#include <cstddef>

// Operators of a type: 6 for name, path and attribute, 4 for size and
// date, 9 for permission.
size_t FilterOperatorCount(FilterType type);

// Why a row of `type` with the typed `value` cannot be used (translated);
// empty when it can. With `allowEmpty` an empty value passes.
wxString ConditionValueError(FilterType type, const wxString& value, bool allowEmpty);

// Fills `valueText`, `number` and `date` of `condition` (its type set)
// from a row: the typed `value`, or for attribute and permission rows
// whether "is set" is chosen. False when the row gives no usable condition
// (an empty value, an unreadable date).
bool FillConditionValue(CFilterCondition& condition, const wxString& value, bool isSet);

// Reads "%Y-%m-%d" into a day; false when it does not parse to a valid day.
bool ParseFilterDate(const wxString& text, CTimestamp& date);
