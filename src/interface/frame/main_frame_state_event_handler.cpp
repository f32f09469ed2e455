/*
 * Keeps the main frame's title and closed tabs in step with tab state. The constructor registers
 * with the context manager for remote-idle, server and context-change notifications. Every other
 * notification sets the product title and, for a tab whose controls have tabIndex -1, completes
 * its disconnect.
 */
#include "interface/frame/main_frame_state_event_handler.h"

#include "interface/frame/context_control.h"
#include "interface/frame/main_frame.h"
#include "interface/tab/context_manager.h"
#include "interface/tab/state.h"

const wxChar CMainFrameStateEventHandler::kProductTitle[] = wxS("\u6668\u5e06\u4e91\u76d8");

CMainFrameStateEventHandler::CMainFrameStateEventHandler(CMainFrame& mainFrame)
    : CStateEventHandler(nullptr)
    , m_mainFrame(mainFrame)
{
    CContextManager* manager = CContextManager::Get();
    manager->RegisterHandler(this, STATECHANGE_REMOTE_IDLE, false, true);
    manager->RegisterHandler(this, STATECHANGE_SERVER, false, true);
    manager->RegisterHandler(this, STATECHANGE_CHANGEDCONTEXT, false, false);
}

void CMainFrameStateEventHandler::OnStateChange(CState* state, t_statechange_notifications notification,
                                                const wxString&, const void*)
{
    // Context changes are registered for but need nothing here.
    if (notification == STATECHANGE_CHANGEDCONTEXT) {
        return;
    }
    m_mainFrame.SetTitle(kProductTitle);
    if (!state || !m_mainFrame.GetContextControl()) {
        return;
    }
    CContextControl::_context_controls* controls = m_mainFrame.GetContextControl()->GetControlsFromState(state);
    if (controls && controls->tabIndex == -1) {
        // Closed while busy: the disconnect completes now.
        state->Disconnect();
    }
}
