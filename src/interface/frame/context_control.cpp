/*
 * Builds and runs the connection tabs: each tab is a CState with four views in nested splitters,
 * built by CreateContextControls and recorded in m_tabViews. With one tab, its view splitter is
 * this splitter's only pane. The second tab moves that pane into a new notebook page. Closing down
 * to one tab moves the survivor back and destroys the notebook. Context-change notifications keep
 * m_currentTab on the current state's record, and server changes retitle its page. Closes asked
 * for from the notebook or its context menu are queued as ksEVT_DEFERRED_TAB_CLOSE, and CloseTab
 * carries them out after the triggering handler returns.
 */
#include "interface/frame/context_control.h"

#include "engine/server_path.h"
#include "interface/frame/aui_notebook_ex.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/context_manager.h"
#include "interface/views/filelist_status_bar.h"
#include "interface/tab/comparison_manager.h"
#include "interface/views/local/local_list_view.h"
#include "interface/views/local/local_tree_view.h"
#include "interface/views/local/local_view_header.h"
#include "interface/frame/main_frame.h"
#include "interface/app/message_box.h"
#include "interface/app/options.h"
#include "interface/tab/recursive_operation.h"
#include "interface/views/remote/remote_list_view.h"
#include "interface/views/remote/remote_tree_view.h"
#include "interface/views/remote/remote_view_header.h"
#include "interface/sites/site_manager.h"
#include "interface/frame/splitter_window_ex.h"
#include "interface/app/startup_profile.h"
#include "interface/tab/state.h"
#include "interface/views/view.h"

#include <wx/menu.h>
#include <wx/wupdlock.h>
#include <wx/xrc/xmlres.h>

#include <initializer_list>

wxDEFINE_EVENT(ksEVT_DEFERRED_TAB_CLOSE, wxCommandEvent);

namespace {

// Scroll buttons, window-list button, a close button on every tab, no
// border; tabs cannot be dragged and a middle click does not close by itself.
constexpr long kNotebookStyle =
    wxAUI_NB_SCROLL_BUTTONS | wxAUI_NB_WINDOWLIST_BUTTON | wxAUI_NB_CLOSE_ON_ALL_TABS | wxNO_BORDER;

}  // namespace

CContextControl::CContextControl(CMainFrame& mainFrame)
    : CStateEventHandler(nullptr)
    , m_mainFrame(mainFrame)
{
    // First of the global listeners of a context change: the others may ask
    // for the current controls.
    CContextManager::Get()->RegisterHandler(this, STATECHANGE_CHANGEDCONTEXT, false, false);
    // Server changes retitle the page of the state that changed, in OnStateChange.
    CContextManager::Get()->RegisterHandler(this, STATECHANGE_SERVER, false, false);
}

CContextControl::~CContextControl() = default;

bool CContextControl::Create(wxWindow* parent)
{
    // The control is itself the splitter that holds either the single tab's views or the notebook.
    if (!wxSplitterWindow::Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, wxS("splitter"))) {
        return false;
    }
    // The tab menu pops up on this window, so its commands arrive here; m_menuTabIndex names the
    // tab they apply to.
    Bind(wxEVT_MENU, &CContextControl::OnTabContextNew, this, XRCID("ID_TABCONTEXT_NEW"));
    Bind(wxEVT_MENU, &CContextControl::OnTabContextClose, this, XRCID("ID_TABCONTEXT_CLOSE"));
    Bind(wxEVT_MENU, &CContextControl::OnTabContextCloseOthers, this, XRCID("ID_TABCONTEXT_CLOSEOTHERS"));
    Bind(wxEVT_MENU, &CContextControl::OnTabRefresh, this, XRCID("ID_TABCONTEXT_REFRESH"));
    // Deferred closes are posted to this window by QueueDeferredClose.
    Bind(ksEVT_DEFERRED_TAB_CLOSE, &CContextControl::OnDeferredTabClose, this);
    return true;
}

