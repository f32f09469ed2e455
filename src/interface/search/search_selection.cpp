/*
 * Reduces the selected rows to distinct work: files kept by record index and directories by full
 * path. Any directory under another selected one is dropped, and so is any file under a selected
 * directory.
 */
#include "interface/search/search_selection.h"

#include <algorithm>

namespace {

// A directory covers itself and everything below it.
bool Covers(const CServerPath& dir, const CServerPath& path)
{
    return path == dir || path.IsSubdirOf(dir, false);
}

// Adds `path` unless a listed directory covers it; it takes the place of
// the first listed directory it covers and removes every later one.
void AddDirectory(std::vector<CServerPath>& dirs, const CServerPath& path)
{
    bool replaced = false;
    for (auto it = dirs.begin(); it != dirs.end();) {
        if (Covers(*it, path)) {
            return;
        }
        // Entries below the new path are replaced: the first in place, so its position stays, and
        // the rest are erased; e.g. [/a/x, /b, /a/y] plus /a gives [/a, /b].
        if (it->IsSubdirOf(path, false)) {
            if (!replaced) {
                *it = path;
                replaced = true;
                ++it;
            }
            else {
                it = dirs.erase(it);
            }
            continue;
        }
        ++it;
    }
    if (!replaced) {
        dirs.push_back(path);
    }
}

}  // namespace

SearchSelection ReduceSearchSelection(const SearchResults& results, const std::vector<unsigned int>& selected)
{
    SearchSelection selection;
    for (const unsigned int index : selected) {
        // Indices beyond the records are skipped.
        if (index >= results.size()) {
            continue;
        }
        const CSearchFileData& item = results[index];
        if (!item.is_dir()) {
            selection.files.push_back(index);
            continue;
        }
        CServerPath path = item.path;
        // A directory's full path is its holding directory joined with its name; entries where
        // that join fails or gives an empty path are dropped.
        if (!path.ChangePath(item.name) || path.empty()) {
            continue;
        }
        AddDirectory(selection.directories, path);
    }

    // Files are filtered only after every directory is in, so a directory selected after a file
    // still removes it; the file's holding directory is what is tested.
    const auto inside = [&](unsigned int index) {
        const CServerPath& dir = results[index].path;
        return std::any_of(selection.directories.begin(), selection.directories.end(),
                           [&](const CServerPath& listed) { return Covers(listed, dir); });
    };
    selection.files.erase(std::remove_if(selection.files.begin(), selection.files.end(), inside),
                          selection.files.end());
    return selection;
}
