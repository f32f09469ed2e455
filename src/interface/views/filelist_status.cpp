/*
 * Keeps running counts for a file list's status line: files, their total size and how many sizes
 * are unknown, plus the same for the selection. A size of -1 is counted as unknown instead of
 * being added. Entries are added, removed, selected and unselected one at a time or through
 * SelectAll and UnselectAll, and Text builds the line from the selection when one exists, else
 * from the list totals. Directory and hidden counts are only read here, except that SelectAll and
 * UnselectAll set the selected directory count.
 */
#include "interface/views/filelist_status.h"

#include "interface/app/size_format.h"

#include <wx/intl.h>

void CFilelistStatus::AddFile(int64_t size)
{
    ++fileCount;
    // RemoveFile undoes this step exactly, so it must be given the size passed when the file was
    // added, or the unknown count and total drift apart.
    if (size == -1) {
        ++unknownSizes;
    }
    else {
        totalSize += size;
    }
}

void CFilelistStatus::RemoveFile(int64_t size)
{
    --fileCount;
    if (size == -1) {
        --unknownSizes;
    }
    else {
        totalSize -= size;
    }
}

void CFilelistStatus::SelectFile(int64_t size)
{
    ++selectedFiles;
    if (size == -1) {
        ++selectedUnknownSizes;
    }
    else {
        selectedSize += size;
    }
}

void CFilelistStatus::UnselectFile(int64_t size)
{
    --selectedFiles;
    if (size == -1) {
        --selectedUnknownSizes;
    }
    else {
        selectedSize -= size;
    }
}

void CFilelistStatus::SelectAll()
{
    // The selection takes over the list totals, so it then counts every file and directory,
    // unknown sizes included.
    selectedFiles = fileCount;
    selectedDirectories = directoryCount;
    selectedSize = totalSize;
    selectedUnknownSizes = unknownSizes;
}

void CFilelistStatus::UnselectAll()
{
    selectedFiles = 0;
    selectedDirectories = 0;
    selectedSize = 0;
    selectedUnknownSizes = 0;
}

wxString CFilelistStatus::Text(bool connected, const wxString& emptyText, const wxString& offlineText) const
{
    // Offline, every count is ignored and the caller's text is shown.
    if (!connected) {
        return offlineText;
    }

    // A nonzero selection takes precedence over the list totals.
    if (selectedFiles > 0 || selectedDirectories > 0) {
        const wxString size = FormatSize(selectedSize, true);
        // wxPLURAL picks the form by this count: 1 gives "Selected 1 file.", 3 gives "Selected 3
        // files.".
        const auto n = static_cast<unsigned int>(selectedFiles);
        if (selectedDirectories == 0) {
            // With any unknown size the summed total is only a lower bound, hence "At least".
            if (selectedUnknownSizes > 0) {
                return wxString::Format(wxPLURAL("Selected %d file. Total size: At least %s",
                                                 "Selected %d files. Total size: At least %s", n),
                                        selectedFiles, size);
            }
            return wxString::Format(
                wxPLURAL("Selected %d file. Total size: %s", "Selected %d files. Total size: %s", n), selectedFiles,
                size);
        }
        const wxString dirs = wxString::Format(
            wxPLURAL("Selected %d directory.", "Selected %d directories.",
                     static_cast<unsigned int>(selectedDirectories)),
            selectedDirectories);
        // With only directories selected no size is shown, since the tracked sizes come from files
        // alone.
        if (selectedFiles == 0) {
            return dirs;
        }
        const wxString files = wxString::Format(wxPLURAL("%d file", "%d files", n), selectedFiles);
        const wxString directories = wxString::Format(
            wxPLURAL("%d directory", "%d directories", static_cast<unsigned int>(selectedDirectories)),
            selectedDirectories);
        if (selectedUnknownSizes > 0) {
            return wxString::Format(_("Selected %s and %s. Total size: At least %s"), files, directories, size);
        }
        return wxString::Format(_("Selected %s and %s. Total size: %s"), files, directories, size);
    }

    wxString text;
    const auto n = static_cast<unsigned int>(fileCount);
    const wxString size = FormatSize(totalSize, true);
    // With nothing in the list, the caller's empty text stands in for the counts.
    if (fileCount == 0 && directoryCount == 0) {
        text = emptyText;
    }
    else if (fileCount == 0) {
        text = wxString::Format(
            wxPLURAL("%d directory", "%d directories", static_cast<unsigned int>(directoryCount)), directoryCount);
    }
    else if (directoryCount == 0) {
        if (unknownSizes > 0) {
            text = wxString::Format(
                wxPLURAL("%d file. Total size: At least %s", "%d files. Total size: At least %s", n), fileCount,
                size);
        }
        else {
            text = wxString::Format(wxPLURAL("%d file. Total size: %s", "%d files. Total size: %s", n), fileCount,
                                    size);
        }
    }
    else {
        const wxString files = wxString::Format(wxPLURAL("%d file", "%d files", n), fileCount);
        const wxString directories = wxString::Format(
            wxPLURAL("%d directory", "%d directories", static_cast<unsigned int>(directoryCount)), directoryCount);
        if (unknownSizes > 0) {
            text = wxString::Format(_("%s and %s. Total size: At least %s"), files, directories, size);
        }
        else {
            text = wxString::Format(_("%s and %s. Total size: %s"), files, directories, size);
        }
    }
    // The filtered note is added after whichever text was chosen above, emptyText included, e.g.
    // "2 files. Total size: … (1 object filtered)".
    if (hidden > 0) {
        text += ' ';
        text += wxString::Format(
            wxPLURAL("(%d object filtered)", "(%d objects filtered)", static_cast<unsigned int>(hidden)), hidden);
    }
    return text;
}
