/*
 * Finds the known-hosts file and rewrites it when a host key is accepted. The old file is read
 * line by line, lines naming the same host are dropped, and the new entry is appended. The result
 * is written to a temporary file beside the original and then renamed over it.
 */
#include "zovozo/known_hosts.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/xdg_dirs.h"

namespace ks::zovozo {
namespace {

std::string FirstField(const std::string& line)
{
    return line.substr(0, line.find_first_of(" \t"));
}

// Each comma-separated name in the first field is compared exactly, so hashed names or patterns
// never match. "a,b ssh-ed25519 ..." names both "a" and "b".
bool NamesHost(const std::string& line, const std::string& host)
{
    std::string hosts = FirstField(line);
    std::stringstream list(hosts);
    std::string one;
    while (std::getline(list, one, ',')) {
        if (one == host) {
            return true;
        }
    }
    return false;
}

bool WriteAll(int fd, const std::string& text)
{
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    return true;
}

}  // namespace

std::string KnownHostsPath()
{
    const char* overridden = std::getenv("ZOVOZO_KNOWN_HOSTS");
    if (overridden && *overridden) {
        return overridden;
    }
    return platform::ConfigHome() + "/kestrelon/sftp_known_hosts";
}

bool RememberHostKey(const std::string& path, const std::string& entry, std::string& error)
{
    std::string newLine = entry;
    // Trailing CR and LF are stripped so that the appended entry ends with exactly one LF.
    while (!newLine.empty() && (newLine.back() == '\n' || newLine.back() == '\r')) {
        newLine.pop_back();
    }
    std::string host = FirstField(newLine);
    std::string kept;
    // A missing file reads as empty, so the first accepted key creates the file.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!NamesHost(line, host)) {
            kept += line + "\n";
        }
    }
    kept += newLine + "\n";

    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        platform::MakeDirs(path.substr(0, slash), 0700);
    }
    // The temporary name includes the process id, so two runs at once do not write the same
    // temporary file.
    std::string temporary = path + ".tmp-" + std::to_string(getpid());
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "Cannot write " + temporary + ": " + std::strerror(errno);
        return false;
    }
    // fsync runs before the rename so that the new name holds the written data. savedErrno keeps
    // the error of the first failing step before close can change errno.
    bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, kept) && fsync(fd) == 0;
    int savedErrno = errno;
    ok = close(fd) == 0 && ok;
    // rename replaces the old file in one step. On any failure the temporary file is removed and
    // the original stays as it was.
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        error = "Cannot write " + path + ": " + std::strerror(ok ? errno : savedErrno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace ks::zovozo
