/*
 * Decides whether opening a local file would run it. A name ending in ".desktop" counts at once.
 * Otherwise, and only when reading is allowed, the file's mode bits or its first two bytes decide.
 */
#include "interface/edit/file_runs_itself.h"

#include <fstream>
#include <string>

#include <sys/stat.h>

bool FileRunsItself(const wxString& path, bool readFile)
{
    if (path.EndsWith(wxS(".desktop"))) {
        return true;
    }
    if (!readFile) {
        return false;
    }
    struct stat st{};
    if (stat(path.utf8_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    // Any one of the three execute bits is enough, even a bit that is not this user's.
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) {
        return true;
    }
    std::ifstream in(std::string(path.utf8_str()), std::ios::binary);
    char start[2]{};
    return in.read(start, 2) && start[0] == '#' && start[1] == '!';
}