void CContextControl::CreateTab()
{
    AddStartupProfileRecord(wxS("CContextControl::CreateTab"));
    // Kept frozen until the function returns, so building the views and changing the layout are
    // painted once.
    wxWindowUpdateLocker freeze(this);

    // A closed tab's state is reused once it is neither connected nor busy.
    CState* state = nullptr;
    for (size_t i = 0; i < m_tabViews.size(); ++i) {
        CState* candidate = m_tabViews[i].pState;
        if (m_tabViews[i].tabIndex != -1 || candidate->IsRemoteConnected() || !candidate->IsRemoteIdle()) {
            continue;
        }
        state = candidate;
        // The old record is erased because CreateContextControls pushes a fresh one for the state.
        // m_currentTab indexes m_tabViews, so it moves down when an earlier entry goes: current 3
        // with entry 1 erased gives 2.
        m_tabViews.erase(m_tabViews.begin() + static_cast<std::ptrdiff_t>(i));
        if (m_currentTab > static_cast<int>(i)) {
            --m_currentTab;
        }
        break;
    }
    if (!state) {
        // With no reusable state, a new one gets its own engine and a recursive operation feeding
        // the main frame's queue.
        state = CContextManager::Get()->CreateState();
        state->CreateEngine(m_mainFrame.GetEngineContext(), m_mainFrame.GetDispatch());
        state->GetRecursiveOperation()->SetQueue(m_mainFrame.GetQueueView());
    }

    COptions* options = COptions::Get();
    CServer lastServer;
    CServerPath lastPath;
    // The last server is applied only when both it and its path can be read; for a second or later
    // tab, CreateContextControls then overwrites it with the current tab's.
    if (options->GetLastServer(lastServer) && lastPath.Deserialize(options->GetStringOption(OPTION_LASTSERVERPATH))) {
        state->SetLastServer(lastServer, lastPath);
    }

    CreateContextControls(*state);

    // Falls back to the root directory when the remembered local directory cannot be set.
    if (!state->SetLocalDir(options->GetStringOption(OPTION_LASTLOCALDIR), nullptr, true)) {
        state->SetLocalDir(wxS("/"));
    }

    CContextManager::Get()->SetCurrentContext(state);

    if (!m_mainFrame.LoadSplitterPositions()) {
        m_mainFrame.ApplyDefaultSplitterPositions();
    }

    if (m_pNotebook) {
        // AddPage appended the new tab, so its page is the last one.
        m_pNotebook->SetSelection(m_pNotebook->GetPageCount() - 1);
    }
}

