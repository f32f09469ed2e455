#pragma once

// Filename filters: a filter is a named list of conditions on an entry's
// name, size, attributes, permissions, directory path and date, combined by
// a match type. Filter sets say which filters are enabled for local and for
// remote entries. The process-wide store of both is CFilterManager.

#include "engine/timestamp.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <vector>

class wxRegEx;

// The kind of a condition, as a bit value; the file stores the bit's index.
enum FilterType : int32_t
{
    filter_name = 0x01,
    filter_size = 0x02,
    filter_attributes = 0x04,
    filter_permissions = 0x08,
    filter_path = 0x10,
    filter_date = 0x20
};

// How a filter combines its conditions.
enum class MatchType : int
{
    All = 0,
    Any = 1,
    None = 2
};

// The Windows attribute bits that attribute conditions test.
enum : int
{
    filter_attribute_readonly = 0x1,
    filter_attribute_hidden = 0x2,
    filter_attribute_system = 0x4,
    filter_attribute_archive = 0x20,
    filter_attribute_normal = 0x80,
    filter_attribute_compressed = 0x800,
    filter_attribute_encrypted = 0x4000
};

class CFilterCondition final
{
public:
    FilterType type{filter_name};
    // The operator; its meaning depends on the type.
    int32_t condition{};
    // The value as the user typed it.
    wxString valueText;
    // Size in bytes for size conditions; 1 ("is set") or 0 ("is unset") for
    // attribute and permission conditions.
    int64_t number{};
    // The day of a date condition.
    CTimestamp date;
    bool matchCase{true};
    // The compiled expression of a "matches regex" name or path condition;
    // copies of a condition share it.
    std::shared_ptr<const wxRegEx> pRegEx;
};

class CFilter final
{
public:
    bool HasConditionOfType(FilterType type) const;

    wxString name;
    bool applyToFiles{true};
    bool applyToDirs{true};
    MatchType matchType{MatchType::All};
    bool matchCase{false};
    std::vector<CFilterCondition> filters;
};

class CFilterSet final
{
public:
    // Empty for set 0, the unnamed custom set.
    wxString name;
    // One entry per stored filter: enabled for local (remote) entries.
    std::vector<bool> local;
    std::vector<bool> remote;
};

// The text test of name and path conditions. Operator 4 ("matches regex")
// uses only the compiled expression and is always case-sensitive; the other
// operators fold case unless `matchCase` is set.
bool StringMatch(const wxString& subject, const wxString& value, int32_t op, bool matchCase,
                 const std::shared_ptr<const wxRegEx>& pRegEx);
