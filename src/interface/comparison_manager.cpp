/*
 * Idle comparison manager: CompareListings returns false, and ExitComparisonMode only clears the
 * flag.
 */
#include "interface/comparison_manager.h"

CComparisonManager::CComparisonManager(CState& state)
    : m_state(state)
{
}

bool CComparisonManager::CompareListings()
{
    return false;
}

void CComparisonManager::ExitComparisonMode()
{
    m_comparing = false;
}
