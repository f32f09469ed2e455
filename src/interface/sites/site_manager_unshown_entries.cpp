#include "interface/sites/site_manager_unshown_entries.h"

#include "interface/app/xml_helpers.h"
#include "interface/sites/site_manager.h"

#include <tinyxml.h>

#include <cstring>

CSiteManagerUnshownEntries::CSiteManagerUnshownEntries() = default;
CSiteManagerUnshownEntries::~CSiteManagerUnshownEntries() = default;

void CSiteManagerUnshownEntries::Collect(TiXmlElement* servers, const wxTreeItemId& root,
                                         const std::vector<wxTreeItemId>& folders)
{
    size_t nextFolder = 0;
    CollectBelow(servers, root, folders, nextFolder);
}

// The same choice as the walk that fills the tree (CSiteManager::Load), so
// the named folders come in the order the walk added them.
void CSiteManagerUnshownEntries::CollectBelow(TiXmlElement* parent, const wxTreeItemId& item,
                                              const std::vector<wxTreeItemId>& folders, size_t& nextFolder)
{
    for (TiXmlElement* child = parent->FirstChildElement(); child; child = child->NextSiblingElement()) {
        bool unshown = false;
        if (!std::strcmp(child->Value(), "Folder")) {
            if (GetTextElement_Trimmed(child).empty()) {
                unshown = true;
            }
            else if (nextFolder < folders.size()) {
                const wxTreeItemId folder = folders[nextFolder++];
                CollectBelow(child, folder, folders, nextFolder);
            }
        }
        else if (!std::strcmp(child->Value(), "Server")) {
            unshown = !CSiteManager::ReadServerElement(child);
        }
        if (unshown) {
            m_entries[item.GetID()].emplace_back(child->Clone());
        }
    }
}

void CSiteManagerUnshownEntries::Move(const wxTreeItemId& from, const wxTreeItemId& to)
{
    const auto found = m_entries.find(from.GetID());
    if (found == m_entries.end()) {
        return;
    }
    std::vector<std::unique_ptr<TiXmlNode>> entries = std::move(found->second);
    m_entries.erase(found);
    std::vector<std::unique_ptr<TiXmlNode>>& target = m_entries[to.GetID()];
    for (std::unique_ptr<TiXmlNode>& entry : entries) {
        target.push_back(std::move(entry));
    }
}

void CSiteManagerUnshownEntries::Forget(const wxTreeItemId& item)
{
    m_entries.erase(item.GetID());
}

void CSiteManagerUnshownEntries::WriteInto(TiXmlElement* element, const wxTreeItemId& item) const
{
    const auto found = m_entries.find(item.GetID());
    if (found == m_entries.end()) {
        return;
    }
    for (const std::unique_ptr<TiXmlNode>& entry : found->second) {
        element->LinkEndChild(entry->Clone());
    }
}
