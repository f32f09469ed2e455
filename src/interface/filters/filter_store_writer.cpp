// Writing the filter store's format: one filter (also for the remote
// search's file) and the whole "filters" file. The filter dialog derives
// from CFilterManager and saves through these.

#include "interface/app/error_box.h"
#include "interface/app/ipc_mutex.h"
#include "interface/app/xml_file.h"
#include "interface/app/xml_helpers.h"
#include "interface/filters/filter_manager.h"

#include <wx/intl.h>

#include <tinyxml.h>

namespace {

// The inverse of the reader's type table; a type not listed gives -1, and SaveFilter leaves that
// condition out.
int StoredTypeIndex(FilterType type)
{
    switch (type) {
    case filter_name:
        return 0;
    case filter_size:
        return 1;
    case filter_attributes:
        return 2;
    case filter_permissions:
        return 3;
    case filter_path:
        return 4;
    case filter_date:
        return 5;
    }
    return -1;
}

int32_t SizeOperatorToFile(int32_t op)
{
    // Undoes SizeOperatorFromFile: memory 2 becomes file 3, memory 3 becomes file 2, and values
    // above 3 drop by one, so 5 is written as 4.
    if (op == 2) {
        return 3;
    }
    return op > 2 ? op - 1 : op;
}

// All and any unlisted value are written as "All", which is also what the reader assumes for
// unknown text.
const wxChar* MatchTypeName(MatchType type)
{
    switch (type) {
    case MatchType::Any:
        return wxT("Any");
    case MatchType::None:
        return wxT("None");
    case MatchType::All:
        break;
    }
    return wxT("All");
}

void RemoveChildren(TiXmlElement* element, const char* name)
{
    // Loops because the loaded file may hold several elements of that name; all of them go before
    // the fresh one is appended.
    while (TiXmlElement* child = element->FirstChildElement(name)) {
        element->RemoveChild(child);
    }
}

}  // namespace

// Writes the elements LoadFilter reads. matchCase is stored once per filter, not per condition,
// and each condition keeps only its Value text, from which the reader derives number and date
// again.
void CFilterManager::SaveFilter(TiXmlElement* element, const CFilter& filter)
{
    AddTextElement(element, "Name", filter.name);
    AddTextElement(element, "ApplyToFiles", filter.applyToFiles ? wxT("1") : wxT("0"));
    AddTextElement(element, "ApplyToDirs", filter.applyToDirs ? wxT("1") : wxT("0"));
    AddTextElement(element, "MatchType", MatchTypeName(filter.matchType));
    AddTextElement(element, "MatchCase", filter.matchCase ? wxT("1") : wxT("0"));

    TiXmlElement* conditions = element->LinkEndChild(new TiXmlElement("Conditions"))->ToElement();
    for (const CFilterCondition& condition : filter.filters) {
        const int index = StoredTypeIndex(condition.type);
        if (index < 0) {
            continue;
        }
        TiXmlElement* c = conditions->LinkEndChild(new TiXmlElement("Condition"))->ToElement();
        AddTextElementInt(c, "Type", index);
        AddTextElementInt(c, "Condition",
                          condition.type == filter_size ? SizeOperatorToFile(condition.condition)
                                                        : condition.condition);
        AddTextElement(c, "Value", condition.valueText);
    }
}

void CFilterManager::SaveFilters()
{
    CReentrantInterProcessMutexLocker lock(MUTEX_FILTERS);

    // Only the settings file is loaded, never the defaults, so its other top-level elements
    // survive; a load error writes nothing.
    CXmlFile file(SettingsFile());
    TiXmlElement* document = file.Load();
    if (!document) {
        ShowErrorBox(_("Error loading xml file"),
                     file.GetError() + wxT("\n\n") + _("Any changes made to the filters could not be saved."));
        return;
    }

    RemoveChildren(document, "Filters");
    TiXmlElement* filters = document->LinkEndChild(new TiXmlElement("Filters"))->ToElement();
    for (const CFilter& filter : m_globalFilters) {
        SaveFilter(filters->LinkEndChild(new TiXmlElement("Filter"))->ToElement(), filter);
    }

    RemoveChildren(document, "Sets");
    TiXmlElement* sets = document->LinkEndChild(new TiXmlElement("Sets"))->ToElement();
    // The index is written even when it is past the saved sets; the reader then ignores it.
    SetTextAttribute(sets, "Current", wxString::Format(wxT("%d"), static_cast<int>(m_globalCurrentFilterSet)));
    for (const CFilterSet& set : m_globalFilterSets) {
        TiXmlElement* s = sets->LinkEndChild(new TiXmlElement("Set"))->ToElement();
        // An unnamed set is written without a Name, which the reader accepts only for the first
        // set.
        if (!set.name.empty()) {
            AddTextElement(s, "Name", set.name);
        }
        // One Item per local entry; a missing remote entry is written as "0".
        for (size_t i = 0; i < set.local.size(); ++i) {
            TiXmlElement* item = s->LinkEndChild(new TiXmlElement("Item"))->ToElement();
            AddTextElement(item, "Local", set.local[i] ? wxT("1") : wxT("0"));
            AddTextElement(item, "Remote", i < set.remote.size() && set.remote[i] ? wxT("1") : wxT("0"));
        }
    }

    file.Save(true);
    m_filtersDisabled = false;
}
