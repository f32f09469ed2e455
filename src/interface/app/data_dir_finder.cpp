/*
 * Turns a list of folder texts into absolute, de-duplicated search folders and finds which of them
 * holds a given data file. The constructor filters the list and DefaultCandidates supplies this
 * process's list. Find walks every candidate once per pass, so a match close to any candidate
 * beats a match farther up from an earlier candidate. FileExists does the probing and expands "*"
 * segments by listing folders and recursing.
 */
#include "interface/app/data_dir_finder.h"

#include "engine/local/local_file_system.h"
#include "platform/xdg_dirs.h"

#include <wx/log.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

#include <algorithm>

CDataDirFinder::CDataDirFinder(const std::vector<wxString>& candidates)
{
    for (const wxString& text : candidates) {
        // A relative text such as "data" is dropped before SetPath, so nothing resolves against
        // the working directory.
        if (!text.StartsWith(wxT("/"))) {
            continue;
        }
        CLocalPath path;
        if (!path.SetPath(text)) {
            continue;
        }
        // Duplicates are compared as CLocalPath values. Two texts that give equal paths count
        // once, and the earlier one keeps its rank.
        if (std::find(m_candidates.begin(), m_candidates.end(), path) == m_candidates.end()) {
            m_candidates.push_back(path);
        }
    }
}

std::vector<wxString> CDataDirFinder::DefaultCandidates()
{
    std::vector<wxString> candidates;
    wxString list;
    if (wxGetEnv(wxT("KS_DATADIR"), &list)) {
        // wxTOKEN_STRTOK skips empty tokens, so "a::b" or a trailing ":" adds no empty entry.
        wxStringTokenizer tokens(list, wxT(":"), wxTOKEN_STRTOK);
        while (tokens.HasMoreTokens()) {
            candidates.push_back(tokens.GetNextToken());
        }
    }

    const wxString programDir = wxString::FromUTF8(ks::platform::ProgramDir());
    // The program folder is pushed after the environment folders, so the KS_DATADIR folders are
    // searched first.
    candidates.push_back(programDir);

#if defined(KS_BUILD_PROGRAM_DIR) && defined(KS_BUILD_SOURCE_DIR)
    // Only the programs of the build tree use the source tree's resources;
    // an installed copy runs from another folder and never looks there.
    if (CLocalPath(programDir) == CLocalPath(wxString::FromUTF8(KS_BUILD_PROGRAM_DIR))) {
        // The source tree is added last, so it is searched after the program folder.
        candidates.push_back(wxString::FromUTF8(KS_BUILD_SOURCE_DIR));
    }
#endif
    return candidates;
}

CLocalPath CDataDirFinder::Find(const wxString& file) const
{
    wxString found;
    for (const CLocalPath& candidate : m_candidates) {
        const wxString& dir = candidate.GetPath();
        // Within one candidate, the folder itself wins over share/kestrelon/ below it, which wins
        // over kestrelon/ below it.
        if (FileExists(dir + file)) {
            found = dir;
        }
        else if (FileExists(dir + wxT("share/kestrelon/") + file)) {
            found = dir + wxT("share/kestrelon");
        }
        else if (FileExists(dir + wxT("kestrelon/") + file)) {
            found = dir + wxT("kestrelon");
        }
        // The search returns at the first candidate that matches, so a non-empty found always
        // belongs to the current candidate.
        if (!found.empty()) {
            return CLocalPath(found);
        }
    }
    // This second pass runs only when no candidate holds the file directly. For example, a program
    // in /usr/bin/ finds /usr/share/kestrelon through "../share/kestrelon/".
    for (const CLocalPath& candidate : m_candidates) {
        const wxString& dir = candidate.GetPath();
        if (FileExists(dir + wxT("../") + file)) {
            found = dir + wxT("..");
        }
        else if (FileExists(dir + wxT("../share/kestrelon/") + file)) {
            found = dir + wxT("../share/kestrelon");
        }
        if (!found.empty()) {
            return CLocalPath(found);
        }
    }
    // This third pass runs only when both earlier passes failed for every candidate.
    for (const CLocalPath& candidate : m_candidates) {
        const wxString& dir = candidate.GetPath();
        if (FileExists(dir + wxT("../../") + file)) {
            return CLocalPath(dir + wxT("../.."));
        }
    }
    // When no pass matched, the result is an empty path.
    return CLocalPath();
}

bool CDataDirFinder::FileExists(const wxString& path)
{
    // Only the first "*" is checked for its shape here; any later ones are handled by the
    // recursive call on the rest of the path.
    const size_t star = path.find('*');
    if (star == wxString::npos) {
        bool isLink{};
        return CLocalFileSystem::GetFileInfo(path, isLink, nullptr, nullptr, nullptr) ==
               CLocalFileSystem::file;
    }
    if (star == 0 || path[star - 1] != '/' || star + 1 >= path.size() || path[star + 1] != '/') {
        return false;
    }

    const wxString before = path.Left(star);
    const wxString after = path.Mid(star + 1);

    // Framework log messages stay quiet from here until the function returns, covering the folder
    // listing.
    wxLogNull noLog;
    CLocalFileSystem fs;
    if (!fs.BeginFindFiles(before, true)) {
        return false;
    }
    wxString name;
    while (fs.GetNextFile(name)) {
        // Entries that start with "." are skipped, which also skips "." and "..".
        if (name.StartsWith(wxT("."))) {
            continue;
        }
        // The recursion expands any further "*" in after, and the first match ends the search.
        if (FileExists(before + name + after)) {
            return true;
        }
    }
    return false;
}
