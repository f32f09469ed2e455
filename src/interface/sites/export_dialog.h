#pragma once

// Writes the Site Manager entries, the settings and the transfer queue, as
// the user chooses, into one XML file that the import reads back, also in
// another installation.

#include "interface/app/dialog_ex.h"

#include <functional>

class CQueueView;

class CExportDialog final : public wxDialogEx
{
public:
    // Without a queue view the queue is not offered.
    CExportDialog(wxWindow* mainFrame, CQueueView* queue);

    // The whole export; every outcome is shown to the user.
    void Run();

    // The save-file chooser: returns the chosen name, empty when cancelled.
    // Tests answer it in place of the framework's chooser. Returns the
    // previous one; an empty function restores the framework's.
    using FileChooser = std::function<wxString(wxWindow* parent, const wxString& title)>;
    static FileChooser SetFileChooser(FileChooser chooser);

private:
    wxWindow* m_pMainFrame;
    CQueueView* m_pQueue;
};
