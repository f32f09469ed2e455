#pragma once

// Global bookmarks: named pairs of a local and a remote directory usable
// with any connection, kept in the settings file "bookmarks" and read and
// changed only under its lock. (Site bookmarks belong to CSiteManager.)
// GUI thread only; messages go to the user through wxMessageBoxEx.

#include "engine/server_path.h"

#include <wx/string.h>

#include <vector>

class CBookmarksDialog final
{
public:
    CBookmarksDialog() = delete;

    // Adds a bookmark in sorted place. False when both directories are
    // empty, when sync is asked with one of them empty, when a bookmark of
    // that name exists (ignoring case), or when the file could not be
    // loaded or written (each after a box but the first two).
    static bool AddBookmark(const wxString& name, const wxString& local_dir, const CServerPath& remote_dir,
                            bool sync);

    // The first bookmark of exactly that name that is usable: a remote
    // directory that parses, and at least one directory.
    static bool GetGlobalBookmark(const wxString& name, wxString& local_dir, CServerPath& remote_dir, bool& sync);

    // Appends the names of the usable bookmarks in file order; false only
    // when the file could not be loaded.
    static bool GetGlobalBookmarkNames(std::vector<wxString>& names);
};
