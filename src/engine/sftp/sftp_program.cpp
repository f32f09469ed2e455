/*
 * Finds the SFTP program and decides whether it needs its own known-hosts file. FindSftpProgram
 * returns the configured path if one is set; otherwise it walks the PATH entries in order and
 * returns the first regular executable file. SftpKnownHostsOverride compares the settings
 * directory with the default one under the config home, with trailing slashes removed from both.
 */
#include "engine/sftp/sftp_program.h"

#include "engine/local/local_file_name.h"
#include "platform/xdg_dirs.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsExecutableFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string WithoutTrailingSlashes(std::string path)
{
    // Stops at length one, so "/" stays "/" while "/usr/bin//" becomes "/usr/bin".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

}  // namespace

wxString FindSftpProgram(const wxString& configured)
{
    if (!configured.empty()) {
        return configured;
    }
    const char* searchPath = std::getenv("PATH");
    std::stringstream entries(searchPath ? searchPath : "");
    std::string dir;
    while (std::getline(entries, dir, ':')) {
        // Empty and relative entries are skipped, so the search never falls back to the working
        // directory.
        if (dir.empty() || dir[0] != '/') {
            continue;
        }
        const std::string candidate = WithoutTrailingSlashes(dir) + "/zovozo";
        if (IsExecutableFile(candidate)) {
            return DecodeFileName(candidate.c_str());
        }
    }
    errno = ENOENT;
    return wxString();
}

std::string SftpKnownHostsOverride(const wxString& settingsDir)
{
    std::string dir;
    if (settingsDir.empty() || !EncodeFileName(settingsDir, dir) || dir[0] != '/') {
        return std::string();
    }
    dir = WithoutTrailingSlashes(dir);
    if (dir == WithoutTrailingSlashes(ks::platform::ConfigHome() + "/kestrelon")) {
        return std::string();
    }
    return dir + "/sftp_known_hosts";
}
