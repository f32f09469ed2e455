#pragma once

// The interface page: the pane layout (shown on the main window at once,
// stored only on OK), the message log's position, the tray, idle sleep, the
// speed display, password saving, the Site Manager at start-up and what a
// new connection does while one is open.

#include "interface/settings/options_page.h"

class COptionsPageInterface final : public COptionsPage
{
public:
    wxString GetResourceName() const override { return wxS("ID_SETTINGS_INTERFACE"); }
    bool LoadPage() override;
    bool SavePage() override;

private:
    void OnLayoutChanged(wxCommandEvent& event);

    // Option 126 is fixed by the defaults file or forbids saving for good.
    bool PasswordSavingLocked();

    wxDECLARE_EVENT_TABLE();
};
