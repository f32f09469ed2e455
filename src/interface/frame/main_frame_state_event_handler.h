#pragma once

// The main frame's listener for every tab's idle and server notifications:
// the first one gives the window its product title, and a tab that was
// closed while busy is disconnected once it reports.

#include "interface/tab/state_event_handler.h"

class CMainFrame;

class CMainFrameStateEventHandler final : public CStateEventHandler
{
public:
    explicit CMainFrameStateEventHandler(CMainFrame& mainFrame);

    void OnStateChange(CState* state, t_statechange_notifications notification, const wxString& data,
                       const void* data2) override;

    // The title once a tab has reported.
    static const wxChar kProductTitle[];

private:
    CMainFrame& m_mainFrame;
};
