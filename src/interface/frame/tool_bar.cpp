/*
 * Loads the main toolbar from the resources and keeps its buttons in step with the application.
 * State notifications from the current tab call OnStateChange, and option changes call
 * OnOptionsChanged; both only toggle, enable, hide or restore tools by resource id. Hidden tools
 * are taken out of the bar and kept in m_hidden_tools, keyed by the position they would have with
 * nothing hidden, so HideTool and RestoreTool can put them back in order whatever else is hidden.
 */
#include "interface/frame/tool_bar.h"

#include "interface/app/options.h"
#include "interface/app/theme_provider.h"
#include "interface/filters/filter_manager.h"
#include "interface/frame/main_frame.h"
#include "interface/frame/toolbar_xml_handler.h"
#include "interface/queue/queue_view.h"
#include "interface/tab/comparison_manager.h"
#include "interface/tab/context_manager.h"
#include "interface/tab/state.h"

#include <wx/xrc/xmlres.h>

wxIMPLEMENT_DYNAMIC_CLASS(CToolBar, wxToolBar);

namespace {

// Reads an integer option from the global options.
int Opt(unsigned int option)
{
    return COptions::Get()->GetIntOption(option);
}

}  // namespace

CToolBar::CToolBar()
    : CStateEventHandler(nullptr)
{
}

CToolBar::~CToolBar()
{
    // Tools taken out with RemoveTool belong to the caller, so the hidden ones are deleted here.
    for (auto& entry : m_hidden_tools) {
        delete entry.second;
    }
}

// The icon size must be set before loading, because the toolbar handler reads it while it creates
// each tool's bitmaps.
CToolBar* CToolBar::LoadFromResource(CMainFrame* mainFrame)
{
    // 1
    wxToolBarXmlHandlerEx::SetIconSize(
        CThemeProvider::GetIconSizeForName(COptions::Get()->GetStringOption(OPTION_THEME_ICONSIZE)));

    // 2
    wxToolBar* loaded = wxXmlResource::Get()->LoadToolBar(mainFrame, wxS("ID_TOOLBAR"));
    // A toolbar of any other class is destroyed, and the caller gets null.
    auto* toolbar = wxDynamicCast(loaded, CToolBar);
    if (!toolbar) {
        if (loaded) {
            loaded->Destroy();
        }
        return nullptr;
    }

    // 3
    toolbar->m_pMainFrame = mainFrame;

    // 4
    CContextManager* manager = CContextManager::Get();
    // Each notification registered here is handled in OnStateChange.
    for (const auto notification : {STATECHANGE_REMOTE_IDLE, STATECHANGE_SERVER, STATECHANGE_SYNC_BROWSE,
                                    STATECHANGE_COMPARISON}) {
        manager->RegisterHandler(toolbar, notification, true, true);
    }
    manager->RegisterHandler(toolbar, STATECHANGE_APPLYFILTER, true, false);
    manager->RegisterHandler(toolbar, STATECHANGE_QUEUEPROCESSING, false, false);
    manager->RegisterHandler(toolbar, STATECHANGE_CHANGEDCONTEXT, false, false);

    // 5
    for (const int option : {OPTION_SHOW_MESSAGELOG, OPTION_SHOW_QUEUE, OPTION_SHOW_TREE_LOCAL,
                             OPTION_SHOW_TREE_REMOTE, OPTION_MESSAGELOG_POSITION}) {
        // Changes to these options reach OnOptionsChanged.
        toolbar->RegisterOption(option);
    }

    // 7
    toolbar->Toggle("ID_TOOLBAR_FILTER", CFilterManager::HasActiveFilters());
    // Buttons start in the state the options hold now; later changes come through the handlers.
    toolbar->Toggle("ID_TOOLBAR_LOGVIEW", Opt(OPTION_SHOW_MESSAGELOG) != 0);
    toolbar->Toggle("ID_TOOLBAR_QUEUEVIEW", Opt(OPTION_SHOW_QUEUE) != 0);
    toolbar->Toggle("ID_TOOLBAR_LOCALTREEVIEW", Opt(OPTION_SHOW_TREE_LOCAL) != 0);
    toolbar->Toggle("ID_TOOLBAR_REMOTETREEVIEW", Opt(OPTION_SHOW_TREE_REMOTE) != 0);

    // 8
    if (Opt(OPTION_MESSAGELOG_POSITION) == 2) {
        // With the log position option at 2, the log button is left out of the bar.
        toolbar->HideTool(XRCID("ID_TOOLBAR_LOGVIEW"));
    }
    return toolbar;
}

void CToolBar::Toggle(const char* name, bool down)
{
    ToggleTool(XRCID(name), down);
}

void CToolBar::EnableButton(const char* name, bool enabled)
{
    EnableTool(XRCID(name), enabled);
}

