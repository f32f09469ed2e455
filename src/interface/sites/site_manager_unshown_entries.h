#pragma once

// The entries of a "Servers" element that the Site Manager cannot show: a
// site whose record it cannot read (a protocol or server type of a newer
// version, an empty host, no name) and a folder without a name, each with
// everything below it. The dialog writes "Servers" anew from its tree, so it
// keeps copies of them from loading on, each with the tree's folder it was
// in, and writes them back into that folder: a renamed or moved folder takes
// them along, and they go when their folder is deleted.

#include <wx/treebase.h>

#include <map>
#include <memory>
#include <vector>

class TiXmlElement;
class TiXmlNode;

class CSiteManagerUnshownEntries final
{
public:
    CSiteManagerUnshownEntries();
    ~CSiteManagerUnshownEntries();

    // Keeps copies of the entries below `servers`. `root` is the tree item
    // that stands for `servers`, `folders` the folder items the walk of
    // CSiteManager::Load added for it, in the order it added them.
    void Collect(TiXmlElement* servers, const wxTreeItemId& root, const std::vector<wxTreeItemId>& folders);
    // The entries of `from` belong to `to` from now on.
    void Move(const wxTreeItemId& from, const wxTreeItemId& to);
    // Drops the entries of an item that is deleted.
    void Forget(const wxTreeItemId& item);
    // Appends copies of the entries of `item` to `element`.
    void WriteInto(TiXmlElement* element, const wxTreeItemId& item) const;

private:
    void CollectBelow(TiXmlElement* parent, const wxTreeItemId& item, const std::vector<wxTreeItemId>& folders,
                      size_t& nextFolder);

    std::map<void*, std::vector<std::unique_ptr<TiXmlNode>>> m_entries;
};