void CContextControl::CreateContextControls(CState& state)
{
    AddStartupProfileRecord(wxS("CContextControl::CreateContextControls"));

    wxWindow* parent = this;
    // Only the first tab is built straight into this control; later ones go into notebook pages.
    if (!m_tabViews.empty()) {
        // Pointers into m_tabViews stay valid only until the push_back at the end, which may
        // reallocate, so `current` is used only before it.
        _context_controls* current = GetCurrentControls();
        if (!m_pNotebook && current) {
            // The second tab: the first one's views move into page 0.
            m_pNotebook = new wxAuiNotebookEx();
            // Made hidden, and shown once the first tab's views are in it:
            // views moved into a shown window are shown by the toolkit only
            // at the next idle time, and until then a key that selects their
            // tab puts the focus where keys typed after it are dropped.
            m_pNotebook->Hide();
            m_pNotebook->Create(this, wxID_ANY, wxDefaultPosition, current->viewSplitter->GetSize(), kNotebookStyle);
            m_pNotebook->SetExArtProvider();
            m_pNotebook->SetSelectedFont(*wxNORMAL_FONT);
            m_pNotebook->SetMeasuringFont(*wxNORMAL_FONT);
            current->viewSplitter->Reparent(m_pNotebook);
            m_pNotebook->AddPage(current->viewSplitter, current->pState->GetTitle());
            ReplaceWindow(current->viewSplitter, m_pNotebook);
            m_pNotebook->Show();

            m_pNotebook->Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, &CContextControl::OnTabChanged, this);
            m_pNotebook->Bind(wxEVT_AUINOTEBOOK_PAGE_CLOSE, &CContextControl::OnTabClosing, this);
            m_pNotebook->Bind(wxEVT_AUINOTEBOOK_BG_DCLICK, &CContextControl::OnTabBgDoubleclick, this);
            m_pNotebook->Bind(wxEVT_AUINOTEBOOK_TAB_MIDDLE_UP, &CContextControl::OnTabClosing, this);
            m_pNotebook->Bind(wxEVT_AUINOTEBOOK_TAB_RIGHT_UP, &CContextControl::OnTabRightclick, this);
        }

        // The new tab's views start from the current tab's.
        m_mainFrame.SaveSplitterPositions();
        if (current) {
            current->localList->SaveColumnSettings(OPTION_LOCALFILELIST_COLUMN_WIDTHS,
                                                   OPTION_LOCALFILELIST_COLUMN_SHOWN,
                                                   OPTION_LOCALFILELIST_COLUMN_ORDER);
            current->remoteList->SaveColumnSettings(OPTION_REMOTEFILELIST_COLUMN_WIDTHS,
                                                    OPTION_REMOTEFILELIST_COLUMN_SHOWN,
                                                    OPTION_REMOTEFILELIST_COLUMN_ORDER);
        }
        parent = m_pNotebook;
    }

    _context_controls controls;
    controls.pState = &state;

    const long splitterStyle = wxSP_LIVE_UPDATE;
    // Three splitters per tab: the view splitter holds the local and remote side splitters, and
    // each side splitter holds a tree panel and a list panel.
    controls.viewSplitter = new CSplitterWindowEx(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, splitterStyle);
    controls.viewSplitter->SetMinimumPaneSize(50, 100);
    // Gravity 0.5 shares a resize evenly between the two sides.
    controls.viewSplitter->SetSashGravity(0.5);
    controls.localSplitter =
        new CSplitterWindowEx(controls.viewSplitter, wxID_ANY, wxDefaultPosition, wxDefaultSize, splitterStyle);
    controls.localSplitter->SetMinimumPaneSize(50, 100);
    controls.remoteSplitter =
        new CSplitterWindowEx(controls.viewSplitter, wxID_ANY, wxDefaultPosition, wxDefaultSize, splitterStyle);
    controls.remoteSplitter->SetMinimumPaneSize(50, 100);

    // Each view sits inside a CView panel, which also takes the status bar or header set on it.
    controls.localTreePanel = new CView(controls.localSplitter);
    controls.localListPanel = new CView(controls.localSplitter);
    controls.remoteTreePanel = new CView(controls.remoteSplitter);
    controls.remoteListPanel = new CView(controls.remoteSplitter);
    CLocalTreeView* localTree = new CLocalTreeView(controls.localTreePanel, wxID_ANY, state, m_mainFrame.GetQueueView());
    controls.localTree = localTree;
    controls.localTreePanel->SetWindow(localTree);
    CLocalListView* localList = new CLocalListView(controls.localListPanel, state, m_mainFrame.GetQueueView());
    controls.localList = localList;
    controls.localListPanel->SetWindow(localList);
    CRemoteTreeView* remoteTree =
        new CRemoteTreeView(controls.remoteTreePanel, wxID_ANY, state, m_mainFrame.GetQueueView());
    controls.remoteTree = remoteTree;
    controls.remoteTreePanel->SetWindow(remoteTree);
    controls.remoteList = new CRemoteListView(controls.remoteListPanel, state, m_mainFrame.GetQueueView());
    controls.remoteListPanel->SetWindow(controls.remoteList);

    COptions* options = COptions::Get();
    // Both list status bars are created even when the option hides them.
    const bool showStatusBars = options->GetIntOption(OPTION_FILELIST_STATUSBAR) != 0;
    auto* localStatusBar = new CFilelistStatusBar(controls.localListPanel);
    localStatusBar->Show(showStatusBars);
    controls.localListPanel->SetStatusBar(localStatusBar);
    localList->SetFilelistStatusBar(localStatusBar);
    auto* remoteStatusBar = new CFilelistStatusBar(controls.remoteListPanel);
    remoteStatusBar->Show(showStatusBars);
    controls.remoteListPanel->SetStatusBar(remoteStatusBar);
    controls.remoteList->SetFilelistStatusBar(remoteStatusBar);
    // A new tab's remote side starts disconnected; CreateTab reuses only states that are not
    // connected.
    remoteStatusBar->SetConnected(false);

    const int layout = options->GetIntOption(OPTION_FILEPANE_LAYOUT);
    const bool swap = options->GetIntOption(OPTION_FILEPANE_SWAP) != 0;
    // A swap puts the remote side first, that is, left or on top.
    CSplitterWindowEx* first = swap ? controls.remoteSplitter : controls.localSplitter;
    CSplitterWindowEx* second = swap ? controls.localSplitter : controls.remoteSplitter;
    // Layout 1 stacks the sides, first above second; every other value places them side by side.
    if (layout == 1) {
        controls.viewSplitter->SplitHorizontally(first, second);
    }
    else {
        controls.viewSplitter->SplitVertically(first, second);
    }

    // The header is made a child of the tree panel when the tree is shown, else of the list panel,
    // and ArrangeSide sets it on that same panel.
    const bool showLocalTree = options->GetIntOption(OPTION_SHOW_TREE_LOCAL) != 0;
    controls.localHeader = new CLocalViewHeader(
        showLocalTree ? controls.localTreePanel : controls.localListPanel, state);
    // listFirst holds only for the second side in layout 3 (remote without a swap, local with
    // one), so that side's tree lands at the outer edge.
    ArrangeSide(controls.localSplitter, controls.localTreePanel, controls.localListPanel, controls.localHeader,
                showLocalTree, layout == 3 && swap, layout);
    const bool showRemoteTree = options->GetIntOption(OPTION_SHOW_TREE_REMOTE) != 0;
    controls.remoteHeader = new CRemoteViewHeader(
        showRemoteTree ? controls.remoteTreePanel : controls.remoteListPanel, state);
    ArrangeSide(controls.remoteSplitter, controls.remoteTreePanel, controls.remoteListPanel, controls.remoteHeader,
                showRemoteTree, layout == 3 && !swap, layout);
    // Gravity 1.0 on the second side's splitter sends its resizes to the list on its left. For
    // example, in layout 3 without a swap, the remote list grows while the remote tree keeps its
    // width.
    if (layout == 3) {
        // The trees sit at the outer edges, the lists in the middle.
        (swap ? controls.localSplitter : controls.remoteSplitter)->SetSashGravity(1.0);
    }

    // The main frame watches navigation keys on the four views and both headers.
    for (wxWindow* view : std::initializer_list<wxWindow*>{localList, controls.remoteList, localTree, remoteTree,
                                                         controls.localHeader, controls.remoteHeader}) {
        m_mainFrame.WatchNavigationKeys(view);
    }
    // The comparison manager works on this tab's two lists; CloseTab detaches them again.
    state.GetComparisonManager()->SetListings(localList, controls.remoteList);

    if (m_pNotebook) {
        // The new page is appended, so its index is the page count before AddPage.
        controls.tabIndex = static_cast<int>(m_pNotebook->GetPageCount());
        m_pNotebook->AddPage(controls.viewSplitter, state.GetTitle());
        // Later tabs share the current tab's bookmark object and copy its last server and path,
        // overriding the remembered ones CreateTab set.
        if (_context_controls* current = GetCurrentControls()) {
            state.SetLastServer(current->pState->GetLastServer(), current->pState->GetLastServerPath());
            controls.site_bookmarks = current->site_bookmarks;
        }
    }
    else {
        // The first tab creates the bookmark object that all later tabs share, filled from the
        // last connected site's bookmarks when one is remembered.
        controls.tabIndex = 0;
        controls.site_bookmarks = std::make_shared<_context_controls::_site_bookmarks>();
        controls.site_bookmarks->path = options->GetStringOption(OPTION_LAST_CONNECTED_SITE);
        if (!controls.site_bookmarks->path.empty()) {
            CSiteManager::GetBookmarks(controls.site_bookmarks->path, controls.site_bookmarks->bookmarks);
        }
        // The view splitter becomes this splitter's only pane.
        Initialize(controls.viewSplitter);
    }
    // The record is copied into the vector; it holds only pointers, so the copy refers to the same
    // windows and state.
    m_tabViews.push_back(controls);
}

