#pragma once

// The update-check page: how often and for which kind of release the client
// checks for updates, and a button that checks at once.

#include "interface/settings/options_page.h"

class COptionsPageUpdateCheck final : public COptionsPage
{
public:
    wxString GetResourceName() const override { return wxS("ID_SETTINGS_UPDATECHECK"); }
    bool LoadPage() override;
    bool SavePage() override;
    // Asks before nightly builds are newly chosen; answering other than Yes
    // puts the stored kind back. Always true.
    bool Validate() override;

private:
    // The stored kind of release, 1 when outside 0 to 2.
    int StoredType() const;
    void OnRunUpdateCheck(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
