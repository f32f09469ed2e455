/*
 * Shows and stores the speed-limit options. Run reads the enable flag and the inbound and outbound
 * limits from COptions, fills the checkbox and two text fields, and shows the dialog modally.
 * OnOkButton validates both fields with ReadLimit before it writes anything, so a rejected value
 * leaves all three options as they were. The checkbox handler only greys the fields in or out. The
 * enable option is stored as 1 only when the box is checked and at least one limit is nonzero.
 */
#include "interface/dialogs/speed_limits_dialog.h"

#include "engine/option_index.h"
#include "interface/app/message_box.h"
#include "interface/app/options.h"
#include "interface/app/size_format.h"

#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <climits>

wxBEGIN_EVENT_TABLE(CSpeedLimitsDialog, wxDialogEx)
    EVT_BUTTON(wxID_OK, CSpeedLimitsDialog::OnOkButton)
    EVT_CHECKBOX(XRCID("ID_ENABLE_SPEEDLIMITS"), CSpeedLimitsDialog::OnEnableCheckBox)
wxEND_EVENT_TABLE()

namespace {

// The limits are kept in KiB/s; the name follows the size-format option.
wxString LimitUnit()
{
    return GetSizeUnitName(1, 1024);
}

// A limit as typed: a whole decimal number of 0 or more, else -1.
int ReadLimit(const wxString& text)
{
    // Nine digits at most matches SetMaxLength(9) in Run; empty text, such as a cleared field, is
    // rejected rather than read as 0.
    if (text.empty() || text.size() > 9) {
        return -1;
    }
    // Only ASCII digits pass, so signs, spaces and separators fail: "12a", "-5" and " 7" give -1,
    // while "007" gives 7.
    for (wxUniChar c : text) {
        if (c < '0' || c > '9') {
            return -1;
        }
    }
    long long value = 0;
    if (!text.ToLongLong(&value) || value > INT_MAX) {
        return -1;
    }
    return static_cast<int>(value);
}

}  // namespace

void CSpeedLimitsDialog::Run(wxWindow* parent)
{
    if (!Load(parent, wxS("ID_SPEEDLIMITS"))) {
        return;
    }
    auto* enable = XRCCTRL(*this, "ID_ENABLE_SPEEDLIMITS", wxCheckBox);
    auto* download = XRCCTRL(*this, "ID_DOWNLOADLIMIT", wxTextCtrl);
    auto* upload = XRCCTRL(*this, "ID_UPLOADLIMIT", wxTextCtrl);
    auto* downloadUnit = XRCCTRL(*this, "ID_DOWNLOADLIMIT_UNIT", wxStaticText);
    auto* uploadUnit = XRCCTRL(*this, "ID_UPLOADLIMIT_UNIT", wxStaticText);
    if (!enable || !download || !upload || !downloadUnit || !uploadUnit) {
        return;
    }

    COptions* options = COptions::Get();
    const int downloadLimit = options->GetIntOption(OPTION_SPEEDLIMIT_INBOUND);
    const int uploadLimit = options->GetIntOption(OPTION_SPEEDLIMIT_OUTBOUND);
    // Limits of 0 limit nothing: the box shows whether any limit applies.
    const bool enabled =
        options->GetIntOption(OPTION_SPEEDLIMIT_ENABLE) != 0 && (downloadLimit != 0 || uploadLimit != 0);

    // The fields follow the box: when it is unchecked they are greyed but still show the stored
    // values.
    enable->SetValue(enabled);
    download->Enable(enabled);
    upload->Enable(enabled);
    download->SetMaxLength(9);
    upload->SetMaxLength(9);
    // ChangeValue sets the text without emitting a text event.
    download->ChangeValue(wxString::Format(wxS("%d"), downloadLimit));
    upload->ChangeValue(wxString::Format(wxS("%d"), uploadLimit));

    const wxString unit = LimitUnit();
    // The label loaded from the layout serves as the format string, so it must hold one %s for the
    // unit name.
    downloadUnit->SetLabel(wxString::Format(downloadUnit->GetLabel(), unit));
    uploadUnit->SetLabel(wxString::Format(uploadUnit->GetLabel(), unit));

    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    ShowModal();
}

void CSpeedLimitsDialog::OnOkButton(wxCommandEvent&)
{
    const int downloadLimit = ReadLimit(XRCCTRL(*this, "ID_DOWNLOADLIMIT", wxTextCtrl)->GetValue());
    if (downloadLimit < 0) {
        // The first bad field stops the check with a message, and the dialog stays open for
        // correction.
        wxMessageBoxEx(wxString::Format(_("Please enter a download speed limit greater or equal to 0 %s/s."),
                                        LimitUnit()),
                       _("Speed Limits"), wxOK, this);
        return;
    }
    const int uploadLimit = ReadLimit(XRCCTRL(*this, "ID_UPLOADLIMIT", wxTextCtrl)->GetValue());
    if (uploadLimit < 0) {
        wxMessageBoxEx(wxString::Format(_("Please enter an upload speed limit greater or equal to 0 %s/s."),
                                        LimitUnit()),
                       _("Speed Limits"), wxOK, this);
        return;
    }

    COptions* options = COptions::Get();
    options->SetIntOption(OPTION_SPEEDLIMIT_INBOUND, downloadLimit);
    options->SetIntOption(OPTION_SPEEDLIMIT_OUTBOUND, uploadLimit);
    const bool enable = XRCCTRL(*this, "ID_ENABLE_SPEEDLIMITS", wxCheckBox)->GetValue();
    // Example: with the box checked and both limits 0, this stores 0, so the next Run shows the
    // box unchecked, matching the rule Run applies when reading.
    options->SetIntOption(OPTION_SPEEDLIMIT_ENABLE, enable && (downloadLimit != 0 || uploadLimit != 0) ? 1 : 0);
    EndModal(wxID_OK);
}

void CSpeedLimitsDialog::OnEnableCheckBox(wxCommandEvent& event)
{
    // Only the enabled state changes; the typed values are kept, and OK still validates and saves
    // them even while greyed.
    const bool enabled = event.IsChecked();
    XRCCTRL(*this, "ID_DOWNLOADLIMIT", wxTextCtrl)->Enable(enabled);
    XRCCTRL(*this, "ID_UPLOADLIMIT", wxTextCtrl)->Enable(enabled);
}
