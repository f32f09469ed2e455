/*
 * Implements the shared half of a comparable file list: it picks three highlight backgrounds from
 * the list's own background, maps a row's comparison flag to one of them, and passes comparison
 * control on to the tab's CComparisonManager. The manager and the other listing are set from
 * outside through SetComparisonManager and SetOtherListing. Until a manager is set, IsComparing is
 * false and ExitComparisonMode does nothing. RefreshComparison and LeaveComparison are how a list
 * reacts to its own changes: the first runs the comparison again or ends it, and the second takes
 * both listings from the manager.
 */
#include "interface/tab/comparable_listing.h"

#include "interface/dialogs/conditional_dialog.h"
#include "interface/tab/comparison_manager.h"
#include "interface/tab/state.h"

#include <wx/intl.h>


CComparableListing::CComparableListing(const wxColour& background)
{
    wxColour different;
    wxColour lonely;
    wxColour newer;
    HighlightColours(background, different, lonely, newer);
    // The array order is 0 different, 1 lonely, 2 newer, and HighlightAttribute must use the same
    // indices.
    m_attributes[0].SetBackgroundColour(different);
    m_attributes[1].SetBackgroundColour(lonely);
    m_attributes[2].SetBackgroundColour(newer);
}

void CComparableListing::HighlightColours(const wxColour& background, wxColour& differentColour,
                                          wxColour& lonelyColour, wxColour& newerColour)
{
    // A background is dark when its channel sum is under 384, about half of white's 765: for
    // example (100, 100, 100) sums to 300 and gets the darker shades, while (200, 200, 200) sums
    // to 600 and gets the lighter ones.
    const bool dark = background.Red() + background.Green() + background.Blue() < 384;
    if (dark) {
        differentColour = wxColour(192, 64, 64);
        lonelyColour = wxColour(192, 192, 64);
        newerColour = wxColour(64, 192, 64);
    }
    else {
        differentColour = wxColour(255, 128, 128);
        lonelyColour = wxColour(255, 255, 128);
        newerColour = wxColour(128, 255, 128);
    }
}

wxItemAttr* CComparableListing::HighlightAttribute(int flag) const
{
    // The flag values are not the array indices (newer is 3 but sits at index 2), so the switch
    // maps them; equal, fill and any other value get no attribute.
    switch (flag) {
    case different:
        return &m_attributes[0];
    case newer:
        return &m_attributes[2];
    case lonely:
        return &m_attributes[1];
    default:
        return nullptr;
    }
}

bool CComparableListing::IsComparing() const
{
    return m_pComparisonManager && m_pComparisonManager->IsComparing();
}

void CComparableListing::ExitComparisonMode()
{
    if (m_pComparisonManager) {
        m_pComparisonManager->ExitComparisonMode();
    }
}

bool CComparableListing::EndComparisonForSorting(wxWindow* parent)
{
    CConditionalDialog dialog(parent, CConditionalDialog::compare_changesorting, true);
    dialog.SetTitle(_("Directory comparison"));
    dialog.AddText(_("Sort order cannot be changed if comparing directories."));
    dialog.AddText(_("End comparison and change sorting order?"));
    if (!dialog.Run()) {
        return false;
    }
    ExitComparisonMode();
    return true;
}

void CComparableListing::RefreshComparison()
{
    if (!IsComparing()) {
        return;
    }
    wxString ignored;
    // Both sides are asked again because either may have changed. The refusal text is not shown
    // here, and a refusal by either side ends the comparison.
    if (ComparisonAllowed(ignored) && m_pOther && m_pOther->ComparisonAllowed(ignored)) {
        m_pComparisonManager->CompareListings();
    }
    else {
        m_pComparisonManager->ExitComparisonMode();
    }
}

void CComparableListing::LeaveComparison(CState* state)
{
    // The state may be null. Only a manager that holds this listing as one of its sides is reset,
    // so a listing that was never attached leaves another pair alone.
    CComparisonManager* manager = state ? state->GetComparisonManager() : nullptr;
    if (manager && (manager->GetLeft() == this || manager->GetRight() == this)) {
        manager->SetListings(nullptr, nullptr);
    }
}
