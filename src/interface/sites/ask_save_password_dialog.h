#pragma once

// The one-time question whether the client may remember passwords at all,
// asked at a quick connect while option "Prompt password change" is armed
// and no site is stored yet. "No" switches saved server records to keeping
// no passwords (kiosk mode 1).

#include "interface/app/dialog_ex.h"

class CAskSavePasswordDialog final : public wxDialogEx
{
public:
    // False only when the user closed the dialog without OK.
    static bool Run(wxWindow* parent);

    bool Create();

private:
    void OnRadioButtonChanged(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
