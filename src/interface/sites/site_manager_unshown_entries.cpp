/*
 * Keeps clones of the "Servers" entries the tree does not show and writes them back when the
 * dialog saves. Each clone is filed under the tree item of its folder, keyed by the item's id
 * pointer. Collect or LoadFailed runs at loading and records the root and each named folder with
 * its path as loaded; Move and Forget then follow the tree as items move or are deleted. Before
 * writing, TakeNew compares the current file with m_loaded, a multiset of path-and-text keys, to
 * adopt entries added by other writers. WriteInto then appends copies folder by folder.
 */
#include "interface/sites/site_manager_unshown_entries.h"

#include "interface/app/xml_helpers.h"
#include "interface/sites/site_manager.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

void AppendCounted(std::string& out, std::string_view value)
{
    // The length prefix keeps boundaries unambiguous: "ab" becomes "2:ab", so no value can run
    // into the next.
    out += std::to_string(value.size());
    out += ':';
    out += value;
}

std::string_view TrimmedOfSpace(std::string_view value)
{
    constexpr std::string_view space = " \t\r\n";
    const size_t first = value.find_first_not_of(space);
    if (first == std::string_view::npos) {
        // A value made only of white space yields the empty view, while " x \n" yields "x".
        return std::string_view();
    }
    return value.substr(first, value.find_last_not_of(space) - first + 1);
}

// An entry's elements, attributes and texts; a writer that lays the file
// out anew changes only the white space around texts.
void AppendEntryText(std::string& out, const TiXmlNode* node)
{
    // Nodes other than texts and elements, such as comments, add nothing.
    if (const TiXmlText* text = node->ToText()) {
        out += 'T';
        AppendCounted(out, TrimmedOfSpace(text->Value()));
        return;
    }
    const TiXmlElement* element = node->ToElement();
    if (!element) {
        return;
    }
    out += 'E';
    AppendCounted(out, element->Value());
    for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute; attribute = attribute->Next()) {
        out += 'A';
        AppendCounted(out, attribute->Name());
        AppendCounted(out, attribute->Value());
    }
    for (const TiXmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        AppendEntryText(out, child);
    }
    // The closing mark separates an element's children from its following siblings:
    // <Folder>a</Folder> becomes "E6:FolderT1:a/".
    out += '/';
}

std::string EntryText(const TiXmlNode* entry)
{
    std::string out;
    AppendEntryText(out, entry);
    return out;
}

}  // namespace

CSiteManagerUnshownEntries::CSiteManagerUnshownEntries() = default;
CSiteManagerUnshownEntries::~CSiteManagerUnshownEntries() = default;

void CSiteManagerUnshownEntries::Collect(TiXmlElement* servers, const wxTreeItemId& root,
                                         const std::vector<wxTreeItemId>& folders)
{
    // The root is recorded first with the empty path, even for a file without sites, so FolderFor
    // always ends at it.
    m_folders.push_back({Path(), root});
    if (!servers) {
        return;
    }
    Path path;
    size_t nextFolder = 0;
    CollectBelow(servers, root, path, folders, nextFolder);
}

void CSiteManagerUnshownEntries::LoadFailed(const wxTreeItemId& root)
{
    m_folders.push_back({Path(), root});
    // From now on IsUnshown holds for every entry, so TakeNew keeps everything the file holds at
    // saving.
    m_loadFailed = true;
}

// The same choice as the walk that fills the tree (CSiteManager::Load), so
// the named folders come in the order the walk added them.
void CSiteManagerUnshownEntries::CollectBelow(TiXmlElement* parent, const wxTreeItemId& item, Path& path,
                                              const std::vector<wxTreeItemId>& folders, size_t& nextFolder)
{
    for (TiXmlElement* child = parent->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (IsUnshown(child)) {
            // The copy is filed under the tree item of the folder the walk is in, while m_loaded
            // remembers the same entry by path and text.
            m_entries[item.GetID()].emplace_back(child->Clone());
            m_loaded.emplace(path, EntryText(child));
        }
        else if (!std::strcmp(child->Value(), "Folder") && nextFolder < folders.size()) {
            const wxTreeItemId folder = folders[nextFolder++];
            // The folder's label, its own text, extends the path for its children.
            path.push_back(GetTextElement_Trimmed(child));
            m_folders.push_back({path, folder});
            CollectBelow(child, folder, path, folders, nextFolder);
            path.pop_back();
        }
    }
}

