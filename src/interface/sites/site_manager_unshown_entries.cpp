#include "interface/sites/site_manager_unshown_entries.h"

#include "interface/app/xml_helpers.h"
#include "interface/sites/site_manager.h"

#include <tinyxml.h>

#include <cstring>

CSiteManagerUnshownEntries::CSiteManagerUnshownEntries() = default;
CSiteManagerUnshownEntries::~CSiteManagerUnshownEntries() = default;

void CSiteManagerUnshownEntries::Collect(TiXmlElement* servers)
{
    std::vector<wxString> folders;
    CollectBelow(servers, folders);
}

// The same choice as the walk that fills the tree (CSiteManager::Load).
void CSiteManagerUnshownEntries::CollectBelow(TiXmlElement* parent, std::vector<wxString>& folders)
{
    for (TiXmlElement* child = parent->FirstChildElement(); child; child = child->NextSiblingElement()) {
        bool unshown = false;
        if (!std::strcmp(child->Value(), "Folder")) {
            const wxString name = GetTextElement_Trimmed(child);
            if (name.empty()) {
                unshown = true;
            }
            else {
                folders.push_back(name);
                CollectBelow(child, folders);
                folders.pop_back();
            }
        }
        else if (!std::strcmp(child->Value(), "Server")) {
            unshown = !CSiteManager::ReadServerElement(child);
        }
        if (unshown) {
            m_entries.push_back({folders, std::unique_ptr<TiXmlNode>(child->Clone())});
        }
    }
}

void CSiteManagerUnshownEntries::Restore(TiXmlElement* servers)
{
    for (Entry& entry : m_entries) {
        TiXmlElement* target = servers;
        for (const wxString& name : entry.folders) {
            TiXmlElement* folder = target->FirstChildElement("Folder");
            while (folder && GetTextElement_Trimmed(folder) != name) {
                folder = folder->NextSiblingElement("Folder");
            }
            if (!folder) {
                break;
            }
            target = folder;
        }
        target->LinkEndChild(entry.element.release());
    }
    m_entries.clear();
}
