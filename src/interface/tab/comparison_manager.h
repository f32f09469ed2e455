#pragma once

// The directory comparison of one tab's local and remote file lists, owned
// by the tab's state. While it is on, both lists show the union of the two
// directories in one row order, each entry marked equal, different (by
// size), newer (by date) or lonely, facing a fill row where the other side
// lacks it; the lists colour the marks and scroll together. Every start,
// refusal and end is announced as STATECHANGE_COMPARISON. GUI thread only.

class CComparableListing;
class CState;

class CComparisonManager final
{
public:
    // Made by the state for itself.
    explicit CComparisonManager(CState& state);

    CComparisonManager(const CComparisonManager&) = delete;
    CComparisonManager& operator=(const CComparisonManager&) = delete;

    // Both or neither: the tab's local and remote list. A running
    // comparison ends first; the old lists forget each other.
    void SetListings(CComparableListing* left, CComparableListing* right);
    CComparableListing* GetLeft() const { return m_pLeft; }
    CComparableListing* GetRight() const { return m_pRight; }

    // Whether a comparison is on.
    bool IsComparing() const { return m_comparing; }

    // Starts or repeats a comparison; true when it ran. Without both
    // listings nothing happens; different filters on the two sides or a
    // list that refuses are told in a message box.
    bool CompareListings();
    // Ends a comparison; nothing while none is on.
    void ExitComparisonMode();

private:
    // Tells the user why not (STATECHANGE_COMPARISON first).
    void Refuse(const wxString& message);

    CState& m_state;
    CComparableListing* m_pLeft{};
    CComparableListing* m_pRight{};
    bool m_comparing{false};
};