bool CSiteManagerUnshownEntries::IsUnshown(TiXmlElement* entry) const
{
    if (m_loadFailed) {
        return true;
    }
    if (!std::strcmp(entry->Value(), "Folder")) {
        // A folder whose trimmed text is empty has no name to show.
        return GetTextElement_Trimmed(entry).empty();
    }
    if (!std::strcmp(entry->Value(), "Server")) {
        return !CSiteManager::ReadServerElement(entry);
    }
    // Bookmarks and every other element count as shown.
    return false;
}

void CSiteManagerUnshownEntries::TakeNew(TiXmlElement* servers)
{
    if (!servers) {
        return;
    }
    // A copy is used so that each loaded key can match only one entry of the file. Two identical
    // loaded entries absorb two identical entries in the file, and a third one counts as new.
    std::multiset<Key> loaded = m_loaded;
    Path path;
    TakeNewBelow(servers, path, loaded);
}

void CSiteManagerUnshownEntries::TakeNewBelow(TiXmlElement* parent, Path& path, std::multiset<Key>& loaded)
{
    for (TiXmlElement* child = parent->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (IsUnshown(child)) {
            Key key(path, EntryText(child));
            const auto found = loaded.find(key);
            if (found != loaded.end()) {
                // Erasing one occurrence rather than all of them is what lets duplicates be
                // counted.
                loaded.erase(found);
                continue;
            }
            // New entries go to the folder of their path as loaded, or else to the nearest
            // enclosing folder still recorded.
            m_entries[FolderFor(path).GetID()].emplace_back(child->Clone());
            // Adding the key keeps a later TakeNew from taking the same entry twice.
            m_loaded.insert(std::move(key));
        }
        else if (!std::strcmp(child->Value(), "Folder")) {
            // Every named folder is walked, even one the dialog no longer has; FolderFor then
            // picks the enclosing folder.
            path.push_back(GetTextElement_Trimmed(child));
            TakeNewBelow(child, path, loaded);
            path.pop_back();
        }
    }
}

// The folder loaded from `path`, else from the nearest enclosing path; the
// root has the empty one.
wxTreeItemId CSiteManagerUnshownEntries::FolderFor(Path path) const
{
    // `path` is a copy that is shortened one label at a time: for {"A", "B"} with only {"A"}
    // recorded, A's item is returned.
    for (;;) {
        const auto found =
            std::find_if(m_folders.begin(), m_folders.end(), [&path](const Folder& f) { return f.path == path; });
        if (found != m_folders.end()) {
            return found->item;
        }
        if (path.empty()) {
            // Reached only when not even the root is recorded, as before Collect or LoadFailed has
            // run.
            return wxTreeItemId();
        }
        path.pop_back();
    }
}

void CSiteManagerUnshownEntries::Move(const wxTreeItemId& from, const wxTreeItemId& to)
{
    // Every folder record of `from` is redirected, so entries that TakeNew later files by path
    // also land in `to`.
    for (Folder& folder : m_folders) {
        if (folder.item == from) {
            folder.item = to;
        }
    }
    const auto found = m_entries.find(from.GetID());
    if (found == m_entries.end()) {
        return;
    }
    std::vector<std::unique_ptr<TiXmlNode>> entries = std::move(found->second);
    m_entries.erase(found);
    std::vector<std::unique_ptr<TiXmlNode>>& target = m_entries[to.GetID()];
    // The moved entries are appended after any entries `to` already holds.
    for (std::unique_ptr<TiXmlNode>& entry : entries) {
        target.push_back(std::move(entry));
    }
}

void CSiteManagerUnshownEntries::Forget(const wxTreeItemId& item)
{
    m_folders.erase(
        std::remove_if(m_folders.begin(), m_folders.end(), [&item](const Folder& f) { return f.item == item; }),
        m_folders.end());
    // The item's clones are freed with it, and a later TakeNew files new entries of its path under
    // the enclosing folder.
    m_entries.erase(item.GetID());
}

void CSiteManagerUnshownEntries::WriteInto(TiXmlElement* element, const wxTreeItemId& item) const
{
    const auto found = m_entries.find(item.GetID());
    if (found == m_entries.end()) {
        return;
    }
    for (const std::unique_ptr<TiXmlNode>& entry : found->second) {
        // Clones are written, so the held copies remain for a later save.
        element->LinkEndChild(entry->Clone());
    }
}