void CContextControl::ArrangeSide(CSplitterWindowEx* splitter, CView* treePanel, CView* listPanel,
                                  CViewHeader* header, bool showTree, bool listFirst, int layout)
{
    // With the tree shown, layout 0 puts the tree above the list; listFirst puts the list on the
    // left; otherwise the tree sits on the left.
    if (showTree) {
        treePanel->SetHeader(header);
        if (listFirst) {
            splitter->SplitVertically(listPanel, treePanel);
        }
        else if (layout == 0) {
            splitter->SplitHorizontally(treePanel, listPanel);
        }
        else {
            splitter->SplitVertically(treePanel, listPanel);
        }
    }
    else {
        // A hidden tree's panel stays but is hidden and not split in, and the header moves to the
        // list panel.
        treePanel->Hide();
        listPanel->SetHeader(header);
        splitter->Initialize(listPanel);
    }
}

bool CContextControl::CloseTab(int tab)
{
    // Without a notebook only one tab is open, and it cannot be closed.
    if (!m_pNotebook || tab < 0) {
        return false;
    }
    _context_controls* removed = GetControlsFromTabIndex(tab);
    if (!removed) {
        return false;
    }
    CState* state = removed->pState;
    // A busy tab closes only after the user agrees to cancel its work; answering no leaves
    // everything unchanged.
    if (!state->GetCommandQueue()->Idle()) {
        if (wxMessageBoxEx(_("Cannot close tab while busy.\nCancel current operation and close tab?"),
                           wxS("Kestrelon"), wxYES_NO | wxICON_QUESTION) != wxYES) {
            return false;
        }
    }

    {
        wxWindowUpdateLocker freeze(this);
        // Work is cancelled and the lists are detached from the comparison before the views are
        // destroyed.
        state->GetCommandQueue()->Cancel();
        state->GetRecursiveOperation()->StopRecursiveOperation();
        state->GetComparisonManager()->SetListings(nullptr, nullptr);

        // Two pages means this close leaves one. For example, closing tab 0 keeps page 1, which
        // becomes tab 0 outside any notebook.
        if (m_pNotebook->GetPageCount() == 2) {
            // One tab is left: its views fill the control again.
            m_pNotebook->Unbind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, &CContextControl::OnTabChanged, this);
            const int keep = tab == 0 ? 1 : 0;
            // RemovePage detaches the page without destroying it, so the kept views survive and
            // can be reparented.
            m_pNotebook->RemovePage(static_cast<size_t>(keep));
            _context_controls* remaining = GetControlsFromTabIndex(keep);
            remaining->viewSplitter->Reparent(this);
            ReplaceWindow(m_pNotebook, remaining->viewSplitter);
            remaining->viewSplitter->Show();
            remaining->tabIndex = 0;
            // The closed record stays in m_tabViews with tabIndex -1 and no bookmarks, ready for
            // CreateTab to reuse.
            removed->tabIndex = -1;
            removed->site_bookmarks.reset();
            wxAuiNotebookEx* notebook = m_pNotebook;
            // m_pNotebook is null from here on, which GetNotebook, GetTabCount and the other tab
            // queries treat as the single-tab state.
            m_pNotebook = nullptr;
            CContextManager::Get()->SetCurrentContext(remaining->pState);
            // The closed tab's views go with the notebook.
            notebook->Destroy();
        }
        else {
            // Only closing the current tab moves the selection: to the next tab, or to the
            // previous one when the last tab closes. With 4 pages, closing 3 selects 2, and
            // closing 1 selects 2, which becomes 1 after the deletion.
            if (CContextManager::Get()->GetCurrentContext() == state) {
                const int count = static_cast<int>(m_pNotebook->GetPageCount());
                const int next = tab + 1 < count ? tab + 1 : count - 2;
                if (_context_controls* neighbour = GetControlsFromTabIndex(next)) {
                    m_pNotebook->SetSelection(static_cast<size_t>(next));
                    CContextManager::Get()->SetCurrentContext(neighbour->pState);
                }
            }
            // Tabs after the closed one shift down one page to match the deletion below.
            for (auto& controls : m_tabViews) {
                if (controls.tabIndex > tab) {
                    --controls.tabIndex;
                }
            }
            removed->tabIndex = -1;
            removed->site_bookmarks.reset();
            // DeletePage destroys the page's views; the record and its state remain.
            m_pNotebook->DeletePage(static_cast<size_t>(tab));
        }
    }

    // A busy tab completes its disconnect once it reports idle.
    state->Disconnect();
    return true;
}

