/*
 * Edits the transfer settings through a table of bindings that LoadPage and SavePage hand to the
 * base class, plus steps the table cannot do. LoadPage also puts the unit into the two speed-limit
 * labels and lists the characters that will be replaced. Validate checks the counts, the speed
 * limits and the replacement character in that order. The speed-limit check box enables or
 * disables the controls in speedLimitControls.
 */
#include "interface/settings/optionspage_transfer.h"

#include "engine/option_index.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/app/size_format.h"
#include "interface/settings/options_page_checks.h"

#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <climits>

wxBEGIN_EVENT_TABLE(COptionsPageTransfer, COptionsPage)
    EVT_CHECKBOX(XRCID("ID_ENABLE_SPEEDLIMITS"), COptionsPageTransfer::OnToggleSpeedLimitEnable)
wxEND_EVENT_TABLE()

namespace {

// In the order of saving.
const std::initializer_list<COptionsPage::Binding> bindings = {
    {"ID_ENABLE_SPEEDLIMITS", COptionsPage::Mapping::check, OPTION_SPEEDLIMIT_ENABLE},
    {"ID_NUMTRANSFERS", COptionsPage::Mapping::spin, OPTION_NUMTRANSFERS},
    {"ID_NUMDOWNLOADS", COptionsPage::Mapping::spin, OPTION_CONCURRENTDOWNLOADLIMIT},
    {"ID_NUMUPLOADS", COptionsPage::Mapping::spin, OPTION_CONCURRENTUPLOADLIMIT},
    {"ID_DOWNLOADLIMIT", COptionsPage::Mapping::text, OPTION_SPEEDLIMIT_INBOUND},
    {"ID_UPLOADLIMIT", COptionsPage::Mapping::text, OPTION_SPEEDLIMIT_OUTBOUND},
    {"ID_BURSTTOLERANCE", COptionsPage::Mapping::choice, OPTION_SPEEDLIMIT_BURSTTOLERANCE},
    {"ID_REPLACE", COptionsPage::Mapping::text, OPTION_INVALID_CHAR_REPLACE},
    {"ID_ENABLE_REPLACE", COptionsPage::Mapping::check, OPTION_INVALID_CHAR_REPLACE_ENABLE},
    {"ID_ENABLE_PREALLOCATION", COptionsPage::Mapping::check, OPTION_PREALLOCATE_SPACE},
};

// These controls are enabled only while speed limits are on; LoadPage and SetCtrlState both walk
// this list.
const char* const speedLimitControls[] = {"ID_DOWNLOADLIMIT", "ID_UPLOADLIMIT", "ID_BURSTTOLERANCE"};

}  // namespace

bool COptionsPageTransfer::LoadPage()
{
    auto* downloadLimit = Find<wxTextCtrl>(XRCID("ID_DOWNLOADLIMIT"));
    auto* uploadLimit = Find<wxTextCtrl>(XRCID("ID_UPLOADLIMIT"));
    auto* downloadUnit = Find<wxStaticText>(XRCID("ID_DOWNLOADLIMIT_UNIT"));
    auto* uploadUnit = Find<wxStaticText>(XRCID("ID_UPLOADLIMIT_UNIT"));
    // The unit labels are rebuilt from their own text below, so all four controls must exist
    // before anything is loaded.
    if (!downloadLimit || !uploadLimit || !downloadUnit || !uploadUnit) {
        return false;
    }

    bool failure = false;
    LoadBindings(bindings, failure);

    // The stored option decides here; after LoadBindings, the check box holds the same value.
    const bool enabled = m_pOptions->GetIntOption(OPTION_SPEEDLIMIT_ENABLE) != 0;
    for (const char* name : speedLimitControls) {
        // A missing control is skipped here, unlike in SetCtrlState.
        if (wxWindow* control = FindWindow(XRCID(name))) {
            control->Enable(enabled);
        }
    }

    // The labels hold their format, "%s" standing for the unit.
    const wxString unit = GetSizeUnitName(1, 1024);
    downloadUnit->SetLabel(wxString::Format(downloadUnit->GetLabel(), unit));
    uploadUnit->SetLabel(wxString::Format(uploadUnit->GetLabel(), unit));

    // A failure in setting this text also fails the load.
    SetStaticText(XRCID("ID_REPLACED"),
                  wxString::Format(_("The following characters will be replaced: %s"), InvalidFileNameCharacters()),
                  failure);
    return !failure;
}

bool COptionsPageTransfer::SavePage()
{
    SaveBindings(bindings);
    return true;
}

bool COptionsPageTransfer::Validate()
{
    // At least one transfer and at most ten, so 0 or 11 is refused. Downloads and uploads below
    // may be 0.
    const int transfers = GetSpin(XRCID("ID_NUMTRANSFERS"));
    if (transfers < 1 || transfers > 10) {
        return DisplayError(wxS("ID_NUMTRANSFERS"),
                            _("Please enter a number between 1 and 10 for the number of concurrent transfers."));
    }
    const int downloads = GetSpin(XRCID("ID_NUMDOWNLOADS"));
    if (downloads < 0 || downloads > 10) {
        return DisplayError(wxS("ID_NUMDOWNLOADS"),
                            _("Please enter a number between 0 and 10 for the number of concurrent downloads."));
    }
    const int uploads = GetSpin(XRCID("ID_NUMUPLOADS"));
    if (uploads < 0 || uploads > 10) {
        return DisplayError(wxS("ID_NUMUPLOADS"),
                            _("Please enter a number between 0 and 10 for the number of concurrent uploads."));
    }
    // Checked even while the limits are off: the values are stored anyway.
    const wxString unit = GetSizeUnitName(1, 1024);
    // Any integer from 0 to INT_MAX passes, so "-1" is refused. The message names the same unit as
    // the labels.
    if (!IsIntegerInRange(GetText(XRCID("ID_DOWNLOADLIMIT")), 0, INT_MAX)) {
        return DisplayError(wxS("ID_DOWNLOADLIMIT"),
                            wxString::Format(_("Please enter a download speed limit greater or equal to 0 %s/s."), unit));
    }
    if (!IsIntegerInRange(GetText(XRCID("ID_UPLOADLIMIT")), 0, INT_MAX)) {
        return DisplayError(wxS("ID_UPLOADLIMIT"),
                            wxString::Format(_("Please enter an upload speed limit greater or equal to 0 %s/s."), unit));
    }
    // The replacement character must itself be allowed in file names.
    if (!IsAllowedReplacement(GetText(XRCID("ID_REPLACE")))) {
        return DisplayError(wxS("ID_REPLACE"),
                            _("You cannot replace an invalid character with another invalid character. Please enter "
                              "a character that is allowed in filenames."));
    }
    // Each check returns at the first bad field, so only one error is raised at a time.
    return true;
}

void COptionsPageTransfer::SetCtrlState()
{
    // Reads the check box's current, unsaved state.
    const bool enabled = GetCheck(XRCID("ID_ENABLE_SPEEDLIMITS"));
    for (const char* name : speedLimitControls) {
        // Unlike in LoadPage, the controls are not null-checked here.
        FindWindow(XRCID(name))->Enable(enabled);
    }
}

void COptionsPageTransfer::OnToggleSpeedLimitEnable(wxCommandEvent&)
{
    SetCtrlState();
}
