#pragma once

// One side of a tab's directory comparison: a file list that the tab's
// CComparisonManager walks in its sort order and that then shows the rows
// the walk gave it, coloured by their comparison flags. Every file list
// derives from it (through CFileListCtrl). The highlight colours are chosen
// once from the list's background: darker shades on a dark background.
// GUI thread only.

#include <wx/listbase.h>
#include <wx/string.h>

#include <cstdint>

class CComparisonManager;
class wxWindow;
class CState;
class CTimestamp;

class CComparableListing
{
public:
    // The comparison flags of a row.
    enum Flag
    {
        equal = 0,
        fill = 1,
        different = 2,
        newer = 3,
        lonely = 4
    };

    // The colours follow the list's background.
    explicit CComparableListing(const wxColour& background);
    virtual ~CComparableListing() = default;

    CComparableListing(const CComparableListing&) = delete;
    CComparableListing& operator=(const CComparableListing&) = delete;

    // Whether this listing can take part; on refusal `error` may say why.
    virtual bool ComparisonAllowed(wxString& error) const = 0;
    // Empties the comparison rows; the walk starts again at the first entry
    // in sort order.
    virtual void StartComparison() = 0;
    // The next entry in sort order; false at the end.
    virtual bool NextCompareEntry(wxString& name, bool& dir, int64_t& size, CTimestamp& date) = 0;
    // One row: a fill row for flag 1, else the entry NextCompareEntry gave last.
    virtual void AddComparisonEntry(int flag) = 0;
    // Shows the rows added during the walk.
    virtual void EndComparisonPass() = 0;
    // Scrolls so that the row is the top row.
    virtual void ScrollTopRow(long row) = 0;
    // Back to the normal rows.
    virtual void OnExitComparisonMode() = 0;

    // A manager is set and compares.
    bool IsComparing() const;
    // Asks the manager to end the comparison.
    void ExitComparisonMode();
    // A new sort order was asked for while comparing: asks the user
    // (question 7, which they may switch off) whether to end the comparison,
    // and ends it on Yes. True when the comparison has ended.
    bool EndComparisonForSorting(wxWindow* parent);
    // After the contents changed: compares again while a comparison is on,
    // or ends it when either side refuses now.
    void RefreshComparison();

    // A listing that goes away takes both listings from the tab's manager
    // (when it is one of them), which ends a running comparison.
    void LeaveComparison(CState* state);

    void SetOtherListing(CComparableListing* other) { m_pOther = other; }
    CComparableListing* GetOtherListing() const { return m_pOther; }
    void SetComparisonManager(CComparisonManager* manager) { m_pComparisonManager = manager; }

    // The background of a row by its flag; null for equal and fill rows.
    wxItemAttr* HighlightAttribute(int flag) const;
    // The three backgrounds for a background colour (different, lonely,
    // newer).
    static void HighlightColours(const wxColour& background, wxColour& differentColour, wxColour& lonelyColour,
                                 wxColour& newerColour);

private:
    CComparableListing* m_pOther{};
    CComparisonManager* m_pComparisonManager{};
    mutable wxItemAttr m_attributes[3];
};
