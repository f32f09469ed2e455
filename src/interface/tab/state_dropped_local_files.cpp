// Local files dropped on a local directory of the tab: copied or moved
// there by the client itself.

#include "interface/tab/state.h"

#include "interface/app/message_box.h"
#include "interface/tab/local_drop_operation.h"

#include <wx/intl.h>

#include <algorithm>
#include <cstdlib>

#include <sys/stat.h>

namespace {

std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

bool SameEntry(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the directory `dir`, where it really is, is `outer` or lies
// below it. Compared entry by entry up its real path, so that neither a
// link nor a second mount of the same folder hides it.
bool IsAtOrBelow(const std::string& dir, const struct stat& outer)
{
    char* real = realpath(dir.c_str(), nullptr);
    if (!real) {
        return false;
    }
    std::string path = real;
    free(real);
    for (;;) {
        struct stat st{};
        if (stat(path.c_str(), &st) == 0 && SameEntry(st, outer)) {
            return true;
        }
        if (path == "/") {
            return false;
        }
        const size_t slash = path.rfind('/');
        path = slash ? path.substr(0, slash) : std::string("/");
    }
}

}  // namespace

void CState::HandleDroppedFiles(const wxArrayString& files, const CLocalPath& target, bool copy)
{
    // Operations that ended are let go here, never inside their own report.
    m_localDropOperations.erase(
        std::remove_if(m_localDropOperations.begin(), m_localDropOperations.end(),
                       [](const std::unique_ptr<CLocalDropOperation>& op) { return op->Finished(); }),
        m_localDropOperations.end());

    if (files.empty() || target.empty()) {
        return;
    }
    const std::string targetDir = WithoutTrailingSlash(target.GetPath().utf8_string());

    std::vector<LocalCopyMoveItem> items;
    std::vector<std::string> refused;
    for (const wxString& file : files) {
        const std::string source = WithoutTrailingSlash(file.utf8_string());
        const size_t slash = source.rfind('/');
        // The root, and anything but an absolute path, is not dropped.
        if (source == "/" || slash == std::string::npos || source[0] != '/') {
            continue;
        }
        const std::string parent = slash ? source.substr(0, slash) : std::string("/");
        if (parent == targetDir) {
            // Onto itself: left alone.
            continue;
        }
        struct stat sourceStat{};
        const bool sourceExists = lstat(source.c_str(), &sourceStat) == 0;
        if (sourceExists && S_ISDIR(sourceStat.st_mode) && IsAtOrBelow(targetDir, sourceStat)) {
            refused.push_back(source + ": " +
                              _("A directory cannot be copied or moved into itself or below itself.").utf8_string());
            continue;
        }
        LocalCopyMoveItem item;
        item.source = source;
        item.target = (targetDir == "/" ? std::string() : targetDir) + "/" + source.substr(slash + 1);
        struct stat targetStat{};
        if (lstat(item.target.c_str(), &targetStat) == 0) {
            if (sourceExists && SameEntry(sourceStat, targetStat)) {
                // Onto itself under another name: left alone.
                continue;
            }
            // Replacing a directory that holds the source would read the
            // source from the very folder being replaced. A link is followed:
            // once it is replaced, the source's path leads into the
            // replacement.
            struct stat replaced = targetStat;
            if (S_ISLNK(targetStat.st_mode) && stat(item.target.c_str(), &replaced) != 0) {
                replaced = targetStat;
            }
            if (S_ISDIR(replaced.st_mode) && IsAtOrBelow(parent, replaced)) {
                refused.push_back(source + ": " +
                                  wxString::Format(_("It cannot replace \"%s\", which holds it."),
                                                   wxString::FromUTF8(item.target))
                                      .utf8_string());
                continue;
            }
            const wxString question =
                wxString::Format(_("The target \"%s\" exists already.\nReplace it?"), wxString::FromUTF8(item.target));
            if (wxMessageBoxEx(question, _("Target exists"), wxYES_NO | wxICON_QUESTION) != wxYES) {
                continue;
            }
            item.replace = true;
        }
        items.push_back(std::move(item));
    }

    auto report = [this, copy, refused](const std::vector<std::string>& failures) {
        std::vector<std::string> all = refused;
        all.insert(all.end(), failures.begin(), failures.end());
        if (!all.empty()) {
            wxString text = copy ? _("These entries could not be copied:") : _("These entries could not be moved:");
            for (const std::string& line : all) {
                text += wxS("\n") + wxString::FromUTF8(line);
            }
            wxMessageBoxEx(text, copy ? _("Copying failed") : _("Moving failed"), wxICON_ERROR);
        }
        NotifyHandlers(STATECHANGE_LOCAL_DIR);
    };
    if (items.empty()) {
        report({});
        return;
    }
    m_localDropOperations.push_back(std::make_unique<CLocalDropOperation>(std::move(items), copy, report));
}
