/*
 * Holds the definitions of the static store shared by every instance, and tests entries against
 * it. One condition is judged as hit, miss or skip; FilenameFilteredByFilter combines a filter's
 * outcomes by its match type; Filtered runs a list of filters, optionally masked by a set's enable
 * flags, and stops at the first filter that matches. The public tests differ only in the list and
 * mask they pass: the current set's side, or a caller's list with no mask. The file locations
 * default to the application's unless SetStoreFiles overrides them.
 */
#include "interface/filters/filter_manager.h"

#include "interface/app/kestrelon_app.h"

#include <wx/log.h>
#include <wx/regex.h>

#include <sys/stat.h>

std::vector<CFilter> CFilterManager::m_globalFilters;
std::vector<CFilterSet> CFilterManager::m_globalFilterSets;
unsigned int CFilterManager::m_globalCurrentFilterSet{};
bool CFilterManager::m_loaded{};
bool CFilterManager::m_filtersDisabled{};

namespace {

wxString g_settingsFile;
wxString g_defaultsFile;

// The Windows attribute bit that an attribute condition's operator names.
int AttributeBit(int32_t op)
{
    // Operator index 0 to 5 selects the bit; any other operator yields 0, so the bit always reads
    // as clear. Example: operator 3 selects filter_attribute_hidden.
    static const int bits[] = {filter_attribute_archive, filter_attribute_compressed, filter_attribute_encrypted,
                               filter_attribute_hidden,  filter_attribute_readonly,   filter_attribute_system};
    return (op >= 0 && op < 6) ? bits[op] : 0;
}

enum class Outcome
{
    // skip means the condition cannot be judged for this entry and counts neither way.
    hit,
    miss,
    skip
};

Outcome TestCondition(const CFilter& filter, const CFilterCondition& condition, const wxString& name,
                      const wxString& path, int64_t size, int attributes, const CTimestamp& date)
{
    switch (condition.type) {
    case filter_name:
    case filter_path: {
        const wxString& subject = condition.type == filter_name ? name : path;
        return StringMatch(subject, condition.valueText, condition.condition, filter.matchCase, condition.pRegEx)
                   ? Outcome::hit
                   : Outcome::miss;
    }
    case filter_size: {
        // A size of -1 means unknown, so the condition is left out.
        if (size == -1) {
            return Outcome::skip;
        }
        bool hit = false;
        // Operators 0 to 3 are greater, equal, not equal and less; any other operator never hits.
        // Example: number 1000, size 1500, operator 0 gives a hit.
        switch (condition.condition) {
        case 0:
            hit = size > condition.number;
            break;
        case 1:
            hit = size == condition.number;
            break;
        case 2:
            hit = size != condition.number;
            break;
        case 3:
            hit = size < condition.number;
            break;
        default:
            break;
        }
        return hit ? Outcome::hit : Outcome::miss;
    }
    case filter_attributes: {
        // 0 means no attribute data, as for every remote entry, so the condition is left out.
        if (!attributes) {
            return Outcome::skip;
        }
        const bool set = (attributes & AttributeBit(condition.condition)) != 0;
        // A nonzero number asks for the bit to be set. Example: operator 3 and number 1 with the
        // local name ".x" gives a hit, because the hidden bit is set.
        return (condition.number != 0) == set ? Outcome::hit : Outcome::miss;
    }
    case filter_permissions:
        return Outcome::skip;
    case filter_date: {
        // An entry without a valid date counts as a miss, not a skip, so under All such a filter
        // never matches it.
        if (!date.IsValid()) {
            return Outcome::miss;
        }
        const int cmp = date.Compare(condition.date);
        bool hit = false;
        // Operators 0 to 3 are before, same, different and after the condition's date.
        switch (condition.condition) {
        case 0:
            hit = cmp < 0;
            break;
        case 1:
            hit = cmp == 0;
            break;
        case 2:
            hit = cmp != 0;
            break;
        case 3:
            hit = cmp > 0;
            break;
        default:
            break;
        }
        return hit ? Outcome::hit : Outcome::miss;
    }
    }
    return Outcome::miss;
}

}  // namespace

CFilterManager::CFilterManager()
{
    LoadFilters();
    // With no sets loaded, one custom set with every filter unchecked on both sides is added, so
    // index 0 is always valid.
    if (m_globalFilterSets.empty()) {
        CFilterSet set;
        set.local.resize(m_globalFilters.size(), false);
        set.remote.resize(m_globalFilters.size(), false);
        m_globalFilterSets.push_back(set);
        m_globalCurrentFilterSet = 0;
    }
}

void CFilterManager::SetStoreFiles(const wxString& settingsFile, const wxString& defaultsFile)
{
    g_settingsFile = settingsFile;
    g_defaultsFile = defaultsFile;
}

wxString CFilterManager::SettingsFile()
{
    // An empty override falls back to the application's own path.
    return g_settingsFile.empty() ? wxGetApp().GetSettingsFile(wxT("filters")) : g_settingsFile;
}

wxString CFilterManager::DefaultsFile()
{
    return g_defaultsFile.empty() ? wxGetApp().GetResourceDir().GetPath() + wxT("defaultfilters.xml")
                                  : g_defaultsFile;
}

bool CFilterManager::CompileRegexes()
{
    for (CFilter& filter : m_globalFilters) {
        CompileRegexes(filter);
    }
    // The result of each filter is ignored; this overload returns true every time.
    return true;
}

