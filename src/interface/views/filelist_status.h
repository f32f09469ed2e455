#pragma once

// The figures of a file list's status bar and its text: how many files and
// directories the directory holds, their total size, how many entries the
// filters hide, and the same for the selection. A size of -1 means the
// entry has none: it is counted, not added.

#include <wx/string.h>

#include <cstdint>

struct CFilelistStatus
{
    int fileCount{};
    int directoryCount{};
    int64_t totalSize{};
    int unknownSizes{};
    int hidden{};

    int selectedFiles{};
    int selectedDirectories{};
    int64_t selectedSize{};
    int selectedUnknownSizes{};

    void AddFile(int64_t size);
    void RemoveFile(int64_t size);
    void SelectFile(int64_t size);
    void UnselectFile(int64_t size);
    void SelectAll();
    void UnselectAll();

    // The bar's text (sizes as the options say); the empty and offline
    // texts are the bar's.
    wxString Text(bool connected, const wxString& emptyText, const wxString& offlineText) const;
};
