#pragma once

// The window that holds the connection tabs. Each tab shows one CState with
// its views: a tree panel and a list panel on each side, arranged by a view
// splitter (local beside remote) and a splitter per side (tree beside list).
// While there is one tab its view splitter fills the control; from the
// second tab on a notebook does, one page per tab. Closed tabs keep their
// record and their state, which the next new tab reuses. Closing from the
// notebook's own events is deferred through the control's event queue.
// GUI thread only.

#include "interface/tab/state_event_handler.h"

#include <wx/splitter.h>

#include <memory>
#include <vector>

class CMainFrame;
class CLocalListView;
class CLocalTreeView;
class CRemoteListView;
class CRemoteTreeView;
class CSplitterWindowEx;
class CView;
class CViewHeader;
class CLocalViewHeader;
class CRemoteViewHeader;
class wxAuiNotebookEx;
class wxAuiNotebookEvent;

// Queued to the control itself; the id is the tab index to close, or the
// bitwise complement of the one tab to keep.
wxDECLARE_EVENT(ksEVT_DEFERRED_TAB_CLOSE, wxCommandEvent);

class CContextControl final : public wxSplitterWindow, public CStateEventHandler
{
public:
    struct _context_controls
    {
        struct _site_bookmarks
        {
            wxString path;
            std::vector<wxString> bookmarks;
        };

        CView* localTreePanel{};
        CView* localListPanel{};
        CView* remoteTreePanel{};
        CView* remoteListPanel{};
        CLocalTreeView* localTree{};
        CLocalListView* localList{};
        CRemoteTreeView* remoteTree{};
        CRemoteListView* remoteList{};
        CLocalViewHeader* localHeader{};
        CRemoteViewHeader* remoteHeader{};
        CSplitterWindowEx* viewSplitter{};
        CSplitterWindowEx* localSplitter{};
        CSplitterWindowEx* remoteSplitter{};
        CState* pState{};
        // Page index in the notebook (0 without one); -1 once closed.
        int tabIndex{-1};
        std::shared_ptr<_site_bookmarks> site_bookmarks;
    };

    explicit CContextControl(CMainFrame& mainFrame);
    ~CContextControl() override;

    bool Create(wxWindow* parent);

    void CreateTab();
    // False when refused: a single tab, an unknown index, or a busy tab whose
    // user declined.
    bool CloseTab(int tab);

    _context_controls* GetCurrentControls();
    _context_controls* GetControlsFromState(CState* state);
    _context_controls* GetControlsFromTabIndex(int index);

    int GetCurrentTab() const;
    int GetTabCount() const;
    bool SelectTab(int index);
    void AdvanceTab(bool forward);

    // Null while there is at most one tab.
    wxAuiNotebookEx* GetNotebook() const { return m_pNotebook; }
    // Every record, closed ones included, in creation order.
    const std::vector<_context_controls>& GetAllControls() const { return m_tabViews; }

    void OnStateChange(CState* state, t_statechange_notifications notification, const wxString& data,
                       const void* data2) override;

private:
    void CreateContextControls(CState& state);
    // The tree panel beside the list panel (the header above the tree), or
    // the list panel alone with the header.
    static void ArrangeSide(CSplitterWindowEx* splitter, CView* treePanel, CView* listPanel, CViewHeader* header,
                            bool showTree, bool listFirst, int layout);
    void QueueDeferredClose(int id);

    void OnTabRefresh(wxCommandEvent& event);
    void OnTabContextNew(wxCommandEvent& event);
    void OnTabContextClose(wxCommandEvent& event);
    void OnTabContextCloseOthers(wxCommandEvent& event);
    void OnDeferredTabClose(wxCommandEvent& event);
    void OnTabChanged(wxAuiNotebookEvent& event);
    void OnTabClosing(wxAuiNotebookEvent& event);
    void OnTabBgDoubleclick(wxAuiNotebookEvent& event);
    void OnTabRightclick(wxAuiNotebookEvent& event);

    std::vector<_context_controls> m_tabViews;
    int m_currentTab{-1};
    wxAuiNotebookEx* m_pNotebook{};
    int m_menuTabIndex{-1};
    CMainFrame& m_mainFrame;
};