CContextControl::_context_controls* CContextControl::GetCurrentControls()
{
    // m_currentTab indexes m_tabViews rather than notebook pages, and is -1 when no record belongs
    // to the current context.
    if (m_currentTab < 0 || m_currentTab >= static_cast<int>(m_tabViews.size())) {
        return nullptr;
    }
    return &m_tabViews[static_cast<size_t>(m_currentTab)];
}

CContextControl::_context_controls* CContextControl::GetControlsFromState(CState* state)
{
    for (auto& controls : m_tabViews) {
        if (controls.pState == state) {
            return &controls;
        }
    }
    return nullptr;
}

CContextControl::_context_controls* CContextControl::GetControlsFromTabIndex(int index)
{
    // Index -1 matches the first closed record, so callers check for it first.
    for (auto& controls : m_tabViews) {
        if (controls.tabIndex == index) {
            return &controls;
        }
    }
    return nullptr;
}

int CContextControl::GetCurrentTab() const
{
    if (m_pNotebook) {
        return m_pNotebook->GetSelection();
    }
    // Without a notebook, any record means the single open tab at index 0.
    return m_tabViews.empty() ? -1 : 0;
}

int CContextControl::GetTabCount() const
{
    if (m_pNotebook) {
        return static_cast<int>(m_pNotebook->GetPageCount());
    }
    return m_tabViews.empty() ? 0 : 1;
}

