/*
 * Asks what to do with a file already open for editing and remembers the answer. Two bits of
 * OPTION_PERSISTENT_CHOICES preselect the retransfer radio button and the "always" checkbox, and
 * both are rewritten after every Run, cancelled or not. Load picks the remote or local layout and
 * must succeed before Run.
 */
#include "interface/edit/edit_existing_dialog.h"

#include "interface/app/options.h"

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

namespace {

// Set when the last remote answer was to download again.
constexpr int retransfer_bit = 1;
// Set when the last answer was applied to the whole batch.
constexpr int always_bit = 2;

}  // namespace

bool CEditExistingDialog::Load(wxWindow* parent, bool remote)
{
    m_remote = remote;
    if (!wxDialogEx::Load(parent, remote ? wxS("ID_EDITEXISTING_REMOTE") : wxS("ID_EDITEXISTING_LOCAL"))) {
        return false;
    }
    if (!FindWindow(XRCID("ID_FILENAME")) || !XRCCTRL(*this, "ID_ALWAYS", wxCheckBox)) {
        return false;
    }
    // Only the remote layout needs the reopen and retransfer radio buttons.
    return !remote || (XRCCTRL(*this, "ID_REOPEN", wxRadioButton) && XRCCTRL(*this, "ID_RETRANSFER", wxRadioButton));
}

int CEditExistingDialog::Run(const wxString& name, size_t fileCount, bool& always)
{
    COptions& options = *COptions::Get();
    int choices = options.GetIntOption(OPTION_PERSISTENT_CHOICES);

    SetChildLabel(XRCID("ID_FILENAME"), name);
    auto* alwaysBox = XRCCTRL(*this, "ID_ALWAYS", wxCheckBox);
    // With one file there is no batch, so the checkbox is hidden and always comes back false.
    if (fileCount < 2) {
        alwaysBox->Hide();
    }
    else {
        alwaysBox->SetValue((choices & always_bit) != 0);
    }
    if (m_remote && (choices & retransfer_bit)) {
        XRCCTRL(*this, "ID_RETRANSFER", wxRadioButton)->SetValue(true);
    }
    Layout();
    GetSizer()->Fit(this);

    const int result = ShowModal();
    int answer = -1;
    // Either affirmative id counts, whichever one the layout's button uses.
    if (result == wxID_OK || result == wxID_YES) {
        if (m_remote && !XRCCTRL(*this, "ID_REOPEN", wxRadioButton)->GetValue()) {
            answer = 2;
            choices |= retransfer_bit;
        }
        else {
            answer = 1;
            if (m_remote) {
                choices &= ~retransfer_bit;
            }
        }
    }
    else {
        // Cancelling answers -1 but still stores the checkbox state below.
        wxBell();
    }
    always = alwaysBox->IsShown() && alwaysBox->GetValue();
    if (always) {
        choices |= always_bit;
    }
    else {
        choices &= ~always_bit;
    }
    options.SetIntOption(OPTION_PERSISTENT_CHOICES, choices);
    return answer;
}
