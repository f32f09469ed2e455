/*
 * Lists the XRC resource files to load: just resources.xrc when that file exists, otherwise every
 * ".xrc" file in the xrc folder, sorted.
 */
#include "interface/app/xrc_files.h"

#include "engine/local/local_file_system.h"

#include <algorithm>

std::vector<wxString> XrcFilesToLoad(const CLocalPath& resourceDir)
{
    const wxString xrcDir = resourceDir.GetPath() + wxT("xrc/");
    const wxString single = xrcDir + wxT("resources.xrc");
    if (CLocalFileSystem::GetFileType(single) == CLocalFileSystem::file) {
        return {single};
    }

    std::vector<wxString> files;
    CLocalFileSystem fs;
    if (fs.BeginFindFiles(xrcDir, false)) {
        wxString name;
        while (fs.GetNextFile(name)) {
            // The suffix test is case-sensitive, so "a.XRC" is skipped. A folder that cannot be
            // listed gives an empty list.
            if (name.size() >= 4 && name.Right(4) == wxT(".xrc")) {
                files.push_back(xrcDir + name);
            }
        }
    }
    // Directory order is the file system's; load in a stable order.
    std::sort(files.begin(), files.end());
    return files;
}
