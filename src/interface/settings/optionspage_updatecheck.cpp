/*
 * Maps two stored options, whether to check and the interval in days, onto a three-entry choice (0
 * off, 1 daily, 2 weekly). A second choice maps straight to the kind of release, kept within 0 to
 * 2 by ValidType. Validate asks before nightly builds are newly chosen. The button validates and
 * saves the page at once, then shows the update dialog.
 */
#include "interface/settings/optionspage_updatecheck.h"

#include "interface/app/message_box.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/update/update_dialog.h"
#include "interface/update/updater.h"

#include <wx/intl.h>
#include <wx/xrc/xmlres.h>

namespace {

// The kinds of release: stable, beta, nightly.
constexpr int kNightly = 2;
// The interval of the weekly check in days; shorter ones are daily.
constexpr int kWeekly = 7;

int ValidType(int type)
{
    // Out-of-range kinds become 1, so 5 or -1 both give 1.
    return type >= 0 && type <= kNightly ? type : 1;
}

}  // namespace

wxBEGIN_EVENT_TABLE(COptionsPageUpdateCheck, COptionsPage)
    EVT_BUTTON(XRCID("ID_RUNUPDATECHECK"), COptionsPageUpdateCheck::OnRunUpdateCheck)
wxEND_EVENT_TABLE()

bool COptionsPageUpdateCheck::LoadPage()
{
    bool failure = false;
    int check = 0;
    if (m_pOptions->GetIntOption(OPTION_UPDATECHECK) != 0) {
        // An interval of 3 days shows as daily; 7 or 14 shows as weekly.
        check = m_pOptions->GetIntOption(OPTION_UPDATECHECK_INTERVAL) < kWeekly ? 1 : 2;
    }
    SetChoice(XRCID("ID_UPDATECHECK"), check, failure);
    SetChoice(XRCID("ID_UPDATETYPE"), StoredType(), failure);
    return !failure;
}

bool COptionsPageUpdateCheck::SavePage()
{
    // Saving can change the stored interval: daily always stores 1, so a stored 3 becomes 1.
    switch (GetChoice(XRCID("ID_UPDATECHECK"))) {
    case 1:
        m_pOptions->SetIntOption(OPTION_UPDATECHECK, 1);
        m_pOptions->SetIntOption(OPTION_UPDATECHECK_INTERVAL, 1);
        break;
    case 2:
        m_pOptions->SetIntOption(OPTION_UPDATECHECK, 1);
        m_pOptions->SetIntOption(OPTION_UPDATECHECK_INTERVAL, kWeekly);
        break;
    // Entry 0, or any other value, turns the check off with interval 0.
    default:
        m_pOptions->SetIntOption(OPTION_UPDATECHECK, 0);
        m_pOptions->SetIntOption(OPTION_UPDATECHECK_INTERVAL, 0);
        break;
    }
    m_pOptions->SetIntOption(OPTION_UPDATECHECK_CHECKBETA, ValidType(GetChoice(XRCID("ID_UPDATETYPE"))));
    return true;
}

bool COptionsPageUpdateCheck::Validate()
{
    // Asks only when nightly is not already stored, so saving again later does not ask again.
    if (GetChoice(XRCID("ID_UPDATETYPE")) == kNightly &&
        m_pOptions->GetIntOption(OPTION_UPDATECHECK_CHECKBETA) != kNightly) {
        const int answer = wxMessageBoxEx(
            _("Warning, use nightly builds at your own risk.\nNo support is given for nightly builds.\nNightly "
              "builds may not work as expected and might even damage your system.\n\nDo you really want to check "
              "for nightly builds?"),
            _("Updates"), wxICON_EXCLAMATION | wxYES_NO, this);
        if (answer != wxYES) {
            bool failure = false;
            // The choice is put back to the stored kind, and Validate still returns true, so the
            // reverted kind is what gets saved.
            SetChoice(XRCID("ID_UPDATETYPE"), StoredType(), failure);
        }
    }
    return true;
}

int COptionsPageUpdateCheck::StoredType() const
{
    return ValidType(m_pOptions->GetIntOption(OPTION_UPDATECHECK_CHECKBETA));
}

void COptionsPageUpdateCheck::OnRunUpdateCheck(wxCommandEvent&)
{
    // The page's options are stored at once, whatever becomes of the dialog.
    if (!Validate() || !SavePage()) {
        return;
    }
    CUpdater* updater = CUpdater::GetInstance();
    if (!updater) {
        return;
    }
    // Init runs before the dialog is given the updater.
    updater->Init();
    CUpdateDialog dialog(this, *updater);
    dialog.ShowModal();
}
