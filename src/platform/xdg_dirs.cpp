/*
 * Resolves the user's folders from environment variables, the password database and the
 * user-dirs.dirs file, and creates chains of folders. Each base home falls back to a path under
 * HomeDir when its variable is unset, empty or not absolute. The user directories read the file
 * again on every call, and the last valid matching line wins. RuntimeDir has no fallback and
 * leaves that choice to callers. Nothing is kept between calls.
 */
#include "platform/xdg_dirs.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ks::platform {
namespace {

std::string FromEnvironment(const char* var, const char* homeRelative)
{
    const char* value = std::getenv(var);
    // The base-directory rules ignore relative values.
    if (value && value[0] == '/') {
        return value;
    }
    // Unset, empty and relative values all land here; for example, XDG_CACHE_HOME=cache gives
    // HomeDir() + "/.cache".
    return HomeDir() + "/" + homeRelative;
}

}  // namespace

std::string HomeDir()
{
    const char* home = std::getenv("HOME");
    if (home && *home) {
        return home;
    }
    // An empty HOME counts as unset, so the password entry of the real user id comes next. The "/"
    // at the end keeps the result non-empty.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
        return pw->pw_dir;
    }
    return "/";
}

std::string ConfigHome() { return FromEnvironment("XDG_CONFIG_HOME", ".config"); }
std::string StateHome() { return FromEnvironment("XDG_STATE_HOME", ".local/state"); }
std::string CacheHome() { return FromEnvironment("XDG_CACHE_HOME", ".cache"); }
std::string DataHome() { return FromEnvironment("XDG_DATA_HOME", ".local/share"); }

namespace {

// One entry of "user-dirs.dirs", resolved; empty when it is not set there.
std::string UserDir(const std::string& name)
{
    std::ifstream in(ConfigHome() + "/user-dirs.dirs");
    const std::string key = name + "=";
    std::string found;
    for (std::string line; std::getline(in, line);) {
        const auto start = line.find_first_not_of(" \t");
        // Leading blanks are allowed, and the key must match up to and including its '='. So
        // "XDG_DOWNLOAD_DIR_X=" does not match XDG_DOWNLOAD_DIR, and blank lines and comment lines
        // fall through.
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) {
            continue;
        }
        std::string value = line.substr(start + key.size());
        // Only double-quoted values are taken; an unquoted or one-character value is skipped.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
            continue;
        }
        // Shell quoting as the file's writer uses it: a backslash takes the
        // next character literally.
        std::string unquoted;
        for (size_t i = 1; i + 1 < value.size(); ++i) {
            // A backslash just before the closing quote has nothing to escape inside the quotes,
            // so it is kept as a literal character.
            if (value[i] == '\\' && i + 2 < value.size()) {
                ++i;
            }
            unquoted += value[i];
        }
        // "$HOME" alone or followed by '/' is expanded, so "$HOME/Downloads" becomes HomeDir() +
        // "/Downloads". "$HOMEX" and other relative values leave any earlier match in place.
        if (unquoted.compare(0, 5, "$HOME") == 0 && (unquoted.size() == 5 || unquoted[5] == '/')) {
            found = HomeDir() + unquoted.substr(5);
        }
        else if (!unquoted.empty() && unquoted[0] == '/') {
            found = unquoted;
        }
    }
    return found;
}

}  // namespace

std::string DownloadDir() { return UserDir("XDG_DOWNLOAD_DIR"); }
std::string DesktopDir() { return UserDir("XDG_DESKTOP_DIR"); }
std::string DocumentsDir() { return UserDir("XDG_DOCUMENTS_DIR"); }

std::string RuntimeDir()
{
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    return (value && value[0] == '/') ? value : std::string();
}

bool MakeDirs(const std::string& path, unsigned mode)
{
    if (path.empty()) {
        return false;
    }
    // Starting the search at 1 skips a leading '/', so "/a/b" creates "/a" and then "/a/b". A
    // folder that already exists at any step counts as success.
    std::string::size_type pos = 1;
    while (true) {
        pos = path.find('/', pos);
        std::string part = path.substr(0, pos);
        if (!part.empty() && mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
            return false;
        }
        if (pos == std::string::npos) {
            break;
        }
        ++pos;
    }
    struct stat st{};
    // mkdir also gives EEXIST when a file stands at the path, so this final stat is what confirms
    // that a folder is there.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ProgramDir()
{
    std::string buf(4096, '\0');
    // One byte is held back, and the length comes from readlink's count because readlink does not
    // end the text with a null. Any failure gives ".".
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) {
        return ".";
    }
    buf.resize(static_cast<size_t>(n));
    auto slash = buf.rfind('/');
    // A program directly under the root gives "/" rather than an empty string.
    return slash == 0 ? "/" : buf.substr(0, slash);
}

}  // namespace ks::platform
