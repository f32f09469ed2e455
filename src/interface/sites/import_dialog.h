#pragma once

// Reads a file written by the export (or an older version's site list) and
// merges the categories the user chooses into this installation: sites
// into "sitemanager", settings into the options store, the queue into the
// transfer queue.

#include "interface/app/dialog_ex.h"

#include <functional>

class CQueueView;

class CImportDialog final : public wxDialogEx
{
public:
    // Without a queue view no queue is offered.
    CImportDialog(wxWindow* mainFrame, CQueueView* queue);

    // The whole import; every outcome is shown to the user.
    void Run();

    // The open-file chooser: returns the chosen name, empty when cancelled.
    // Tests answer it in place of the framework's chooser. Returns the
    // previous one; an empty function restores the framework's.
    using FileChooser = std::function<wxString(wxWindow* parent, const wxString& title)>;
    static FileChooser SetFileChooser(FileChooser chooser);

private:
    // Shows the categories of the file; false unless the user chose OK.
    bool AskCategories(bool sites, bool settings, bool queue);
    bool IsChecked(const char* name) const;

    wxWindow* m_pMainFrame;
    CQueueView* m_pQueue;
};
