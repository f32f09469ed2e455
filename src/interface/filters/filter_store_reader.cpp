// Reading the filter store from the "filters" file or its defaults.

#include "interface/app/error_box.h"
#include "interface/app/ipc_mutex.h"
#include "interface/app/xml_file.h"
#include "interface/app/xml_helpers.h"
#include "interface/filters/filter_manager.h"

#include "engine/local/local_file_system.h"

#include <wx/datetime.h>
#include <wx/intl.h>

#include <tinyxml.h>

#include <cstdlib>

namespace {

// The size operators stored in the file: 0 greater, 1 equals, 2 less than,
// 3 does not equal; in memory 2 and 3 are the other way round.
int32_t SizeOperatorFromFile(int32_t op)
{
    // File 2 (less than) becomes 3 and file 3 (does not equal) becomes 2; 0 and 1 stay, values
    // above 3 move up by one, such as 4 to 5, and negative values pass unchanged.
    if (op == 3) {
        return 2;
    }
    return op >= 2 ? op + 1 : op;
}

// "Current" as a whole unsigned decimal number.
bool ParseUnsigned(const wxString& text, unsigned long& value)
{
    if (text.empty()) {
        return false;
    }
    // Signs, spaces and hex digits are refused, so "-1" or " 5" leave value untouched; ToULong
    // also fails when the digits overflow unsigned long.
    for (const wxUniChar c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return text.ToULong(&value);
}

// The decimal number at the start of a size text; a minus sign wraps around.
int64_t SizeValue(const wxString& text)
{
    const std::string utf8 = text.utf8_string();
    // strtoull stops at the first non-digit and gives 0 when no digit leads, so "12abc" gives 12
    // and "abc" gives 0.
    return static_cast<int64_t>(std::strtoull(utf8.c_str(), nullptr, 10));
}

bool ReadCondition(TiXmlElement* element, bool matchCase, CFilterCondition& condition)
{
    static const FilterType types[] = {filter_name,  filter_size, filter_attributes, filter_permissions,
                                       filter_path, filter_date};
    // A missing Type reads as 0, a name condition; this table's order must match StoredTypeIndex
    // in the writer.
    const int index = GetTextElementInt(element, "Type", 0);
    if (index < 0 || index > 5) {
        return false;
    }
    condition.type = types[index];
    condition.condition = GetTextElementInt(element, "Condition", 0);
    if (condition.type == filter_size) {
        condition.condition = SizeOperatorFromFile(condition.condition);
    }
    condition.valueText = GetTextElement(element, "Value");
    condition.matchCase = matchCase;
    // A condition with no Value is dropped, even though its other fields were already filled.
    if (condition.valueText.empty()) {
        return false;
    }

    switch (condition.type) {
    case filter_size:
        condition.number = SizeValue(condition.valueText);
        break;
    case filter_attributes:
    case filter_permissions:
        // Only exactly "0" gives 0; any other text, such as "00", gives 1.
        condition.number = condition.valueText == wxT("0") ? 0 : 1;
        break;
    case filter_date: {
        wxDateTime day;
        wxString::const_iterator end;
        // A value that is not in year-month-day form, or that gives an invalid day, drops the
        // condition.
        if (!day.ParseFormat(condition.valueText, wxT("%Y-%m-%d"), &end) || !day.IsValid()) {
            return false;
        }
        condition.date = CTimestamp(day, CTimestamp::days);
        if (!condition.date.IsValid()) {
            return false;
        }
        break;
    }
    default:
        break;
    }
    return true;
}

}  // namespace

// Flags count as set only for exactly "1", and a missing or unknown MatchType means All. Returns
// false only when Conditions is absent; refused conditions are skipped, so the filter may end up
// with none.
bool CFilterManager::LoadFilter(TiXmlElement* element, CFilter& filter)
{
    filter.name = GetTextElement(element, "Name");
    filter.applyToFiles = GetTextElement(element, "ApplyToFiles") == wxT("1");
    filter.applyToDirs = GetTextElement(element, "ApplyToDirs") == wxT("1");
    const wxString matchType = GetTextElement(element, "MatchType");
    if (matchType == wxT("Any")) {
        filter.matchType = MatchType::Any;
    }
    else if (matchType == wxT("None")) {
        filter.matchType = MatchType::None;
    }
    else {
        filter.matchType = MatchType::All;
    }
    filter.matchCase = GetTextElement(element, "MatchCase") == wxT("1");

    TiXmlElement* conditions = element->FirstChildElement("Conditions");
    if (!conditions) {
        return false;
    }
    for (TiXmlElement* c = conditions->FirstChildElement("Condition"); c; c = c->NextSiblingElement("Condition")) {
        CFilterCondition condition;
        if (ReadCondition(c, filter.matchCase, condition)) {
            filter.filters.push_back(std::move(condition));
        }
    }
    return true;
}

void CFilterManager::LoadFilters()
{
    // Set before anything can fail, so a missing or broken file is not read again on later calls.
    if (m_loaded) {
        return;
    }
    m_loaded = true;

    CReentrantInterProcessMutexLocker lock(MUTEX_FILTERS);

    wxString fileName = SettingsFile();
    // A settings file whose size is not above zero falls back to the defaults file.
    if (CLocalFileSystem::GetSize(fileName) <= 0) {
        fileName = DefaultsFile();
    }

    CXmlFile file(fileName);
    TiXmlElement* document = file.Load();
    if (!document) {
        ShowErrorBox(_("Error loading xml file"),
                     file.GetError() + wxT("\n\n") + _("Any changes made to the filters will not be saved."));
        return;
    }

    TiXmlElement* filters = document->FirstChildElement("Filters");
    if (!filters) {
        return;
    }
    for (TiXmlElement* f = filters->FirstChildElement("Filter"); f; f = f->NextSiblingElement("Filter")) {
        CFilter filter;
        // Dropping a filter here shifts the indices that the set items below refer to.
        if (LoadFilter(f, filter) && !filter.name.empty() && !filter.filters.empty()) {
            m_globalFilters.push_back(std::move(filter));
        }
    }
    CompileRegexes();

    TiXmlElement* sets = document->FirstChildElement("Sets");
    if (!sets) {
        return;
    }
    for (TiXmlElement* s = sets->FirstChildElement("Set"); s; s = s->NextSiblingElement("Set")) {
        CFilterSet set;
        for (TiXmlElement* item = s->FirstChildElement("Item"); item; item = item->NextSiblingElement("Item")) {
            set.local.push_back(GetTextElement(item, "Local") == wxT("1"));
            set.remote.push_back(GetTextElement(item, "Remote") == wxT("1"));
        }
        // Only the first accepted set may be nameless; its Name is not read at all, so it always
        // loads with an empty name.
        if (!m_globalFilterSets.empty()) {
            set.name = GetTextElement(s, "Name");
            if (set.name.empty()) {
                continue;
            }
        }
        // A set needs one item per loaded filter: with 4 filters a 3-item set is dropped, and the
        // next kept set then counts as the first.
        if (set.local.size() == m_globalFilters.size()) {
            m_globalFilterSets.push_back(std::move(set));
        }
    }

    unsigned long current = 0;
    // Current must be all digits and below the set count; otherwise m_globalCurrentFilterSet keeps
    // its prior value.
    if (ParseUnsigned(GetTextAttribute(sets, "Current"), current) && current < m_globalFilterSets.size()) {
        m_globalCurrentFilterSet = static_cast<unsigned int>(current);
    }
}