bool CContextControl::SelectTab(int index)
{
    if (index < 0) {
        return false;
    }
    // Without a notebook only index 0 exists, and it is already shown.
    if (!m_pNotebook) {
        return index == 0;
    }
    if (static_cast<size_t>(index) >= m_pNotebook->GetPageCount()) {
        return false;
    }
    m_pNotebook->SetSelection(static_cast<size_t>(index));
    return true;
}

void CContextControl::AdvanceTab(bool forward)
{
    // With a single tab there is nothing to advance to.
    if (m_pNotebook) {
        m_pNotebook->AdvanceTab(forward);
    }
}

void CContextControl::OnStateChange(CState* state, t_statechange_notifications notification, const wxString&,
                                    const void*)
{
    // Recomputes m_currentTab as the position in m_tabViews of the new current state's record, or
    // -1 when it has none.
    if (notification == STATECHANGE_CHANGEDCONTEXT) {
        CState* current = CContextManager::Get()->GetCurrentContext();
        m_currentTab = -1;
        for (size_t i = 0; current && i < m_tabViews.size(); ++i) {
            if (m_tabViews[i].pState == current) {
                m_currentTab = static_cast<int>(i);
                break;
            }
        }
    }
    else if (notification == STATECHANGE_SERVER && m_pNotebook && state) {
        _context_controls* controls = GetControlsFromState(state);
        if (controls && controls->tabIndex != -1) {
            m_pNotebook->SetPageText(static_cast<size_t>(controls->tabIndex), state->GetTitle());
        }
    }
}

