#pragma once

// The dialog in which the user sets the transfer speed limits: whether they
// apply ("Enable speed limits") and the download and upload limits, in KiB
// per second, that the engines' rate limiter follows. Built on the stack for
// one Run; closing it without OK changes nothing.

#include "interface/app/dialog_ex.h"

class CSpeedLimitsDialog final : public wxDialogEx
{
public:
    CSpeedLimitsDialog() = default;

    // Fills the dialog from the options and shows it modally. Nothing
    // happens when the layout cannot be loaded.
    void Run(wxWindow* parent);

private:
    void OnOkButton(wxCommandEvent& event);
    void OnEnableCheckBox(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
