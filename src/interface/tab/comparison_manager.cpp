/*
 * Runs a directory comparison between two listings. CompareListings checks the filters and each
 * side's consent, reads the comparison options into settings, marks both listings as managed by
 * this object, and drives RunComparisonWalk between StartComparison and EndComparisonPass on each
 * side. m_comparing is the only comparison state. ExitComparisonMode clears it and returns both
 * lists to their normal rows. Every change of that flag, and every refusal, is announced through
 * the state as STATECHANGE_COMPARISON.
 */
#include "interface/tab/comparison_manager.h"

#include "interface/app/message_box.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/filters/filter_manager.h"
#include "interface/tab/comparable_listing.h"
#include "interface/tab/comparison_walk.h"
#include "interface/tab/state.h"
#include "interface/views/file_list_sort.h"

#include <wx/intl.h>

CComparisonManager::CComparisonManager(CState& state)
    : m_state(state)
{
}

void CComparisonManager::SetListings(CComparableListing* left, CComparableListing* right)
{
    // !left != !right is true when exactly one pointer is null. Such a half pair is ignored, and
    // the current listings stay.
    if (!left != !right) {
        return;
    }
    // Ending the comparison first lets OnExitComparisonMode reach the old lists before they are
    // replaced.
    ExitComparisonMode();
    if (m_pLeft) {
        m_pLeft->SetOtherListing(nullptr);
    }
    if (m_pRight) {
        m_pRight->SetOtherListing(nullptr);
    }
    m_pLeft = left;
    m_pRight = right;
    if (m_pLeft) {
        m_pLeft->SetOtherListing(m_pRight);
        m_pRight->SetOtherListing(m_pLeft);
    }
}

void CComparisonManager::Refuse(const wxString& message)
{
    m_state.NotifyHandlers(STATECHANGE_COMPARISON);
    wxMessageBoxEx(message, _("Directory comparison failed"), wxICON_EXCLAMATION);
}

bool CComparisonManager::CompareListings()
{
    // SetListings keeps both sides set or both null.
    if (!m_pLeft || !m_pRight) {
        return false;
    }

    CFilterManager filters;
    // A refusal here returns before m_comparing is set. A repeated comparison that is refused
    // therefore leaves the flag true, and RefreshComparison does not exit in that case.
    if (CFilterManager::HasActiveFilters() && !filters.HasSameLocalAndRemoteFilters()) {
        Refuse(_("Cannot compare directories, different filters for local and remote directories are enabled"));
        return false;
    }
    for (CComparableListing* listing : {m_pLeft, m_pRight}) {
        wxString error;
        if (!listing->ComparisonAllowed(error)) {
            Refuse(error);
            return false;
        }
    }

    COptions& options = *COptions::Get();
    CComparisonSettings settings;
    // Mode 0 compares sizes; any other value compares dates, with the threshold in minutes.
    settings.compareDates = options.GetIntOption(OPTION_COMPARISONMODE) != 0;
    settings.thresholdMinutes = options.GetIntOption(OPTION_COMPARISON_THRESHOLD);
    // The lists sort by name ascending while they compare: the walk groups
    // directories as their sort then does.
    settings.dirSortMode =
        CFileListCtrlSortBase::DirSortModeFromOption(options.GetIntOption(OPTION_FILELIST_DIRSORT), 0);
    settings.nameSortMode = options.GetIntOption(OPTION_FILELIST_NAMESORT);
    settings.hideIdentical = options.GetIntOption(OPTION_COMPARE_HIDEIDENTICAL) != 0;

    // IsComparing on a listing becomes true only from here, since it needs both a manager and the
    // manager's flag.
    m_pLeft->SetComparisonManager(this);
    m_pRight->SetComparisonManager(this);
    m_comparing = true;
    m_state.NotifyHandlers(STATECHANGE_COMPARISON);

    // Both lists drop their old comparison rows before the walk adds new rows to them in lockstep.
    m_pLeft->StartComparison();
    m_pRight->StartComparison();
    RunComparisonWalk(*m_pLeft, *m_pRight, settings);
    m_pRight->EndComparisonPass();
    m_pLeft->EndComparisonPass();
    return true;
}

void CComparisonManager::ExitComparisonMode()
{
    // The early return keeps a repeated call from notifying the handlers again.
    if (!m_comparing) {
        return;
    }
    m_comparing = false;
    if (m_pLeft) {
        m_pLeft->OnExitComparisonMode();
    }
    if (m_pRight) {
        m_pRight->OnExitComparisonMode();
    }
    m_state.NotifyHandlers(STATECHANGE_COMPARISON);
}
