#pragma once

// Writes the Site Manager entries and the settings, as the user chooses,
// into one XML file that the import reads back, also in another
// installation.

#include "interface/dialog_ex.h"

#include <functional>

class CExportDialog final : public wxDialogEx
{
public:
    explicit CExportDialog(wxWindow* mainFrame);

    // The whole export; every outcome is shown to the user.
    void Run();

    // The save-file chooser: returns the chosen name, empty when cancelled.
    // Tests answer it in place of the framework's chooser. Returns the
    // previous one; an empty function restores the framework's.
    using FileChooser = std::function<wxString(wxWindow* parent, const wxString& title)>;
    static FileChooser SetFileChooser(FileChooser chooser);

private:
    wxWindow* m_pMainFrame;
};