bool CFilterManager::CompileRegexes(CFilter& filter)
{
    bool ok = true;
    for (CFilterCondition& condition : filter.filters) {
        // Every expression is dropped first, so a condition whose type or operator changed keeps
        // no stale one; operator 4 on a name or path condition is the expression case.
        condition.pRegEx.reset();
        if ((condition.type == filter_name || condition.type == filter_path) && condition.condition == 4) {
            wxLogNull noLog;  // a pattern that does not compile is no message, just no expression
            auto regex = std::make_shared<wxRegEx>();
            if (regex->Compile(condition.valueText, wxRE_EXTENDED)) {
                condition.pRegEx = std::move(regex);
            }
            else {
                ok = false;
            }
        }
    }
    return ok;
}

int CFilterManager::LocalAttributes(const wxString& name, int mode)
{
    int attributes = filter_attribute_normal;
    // Example: ".bashrc" with mode 0444 gives normal, hidden and read-only.
    if (!name.empty() && name[0] == '.') {
        attributes |= filter_attribute_hidden;
    }
    if (!(mode & S_IWUSR)) {
        attributes |= filter_attribute_readonly;
    }
    return attributes;
}

bool CFilterManager::FilenameFilteredByFilter(const CFilter& filter, const wxString& name, const wxString& path,
                                              bool dir, int64_t size, int attributes, const CTimestamp& date)
{
    // A filter that does not apply to this kind of entry never filters it.
    if (dir ? !filter.applyToDirs : !filter.applyToFiles) {
        return false;
    }
    for (const CFilterCondition& condition : filter.filters) {
        const Outcome outcome = TestCondition(filter, condition, name, path, size, attributes, date);
        // Any stops at the first hit (filtered), None at the first hit (not filtered), All at the
        // first miss (not filtered); skips change nothing.
        if (outcome == Outcome::hit) {
            if (filter.matchType == MatchType::Any) {
                return true;
            }
            if (filter.matchType == MatchType::None) {
                return false;
            }
        }
        else if (outcome == Outcome::miss && filter.matchType == MatchType::All) {
            return false;
        }
    }
    // Any with no hit filters only when there are no conditions. Example: a remote entry tested by
    // a filter whose only condition is an attribute one is skipped, so Any gives false but All
    // gives true.
    if (filter.matchType == MatchType::Any) {
        return filter.filters.empty();
    }
    return true;
}

bool CFilterManager::Filtered(const std::vector<CFilter>& filters, const std::vector<bool>* enabled,
                              const wxString& name, const wxString& path, bool dir, int64_t size, bool local,
                              int attributes, const CTimestamp& date)
{
    // A local entry's st_mode becomes attribute bits here; remote attributes pass through as
    // given.
    const int bits = local ? LocalAttributes(name, attributes) : attributes;
    for (size_t i = 0; i < filters.size(); ++i) {
        // A filter without an enable entry counts as disabled; a null mask lets every filter
        // count.
        if (enabled && (i >= enabled->size() || !(*enabled)[i])) {
            continue;
        }
        if (FilenameFilteredByFilter(filters[i], name, path, dir, size, bits, date)) {
            return true;
        }
    }
    return false;
}

bool CFilterManager::FilenameFiltered(const wxString& name, const wxString& path, bool dir, int64_t size,
                                      bool local, int attributes, const CTimestamp& date) const
{
    // Switched off, or an invalid current index: nothing is filtered.
    if (m_filtersDisabled || m_globalCurrentFilterSet >= m_globalFilterSets.size()) {
        return false;
    }
    const CFilterSet& set = m_globalFilterSets[m_globalCurrentFilterSet];
    return Filtered(m_globalFilters, local ? &set.local : &set.remote, name, path, dir, size, local, attributes,
                    date);
}

bool CFilterManager::FilenameFilteredByList(const std::vector<CFilter>& filters, const wxString& name,
                                            const wxString& path, bool dir, int64_t size, bool local,
                                            int attributes, const CTimestamp& date)
{
    // The switch-off flag and the sets are not consulted here.
    return Filtered(filters, nullptr, name, path, dir, size, local, attributes, date);
}

std::vector<CFilter> CFilterManager::GetActiveFilters(bool local) const
{
    std::vector<CFilter> active;
    if (m_filtersDisabled || m_globalCurrentFilterSet >= m_globalFilterSets.size()) {
        return active;
    }
    const CFilterSet& set = m_globalFilterSets[m_globalCurrentFilterSet];
    const std::vector<bool>& enabled = local ? set.local : set.remote;
    for (size_t i = 0; i < m_globalFilters.size() && i < enabled.size(); ++i) {
        if (enabled[i]) {
            active.push_back(m_globalFilters[i]);
        }
    }
    return active;
}

bool CFilterManager::HasActiveFilters(bool ignoreDisabled)
{
    // Loads first, since this static test may run before any instance has been constructed.
    LoadFilters();
    if (m_globalFilterSets.empty() || m_globalCurrentFilterSet >= m_globalFilterSets.size()) {
        return false;
    }
    if (m_filtersDisabled && !ignoreDisabled) {
        return false;
    }
    const CFilterSet& set = m_globalFilterSets[m_globalCurrentFilterSet];
    for (size_t i = 0; i < m_globalFilters.size(); ++i) {
        if ((i < set.local.size() && set.local[i]) || (i < set.remote.size() && set.remote[i])) {
            return true;
        }
    }
    return false;
}

bool CFilterManager::HasSameLocalAndRemoteFilters() const
{
    // An invalid current index counts as the same filters on both sides.
    if (m_globalCurrentFilterSet >= m_globalFilterSets.size()) {
        return true;
    }
    const CFilterSet& set = m_globalFilterSets[m_globalCurrentFilterSet];
    return set.local == set.remote;
}

void CFilterManager::ToggleFilters()
{
    // Turning off takes something enabled in the current set, whatever the switch's current state.
    if (m_filtersDisabled) {
        m_filtersDisabled = false;
    }
    else if (HasActiveFilters(true)) {
        m_filtersDisabled = true;
    }
}