void CContextControl::QueueDeferredClose(int id)
{
    // QueueEvent posts the event, so the close runs after the current handler and the notebook's
    // own event processing have returned.
    QueueEvent(new wxCommandEvent(ksEVT_DEFERRED_TAB_CLOSE, id));
}

void CContextControl::OnTabRefresh(wxCommandEvent&)
{
    // -1 means no tab has been right-clicked.
    if (m_menuTabIndex == -1) {
        return;
    }
    if (_context_controls* controls = GetControlsFromTabIndex(m_menuTabIndex)) {
        controls->pState->RefreshLocal();
        controls->pState->RefreshRemote();
    }
}

void CContextControl::OnTabContextNew(wxCommandEvent&)
{
    CreateTab();
}

void CContextControl::OnTabContextClose(wxCommandEvent&)
{
    if (m_menuTabIndex != -1) {
        QueueDeferredClose(m_menuTabIndex);
    }
}

void CContextControl::OnTabContextCloseOthers(wxCommandEvent&)
{
    // The complement marks the right-clicked tab as the one to keep: tab 2 is sent as -3.
    QueueDeferredClose(~m_menuTabIndex);
}

void CContextControl::OnDeferredTabClose(wxCommandEvent& event)
{
    const int id = event.GetId();
    // Non-negative ids name a single tab to close.
    if (id >= 0) {
        CloseTab(id);
        return;
    }
    // Negative ids are decoded back, so -3 keeps tab 2. Walking down from the highest index meets
    // each tab at its original index, since closing a tab shifts only the tabs above it.
    const int keep = ~id;
    for (int tab = GetTabCount() - 1; tab >= 0; --tab) {
        if (tab != keep) {
            CloseTab(tab);
        }
    }
}

void CContextControl::OnTabChanged(wxAuiNotebookEvent&)
{
    const int selection = m_pNotebook ? m_pNotebook->GetSelection() : -1;
    // With no notebook or no selection, the context stays unchanged.
    if (selection < 0) {
        return;
    }
    if (_context_controls* controls = GetControlsFromTabIndex(selection)) {
        CContextManager::Get()->SetCurrentContext(controls->pState);
    }
}

void CContextControl::OnTabClosing(wxAuiNotebookEvent& event)
{
    // The notebook must not delete the page from inside its own event.
    event.Veto();
    // The same handler serves a middle click on a tab, so both kinds of close go through the queue
    // with the clicked tab's index.
    QueueDeferredClose(event.GetSelection());
}

void CContextControl::OnTabBgDoubleclick(wxAuiNotebookEvent&)
{
    CreateTab();
}

void CContextControl::OnTabRightclick(wxAuiNotebookEvent& event)
{
    // The menu is loaded anew for each right click and deleted once PopupMenu returns.
    wxMenu* menu = wxXmlResource::Get()->LoadMenu(wxS("ID_MENU_TABCONTEXT"));
    if (!menu) {
        // A missing menu resource only beeps.
        wxBell();
        return;
    }
    // Closing needs at least two tabs, so both close entries are disabled otherwise.
    if (!m_pNotebook || m_pNotebook->GetPageCount() < 2) {
        menu->Enable(XRCID("ID_TABCONTEXT_CLOSE"), false);
        menu->Enable(XRCID("ID_TABCONTEXT_CLOSEOTHERS"), false);
    }
    // Stored before the popup so that the menu handlers know which tab was clicked.
    m_menuTabIndex = event.GetSelection();
    PopupMenu(menu);
    delete menu;
}
