/*
 * The idle walk: NextOperation never sends a command, failed listings and state changes are
 * ignored, and stopping has an effect only while a mode other than recursive_none is set.
 */
#include "interface/recursive_operation.h"

#include "interface/state.h"

CRecursiveOperation::CRecursiveOperation(CState& state)
    : CStateEventHandler(&state)
{
}

bool CRecursiveOperation::NextOperation()
{
    return false;
}

void CRecursiveOperation::StopRecursiveOperation()
{
    if (m_operationMode == recursive_none) {
        return;
    }
    // The mode is cleared before the notification, so handlers of STATECHANGE_REMOTE_IDLE already
    // find the walk at rest.
    m_operationMode = recursive_none;
    if (m_pState) {
        m_pState->NotifyHandlers(STATECHANGE_REMOTE_IDLE);
    }
}

void CRecursiveOperation::ListingFailed(int)
{
}

void CRecursiveOperation::OnStateChange(CState*, t_statechange_notifications, const wxString&, const void*)
{
}
