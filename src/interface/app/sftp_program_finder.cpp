/*
 * Finds the SFTP program from a snapshot of the environment. FromEnvironment reads KS_ZOVOZO, the
 * program folder, PATH and the working directory once, and Find uses only those fields, in that
 * order of priority.
 */
#include "interface/app/sftp_program_finder.h"

#include "engine/local/local_file_system.h"
#include "engine/local/local_path.h"
#include "platform/xdg_dirs.h"

#include <wx/filefn.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

const wxChar kSftpProgramName[] = wxT("zovozo");

namespace {

bool IsRegularFile(const wxString& path)
{
    bool isLink{};
    return CLocalFileSystem::GetFileInfo(path, isLink, nullptr, nullptr, nullptr) == CLocalFileSystem::file;
}

// The program in an absolute folder, or empty.
wxString InFolder(const wxString& folder)
{
    CLocalPath dir;
    // Only absolute folders are searched, so an empty program folder or a relative PATH entry
    // gives empty, and the working directory is never reached this way.
    if (!folder.StartsWith(wxT("/")) || !dir.SetPath(folder)) {
        return wxString();
    }
    const wxString candidate = dir.GetPath() + kSftpProgramName;
    return IsRegularFile(candidate) ? candidate : wxString();
}

}  // namespace

CSftpProgramSearch CSftpProgramSearch::FromEnvironment()
{
    CSftpProgramSearch search;
    // envSet tells an unset variable from a set but empty one; Find skips both alike.
    search.envSet = wxGetEnv(wxT("KS_ZOVOZO"), &search.envValue);
    search.programDir = wxString::FromUTF8(ks::platform::ProgramDir());
    wxGetEnv(wxT("PATH"), &search.pathList);
    search.workingDir = wxGetCwd();
    return search;
}

wxString CSftpProgramSearch::Find() const
{
    if (envSet && !envValue.empty()) {
        wxString path = envValue;
        if (!path.StartsWith(wxT("/"))) {
            path = workingDir + wxT("/") + path;
        }
        wxString name;
        CLocalPath dir;
        // SetPath splits off the last component into name, so a value ending in a slash leaves
        // name empty and is rejected; the answer is rebuilt from the parsed folder and name.
        if (dir.SetPath(path, &name) && !name.empty() && IsRegularFile(dir.GetPath() + name)) {
            return dir.GetPath() + name;
        }
    }

    wxString found = InFolder(programDir);
    if (!found.empty()) {
        return found;
    }

    wxStringTokenizer tokens(pathList, wxT(":"), wxTOKEN_STRTOK);
    while (tokens.HasMoreTokens()) {
        // Relative entries (and the empty one) would mean the working directory.
        found = InFolder(tokens.GetNextToken());
        if (!found.empty()) {
            return found;
        }
    }
    return wxString();
}
