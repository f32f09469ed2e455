#pragma once

// The entries of a "Servers" element that the Site Manager does not show: a
// site whose record it cannot read (a protocol or server type of a newer
// version, an empty host, no name) and a folder without a name, each with
// everything below it; and, when the file could not be read at all, every
// entry. The dialog writes "Servers" anew from its tree, so it keeps copies
// of them from loading on, each with the tree's folder it was in, and writes
// them back into that folder: a renamed or moved folder takes them along,
// and they go when their folder is deleted.
//
// Other writers (the import of settings, a new bookmark) do not wait for the
// dialog to close. At saving, what the file holds then and the dialog never
// had goes into the folder of the same path as loaded, or the nearest
// enclosing one the dialog still has: the user never saw it, so deleting its
// folder does not delete it.

#include <wx/string.h>
#include <wx/treebase.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class TiXmlElement;
class TiXmlNode;

class CSiteManagerUnshownEntries final
{
public:
    CSiteManagerUnshownEntries();
    ~CSiteManagerUnshownEntries();

    // Keeps copies of the entries below `servers` (null: the file had no
    // sites). `root` is the tree item that stands for `servers`, `folders`
    // the folder items the walk of CSiteManager::Load added for it, in the
    // order it added them.
    void Collect(TiXmlElement* servers, const wxTreeItemId& root, const std::vector<wxTreeItemId>& folders);
    // The file could not be read: the tree below `root` shows none of it.
    void LoadFailed(const wxTreeItemId& root);
    // The entries of `from` belong to `to` from now on.
    void Move(const wxTreeItemId& from, const wxTreeItemId& to);
    // Drops the entries of an item that is deleted.
    void Forget(const wxTreeItemId& item);
    // Before the file is written anew: keeps copies of the entries below
    // `servers` (the file as it is now; may be null) that it did not hold
    // when it was loaded.
    void TakeNew(TiXmlElement* servers);
    // Appends copies of the entries of `item` to `element`.
    void WriteInto(TiXmlElement* element, const wxTreeItemId& item) const;

private:
    using Path = std::vector<wxString>;
    // An entry as the file holds it: the labels of the folders it is in and
    // its text.
    using Key = std::pair<Path, std::string>;

    struct Folder
    {
        Path path;  // as loaded
        wxTreeItemId item;
    };

    void CollectBelow(TiXmlElement* parent, const wxTreeItemId& item, Path& path,
                      const std::vector<wxTreeItemId>& folders, size_t& nextFolder);
    void TakeNewBelow(TiXmlElement* parent, Path& path, std::multiset<Key>& loaded);
    bool IsUnshown(TiXmlElement* entry) const;
    wxTreeItemId FolderFor(Path path) const;

    std::map<void*, std::vector<std::unique_ptr<TiXmlNode>>> m_entries;
    std::vector<Folder> m_folders;  // the root (empty path) first
    std::multiset<Key> m_loaded;
    bool m_loadFailed{};
};
