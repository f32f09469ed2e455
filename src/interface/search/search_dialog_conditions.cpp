// The settings file "search": one "Filter" element below the root, in the
// form of the filters file, holding the filter of the last search started.
// Read and written only under MUTEX_SEARCHCONDITIONS.

#include "interface/search/search_dialog.h"

#include "interface/app/ipc_mutex.h"
#include "interface/app/message_box.h"
#include "interface/app/settings_locations.h"
#include "interface/app/xml_file.h"
#include "interface/filters/filter_manager.h"

#include <tinyxml.h>

#include <wx/intl.h>

namespace {

wxString SearchFileName()
{
    return GetSettingsFileName(wxS("search"));
}

}  // namespace

void CSearchDialog::LoadConditions()
{
    CInterProcessMutex mutex(MUTEX_SEARCHCONDITIONS);
    CXmlFile file(SearchFileName());
    TiXmlElement* document = file.Load();
    if (!document) {
        wxMessageBoxEx(file.GetError(), _("Error loading xml file"), wxICON_ERROR, this);
        return;
    }
    TiXmlElement* element = document->FirstChildElement("Filter");
    if (!element) {
        return;
    }
    CFilter filter;
    if (CFilterManager::LoadFilter(element, filter)) {
        m_searchFilter = filter;
    }
    else {
        m_searchFilter = CFilter();
    }
}

void CSearchDialog::SaveConditions()
{
    CInterProcessMutex mutex(MUTEX_SEARCHCONDITIONS);
    CXmlFile file(SearchFileName());
    TiXmlElement* document = file.Load();
    if (!document) {
        wxMessageBoxEx(file.GetError(), _("Error loading xml file"), wxICON_ERROR, this);
        return;
    }
    while (TiXmlElement* old = document->FirstChildElement("Filter")) {
        document->RemoveChild(old);
    }
    TiXmlElement* element = document->LinkEndChild(new TiXmlElement("Filter"))->ToElement();
    CFilterManager::SaveFilter(element, m_searchFilter);
    file.Save(true);
}
