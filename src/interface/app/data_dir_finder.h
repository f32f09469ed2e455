#pragma once

// Where the client looks for its data files (resource files, catalogues, the
// defaults file): a list of candidate folders, each searched in three passes
// (the folder itself with "share/kestrelon/" and "kestrelon/" below it, then
// its parent with "../share/kestrelon/", then two levels up). The first
// folder that holds the file wins.

#include "engine/local/local_path.h"

#include <wx/string.h>

#include <vector>

class CDataDirFinder final
{
public:
    // Absolute folders in search order; a folder given twice is searched
    // once, and texts that are no absolute path are left out.
    explicit CDataDirFinder(const std::vector<wxString>& candidates);

    // The candidates of this process: every folder of KS_DATADIR (split at
    // ":"), the program's own folder, and, for a program that runs from the
    // build tree it was built in, the source tree. Neither the working
    // directory nor PATH: a file planted there must not be loaded.
    static std::vector<wxString> DefaultCandidates();

    // The first folder that holds `file` (a relative path with "/"; "*"
    // segments match non-hidden folders); empty when none does.
    CLocalPath Find(const wxString& file) const;

    const std::vector<CLocalPath>& Candidates() const { return m_candidates; }

    // Without "*": a regular file (or a link to one) exists at the path.
    // Each "*" segment, which must stand between two "/", matches every
    // non-hidden folder at that place; the framework's log stays quiet while
    // folders are listed.
    static bool FileExists(const wxString& path);

private:
    std::vector<CLocalPath> m_candidates;
};
