#pragma once

// The base of the client's dialogs: the layout comes from the XRC resources
// by name, Escape anywhere acts as Cancel, static texts can be set wrapped
// to a width, and modal shows are counted so that nothing pops up
// unrequested while the user is busy with another dialog.

#include "interface/app/wrap_engine.h"

#include <wx/dialog.h>

class wxDialogEx : public wxDialog, public CWrapEngine
{
public:
    // Loads the XRC dialog `name` into this object; false when no resource
    // defines it.
    bool Load(wxWindow* parent, const wxString& name);

    // Sets the label of the static text `id`; with a width it is wrapped
    // to that many pixels first. False when there is no such static text.
    bool SetChildLabel(int id, const wxString& label, unsigned long maxLength = 0);

    // Centres the dialog, releases the mouse capture and shows it modally,
    // counted as a shown dialog.
    int ShowModal() override;

    // Puts `wnd` where `old` sits in the dialog's sizer tree and destroys
    // `old`; false (nothing destroyed) when the sizers do not hold `old`.
    bool ReplaceControl(wxWindow* old, wxWindow* wnd);

    // True when an unrequested dialog may pop up now: no modal dialog and no
    // message box open, no mouse button down, no mouse capture.
    static bool CanShowPopupDialog();

    // Modal dialogs shown at this moment.
    static int ShownDialogs();

    // Counts a modal dialog that is not a wxDialogEx for as long as it lives.
    class ShownDialogCount final
    {
    public:
        ShownDialogCount();
        ~ShownDialogCount();
        ShownDialogCount(const ShownDialogCount&) = delete;
        ShownDialogCount& operator=(const ShownDialogCount&) = delete;
    };

protected:
    virtual void OnChar(wxKeyEvent& event);

    wxDECLARE_EVENT_TABLE();
};
