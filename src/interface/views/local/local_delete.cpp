/*
 * Asks before deleting local entries, deletes them, and handles what could not be deleted.
 * DeleteLocalEntries sorts the paths into files and directories for the question that Question
 * builds. It then hands all paths to DeleteEach, either for the trash or for good. Paths left over
 * after the trash attempt can go through DeleteEach a second time for good, and Lines lists
 * whatever still fails in the final message.
 */
#include "interface/views/local/local_delete.h"

#include "engine/local/local_file_system.h"
#include "interface/app/message_box.h"

#include <wx/intl.h>

namespace {

// Deletes one path after the other; the paths that are not gone.
std::vector<wxString> DeleteEach(const std::vector<wxString>& paths, bool toTrash)
{
    // Only the paths for which RecursiveDelete reports failure are collected, in their input
    // order; an empty result means every path was deleted.
    std::vector<wxString> failed;
    for (const wxString& path : paths) {
        if (!CLocalFileSystem::RecursiveDelete(path, toTrash)) {
            failed.push_back(path);
        }
    }
    return failed;
}

wxString Lines(const std::vector<wxString>& paths)
{
    wxString text;
    for (const wxString& path : paths) {
        // Each path is preceded by a newline, so text appended after a heading puts every path on
        // its own line.
        text += wxS("\n") + path;
    }
    return text;
}

wxString Question(int files, int dirs, bool forGood)
{
    const wxString fileText = wxString::Format(wxPLURAL("%d file", "%d files", files), files);
    const wxString dirText = wxString::Format(wxPLURAL("%d directory", "%d directories", dirs), dirs);
    wxString what;
    // With files 2 and dirs 1 the text is "2 files and 1 directory"; with only one kind present,
    // only that kind's text is used.
    if (files && dirs) {
        what = wxString::Format(_("%s and %s"), fileText, dirText);
    }
    else {
        what = files ? fileText : dirText;
    }
    if (forGood) {
        return wxString::Format(_("Really delete %s for good?\nThey cannot be restored."), what);
    }
    return wxString::Format(_("Move %s to the trash?"), what);
}

}  // namespace

bool DeleteLocalEntries(wxWindow* parent, const std::vector<wxString>& paths, bool forGood)
{
    if (paths.empty()) {
        return false;
    }
    int files = 0;
    int dirs = 0;
    for (const wxString& path : paths) {
        bool isLink = false;
        // A symbolic link to a directory is counted as a file, because isLink excludes it from the
        // directory count.
        if (CLocalFileSystem::GetFileInfo(path, isLink, nullptr, nullptr, nullptr) == CLocalFileSystem::dir &&
            !isLink) {
            ++dirs;
        }
        else {
            ++files;
        }
    }
    if (wxMessageBoxEx(Question(files, dirs, forGood), forGood ? _("Delete for good") : _("Move to trash"),
                       wxYES_NO | wxICON_QUESTION, parent) != wxYES) {
        return false;
    }

    // The trash is used exactly when the deletion is not for good.
    std::vector<wxString> failed = DeleteEach(paths, !forGood);
    if (!forGood && !failed.empty()) {
        const wxString question =
            _("These entries could not be moved to the trash:") + Lines(failed) +
            wxS("\n\n") + _("Delete them for good? They cannot be restored.");
        if (wxMessageBoxEx(question, _("Delete for good"), wxYES_NO | wxICON_QUESTION, parent) == wxYES) {
            failed = DeleteEach(failed, false);
        }
        else {
            // Declining the second question clears the list, so those entries are not reported as
            // failures.
            failed.clear();
        }
    }
    if (!failed.empty()) {
        wxMessageBoxEx(_("These entries could not be deleted:") + Lines(failed), _("Deleting failed"), wxICON_ERROR,
                       parent);
    }
    // True once the user confirmed, even when some entries remain undeleted.
    return true;
}
