#pragma once

// The about dialog: the client's version, how it was built, the versions of
// the linked libraries and the operating system, and a button that copies
// the same facts as a plain-text report to the clipboard.

#include "interface/app/dialog_ex.h"
#include "interface/dialogs/build_report.h"

class CAboutDialog final : public wxDialogEx
{
public:
    // The facts of this build unless a test gives others.
    explicit CAboutDialog(t_buildFacts facts = t_buildFacts::Current());

    // Loads and fills "ID_ABOUT"; false when the layout or one of the
    // version, build date and compiler texts is missing.
    bool Create(wxWindow* parent);

private:
    void OnOK(wxCommandEvent& event);
    void OnCopy(wxCommandEvent& event);

    t_buildFacts m_facts;

    wxDECLARE_EVENT_TABLE();
};