void CToolBar::RefreshToolStates()
{
    CState* state = CContextManager::Get()->GetCurrentContext();
    if (!state) {
        return;
    }
    const CServer* server = state->GetServer();
    const bool idle = state->IsRemoteIdle();

    // Disconnect and find need an idle connection, while cancel needs a busy one.
    EnableButton("ID_TOOLBAR_DISCONNECT", server && idle);
    EnableButton("ID_TOOLBAR_CANCEL", server && !idle);
    EnableButton("ID_TOOLBAR_COMPARISON", server != nullptr);
    EnableButton("ID_TOOLBAR_SYNCHRONIZED_BROWSING", server != nullptr);
    EnableButton("ID_TOOLBAR_FIND", server && idle);

    CComparisonManager* comparison = state->GetComparisonManager();
    Toggle("ID_TOOLBAR_COMPARISON", comparison && comparison->IsComparing());
    Toggle("ID_TOOLBAR_SYNCHRONIZED_BROWSING", state->GetSyncBrowse());

    // Reconnect needs no connection, an idle tab and a last server with a host, so a tab that
    // never connected keeps it disabled.
    EnableButton("ID_TOOLBAR_RECONNECT", !server && idle && !state->GetLastServer().GetHost().empty());
}

void CToolBar::OnStateChange(CState* state, t_statechange_notifications notification, const wxString&, const void*)
{
    switch (notification) {
    case STATECHANGE_APPLYFILTER:
        Toggle("ID_TOOLBAR_FILTER", CFilterManager::HasActiveFilters());
        break;
    case STATECHANGE_REMOTE_IDLE:
    case STATECHANGE_SERVER:
    // A context change refreshes all the server buttons because they now describe another tab.
    case STATECHANGE_CHANGEDCONTEXT:
        RefreshToolStates();
        break;
    case STATECHANGE_SYNC_BROWSE:
        Toggle("ID_TOOLBAR_SYNCHRONIZED_BROWSING", state && state->GetSyncBrowse());
        break;
    case STATECHANGE_COMPARISON:
        Toggle("ID_TOOLBAR_COMPARISON",
               state && state->GetComparisonManager() && state->GetComparisonManager()->IsComparing());
        break;
    case STATECHANGE_QUEUEPROCESSING:
        Toggle("ID_TOOLBAR_PROCESSQUEUE",
               m_pMainFrame && m_pMainFrame->GetQueueView() && m_pMainFrame->GetQueueView()->IsActive());
        break;
    default:
        break;
    }
}

void CToolBar::OnOptionsChanged(const changed_options_t& options)
{
    if (options.test(OPTION_SHOW_MESSAGELOG)) {
        Toggle("ID_TOOLBAR_LOGVIEW", Opt(OPTION_SHOW_MESSAGELOG) != 0);
    }
    if (options.test(OPTION_SHOW_QUEUE)) {
        Toggle("ID_TOOLBAR_QUEUEVIEW", Opt(OPTION_SHOW_QUEUE) != 0);
    }
    if (options.test(OPTION_SHOW_TREE_LOCAL)) {
        Toggle("ID_TOOLBAR_LOCALTREEVIEW", Opt(OPTION_SHOW_TREE_LOCAL) != 0);
    }
    if (options.test(OPTION_SHOW_TREE_REMOTE)) {
        Toggle("ID_TOOLBAR_REMOTETREEVIEW", Opt(OPTION_SHOW_TREE_REMOTE) != 0);
    }
    if (options.test(OPTION_MESSAGELOG_POSITION)) {
        if (Opt(OPTION_MESSAGELOG_POSITION) == 2) {
            HideTool(XRCID("ID_TOOLBAR_LOGVIEW"));
        }
        else {
            RestoreTool(XRCID("ID_TOOLBAR_LOGVIEW"));
            // The restored button is set again, since a toggle made while it was out of the bar
            // had no tool to reach.
            Toggle("ID_TOOLBAR_LOGVIEW", Opt(OPTION_SHOW_MESSAGELOG) != 0);
        }
    }
}

bool CToolBar::HideTool(int id)
{
    int pos = GetToolPos(id);
    if (pos == wxNOT_FOUND) {
        return false;
    }
    // The position is read before removal, because the tool has no position afterwards.
    wxToolBarToolBase* tool = RemoveTool(id);
    if (!tool) {
        return false;
    }
    // Converts the visible position into one counted with nothing hidden: with tools hidden at 1
    // and 2, visible position 1 passes both keys in ascending order and becomes 3.
    for (const auto& entry : m_hidden_tools) {
        if (entry.first <= pos) {
            ++pos;
        }
    }
    m_hidden_tools[pos] = tool;
    return true;
}

bool CToolBar::RestoreTool(int id)
{
    int passed = 0;
    for (auto it = m_hidden_tools.begin(); it != m_hidden_tools.end(); ++it, ++passed) {
        if (it->second->GetId() != id) {
            continue;
        }
        // Hidden tools before this one are still missing, so the insertion index is its key minus
        // their count: with tools hidden at 1 and 3, restoring the one at 3 inserts it at 2.
        InsertTool(static_cast<size_t>(it->first - passed), it->second);
        // Realize lays out the bar again after the insertion.
        Realize();
        m_hidden_tools.erase(it);
        return true;
    }
    return false;
}
