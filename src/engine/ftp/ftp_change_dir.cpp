/*
 * Plans the first step of changing the FTP working directory, using a cache lookup that maps a
 * path and an optional subdirectory to a known server path. The result either needs no change or
 * names the start state, the path to enter, the subdirectory to enter after it, and the resolved
 * target when it is known. Also recognises server replies that mean an empty listing.
 */
#include "engine/ftp/ftp_change_dir.h"

namespace {

CChangeDirStart Needed(int state, const CServerPath& path, const wxString& subDir, const CServerPath& target)
{
    CChangeDirStart start;
    start.needed = true;
    start.state = state;
    start.path = path;
    start.subDir = subDir;
    start.target = target;
    return start;
}

}  // namespace

CChangeDirStart PlanChangeDir(const CServerPath& workingDir, const CServerPath& path, const wxString& subDir,
                              const PathCacheLookup& lookup)
{
    // An empty path needs only the current directory printed, and only when none is known.
    if (path.empty()) {
        if (!workingDir.empty()) {
            return {};
        }
        return Needed(cwd_pwd, path, wxString(), CServerPath());
    }

    if (!subDir.empty()) {
        const CServerPath known = lookup(path, subDir);
        if (!known.empty()) {
            // The subdirectory's full path is already cached, so it is entered directly unless it
            // is the working directory.
            if (known == workingDir) {
                return {};
            }
            return Needed(cwd_path, known, wxString(), CServerPath());
        }
        const CServerPath target = lookup(path, wxString());
        // When the parent is already the working directory, only the subdirectory is entered.
        if (workingDir == path || (!target.empty() && target == workingDir)) {
            return Needed(cwd_subdir, path, subDir, CServerPath());
        }
        return Needed(cwd_path, path, subDir, target);
    }

    const CServerPath target = lookup(path, wxString());
    if (workingDir == path || (!target.empty() && target == workingDir)) {
        return {};
    }
    return Needed(cwd_path, path, wxString(), target);
}

bool IsEmptyListingReply(const wxString& reply)
{
    static const char* const texts[] = {"550 No members found.", "550 No data sets found.", "550 No files found."};
    for (const char* text : texts) {
        if (reply.CmpNoCase(text) == 0) {
            return true;
        }
    }
    return false;
}
