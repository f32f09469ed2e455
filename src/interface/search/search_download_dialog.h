#pragma once

// Asks where found files and a found directory go: the target directory,
// whether the transfers start at once, and whether every file goes directly
// into the target instead of keeping the structure below the search root.

#include "interface/app/dialog_ex.h"

class CSearchDownloadDialog final : public wxDialogEx
{
public:
    CSearchDownloadDialog() = default;

    // True when the user confirmed with OK; the choices are then read from
    // "ID_LOCALPATH", "ID_QUEUE_START" and "ID_PATHS_FLATTEN".
    bool Run(wxWindow* parent, const wxString& localPath, int files, int directories);

private:
    void OnBrowse(wxCommandEvent& event);
    void OnOK(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};

// "%d files" or "%d directories with their contents" joined as the delete
// question and the download dialog word them.
wxString SearchFilesText(int files);
wxString SearchDirectoriesText(int directories);
