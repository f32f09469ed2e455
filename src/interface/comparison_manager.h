#pragma once

// The directory comparison of one tab's local and remote file lists. This is
// its idle form: the tab has no lists to compare yet, so a comparison never
// starts and the manager is never comparing.

class CState;

class CComparisonManager final
{
public:
    // Made by the state for itself.
    explicit CComparisonManager(CState& state);

    CComparisonManager(const CComparisonManager&) = delete;
    CComparisonManager& operator=(const CComparisonManager&) = delete;

    // Whether a comparison is on.
    bool IsComparing() const { return m_comparing; }

    // Starts or repeats a comparison; true when it ran. Without both
    // listings nothing happens.
    bool CompareListings();
    // Ends a comparison; nothing while none is on.
    void ExitComparisonMode();

private:
    CState& m_state;
    bool m_comparing{false};
};
