/*
 * Picks the first non-empty of the download, documents and home directories, and converts it from
 * UTF-8.
 */
#include "interface/update/download_dir.h"

#include "platform/xdg_dirs.h"

CLocalPath GetDownloadDir()
{
    std::string dir = ks::platform::DownloadDir();
    if (dir.empty()) {
        dir = ks::platform::DocumentsDir();
    }
    if (dir.empty()) {
        dir = ks::platform::HomeDir();
    }
    return CLocalPath(wxString::FromUTF8(dir));
}
