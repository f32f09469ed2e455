/*
 * Turns a user's directory entry into an absolute path and creates it. Resolve expands environment
 * variables and a leading "~", joins relative entries to the base, and folds "." and ".." into a
 * path that always ends in "/". CreateLocalDirectory then calls mkdir once for each prefix ending
 * at a slash and checks the result with stat.
 */
#include "interface/views/local/local_directory_creation.h"

#include "platform/xdg_dirs.h"

#include <wx/arrstr.h>
#include <wx/confbase.h>
#include <wx/utils.h>

#include <cerrno>

#include <sys/stat.h>

namespace {

// The absolute path of the entry, levels resolved; empty when it climbs
// above "/" or the base is not absolute.
wxString Resolve(const wxString& base, wxString entry)
{
    entry = wxExpandEnvVars(entry);
    // Only a bare "~" or "~/" is expanded; "~/x" becomes home + "/" + "/x", and the doubled slash
    // disappears when empty segments are skipped below.
    if (entry == wxS("~") || entry.StartsWith(wxS("~/"))) {
        entry = wxString::FromUTF8(ks::platform::HomeDir()) + wxS("/") + entry.Mid(1);
    }
    if (!entry.StartsWith(wxS("/"))) {
        if (!base.StartsWith(wxS("/"))) {
            return wxString();
        }
        entry = base + wxS("/") + entry;
    }
    wxArrayString levels;
    for (const wxString& segment : wxSplit(entry, '/', '\0')) {
        if (segment.empty() || segment == wxS(".")) {
            continue;
        }
        if (segment == wxS("..")) {
            // A ".." above the root makes the whole entry unresolvable rather than stopping at
            // "/".
            if (levels.empty()) {
                return wxString();
            }
            levels.pop_back();
            continue;
        }
        levels.push_back(segment);
    }
    wxString path = wxS("/");
    for (const wxString& level : levels) {
        path += level + wxS("/");
    }
    return path;
}

}  // namespace

wxString CreateLocalDirectory(const wxString& base, const wxString& entry)
{
    if (entry.empty()) {
        return wxString();
    }
    const wxString path = Resolve(base, entry);
    // The root itself is never created or returned.
    if (path.empty() || path == wxS("/")) {
        return wxString();
    }
    // Level by level, so that every missing parent is made.
    for (size_t slash = path.find('/', 1); slash != wxString::npos; slash = path.find('/', slash + 1)) {
        // For "/a/b/" the slashes at positions 2 and 4 give mkdir "/a" and then "/a/b".
        const std::string level = path.Left(slash).utf8_string();
        // An existing level is accepted; any other error stops at once, and the levels already
        // made are kept.
        if (mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) {
            return wxString();
        }
    }
    struct stat st{};
    // EEXIST can also come from a non-directory, so the final path must be confirmed to be a
    // directory.
    if (stat(path.utf8_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return wxString();
    }
    return path;
}
