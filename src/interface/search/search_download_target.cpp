/*
 * Maps a found remote file or directory to the local directory a download writes into, by adding
 * cleaned segments to the chosen target.
 */
#include "interface/search/search_download_target.h"

#include "interface/tab/local_file_name_cleaning.h"

#include <vector>

CLocalPath SearchFileTargetDir(const CLocalPath& target, const CServerPath& itemDir, const CServerPath& searchRoot,
                               bool flatten)
{
    CLocalPath dir = target;
    if (flatten) {
        return dir;
    }
    std::vector<wxString> segments;
    CServerPath remote = itemDir;
    // Walks up from itemDir until it reaches the root or a path without a parent; e.g. root /a and
    // item /a/b/c collect c, then b, and the reversed loop adds b, then c.
    while (remote.IsSubdirOf(searchRoot, false) && remote.HasParent()) {
        segments.push_back(remote.GetLastSegment());
        remote = remote.GetParent();
    }
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        dir.AddSegment(SanitizeLocalFileName(*it));
    }
    return dir;
}

CLocalPath SearchDirectoryTarget(const CLocalPath& target, const CServerPath& dir, bool flatten)
{
    CLocalPath local = target;
    // A directory without a parent has no last segment, so it maps to the target itself.
    if (!flatten && dir.HasParent()) {
        local.AddSegment(SanitizeLocalFileName(dir.GetLastSegment()));
    }
    return local;
}
