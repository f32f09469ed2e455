#pragma once

// The main window's toolbar, loaded from the resources ("ID_TOOLBAR") at
// the theme's icon size. It keeps its toggle buttons in step with the view
// options, the filters and the queue, enables the server buttons by the
// current tab, and leaves the message-log button out while the log is a
// page of the queue pane. Its buttons raise menu commands of the main
// frame; the toolbar handles none itself. GUI thread only.

#include "engine/option_change_event_handler.h"
#include "interface/tab/state_event_handler.h"

#include <wx/toolbar.h>

#include <map>

class CMainFrame;

class CToolBar final : public wxToolBar, public CStateEventHandler, public COptionChangeEventHandler
{
public:
    // Made empty by the resource loader.
    CToolBar();
    ~CToolBar() override;

    // Null when the resources have no toolbar of this class.
    static CToolBar* LoadFromResource(CMainFrame* mainFrame);

    void RefreshToolStates();

    // Takes a tool out, remembering its place; false when there is no such
    // tool.
    bool HideTool(int id);
    // Puts a hidden tool back at its place; false when it is not hidden.
    bool RestoreTool(int id);

    void OnStateChange(CState* state, t_statechange_notifications notification, const wxString& data,
                       const void* data2) override;
    void OnOptionsChanged(const changed_options_t& options) override;

private:
    void Toggle(const char* name, bool down);
    void EnableButton(const char* name, bool enabled);

    CMainFrame* m_pMainFrame{};
    // By the position a tool has when nothing is hidden.
    std::map<int, wxToolBarToolBase*> m_hidden_tools;

    wxDECLARE_DYNAMIC_CLASS(CToolBar);
};
