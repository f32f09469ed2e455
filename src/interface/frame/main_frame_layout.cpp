// The arrangement of the main frame's panes: the layout options, the
// message log's place and the toggles of the log, the queue and the trees.

#include "interface/app/options.h"
#include "interface/frame/context_control.h"
#include "interface/frame/main_frame.h"
#include "interface/frame/splitter_window_ex.h"
#include "interface/frame/status_view.h"
#include "interface/queue/queue.h"
#include "interface/views/view.h"

// Puts first and second into the splitter with the given orientation. When the splitter is already
// split that way with first as its first window, it returns at once, so an unchanged layout keeps
// its sash.
void CMainFrame::Resplit(CSplitterWindowEx* splitter, bool vertical, wxWindow* first, wxWindow* second)
{
    const wxSplitMode mode = vertical ? wxSPLIT_VERTICAL : wxSPLIT_HORIZONTAL;
    if (splitter->IsSplit() && splitter->GetSplitMode() == mode && splitter->GetWindow1() == first) {
        return;
    }
    if (splitter->IsSplit()) {
        splitter->Unsplit();
    }
    // Unsplit hides the window it removes, so both panes are shown again before the split.
    // Otherwise a pane removed earlier would stay invisible.
    first->Show();
    second->Show();
    if (vertical) {
        splitter->SplitVertically(first, second);
    }
    else {
        splitter->SplitHorizontally(first, second);
    }
}

// Each argument of -1 is read from its option instead, so callers pass only what changed.
// messagelogPosition 0 puts the log above everything in the top splitter, 1 puts it right of the
// queue in the queue-log splitter, and 2 makes it a page of the queue's notebook.
void CMainFrame::UpdateLayout(int layout, int swap, int messagelogPosition)
{
    COptions* options = COptions::Get();
    if (layout == -1) {
        layout = options->GetIntOption(OPTION_FILEPANE_LAYOUT);
    }
    if (swap == -1) {
        swap = options->GetIntOption(OPTION_FILEPANE_SWAP);
    }
    if (messagelogPosition == -1) {
        messagelogPosition = options->GetIntOption(OPTION_MESSAGELOG_POSITION);
    }

    // The message log's place.
    bool shown = m_pStatusView->IsShown();
    // The log's current parent tells where it is now. It is detached only when the wanted position
    // differs, and move stays false when it is already in place.
    wxWindow* parent = m_pStatusView->GetParent();
    bool move = true;
    if (parent == m_pTopSplitter && messagelogPosition != 0) {
        if (shown) {
            m_pTopSplitter->Unsplit(m_pStatusView);
        }
    }
    else if (parent == m_pQueueLogSplitter && messagelogPosition != 1) {
        if (shown) {
            // With the queue beside it, only the log leaves the splitter. When the log is alone
            // there, the whole queue-log splitter is taken out of the bottom splitter.
            if (m_pQueueLogSplitter->IsSplit()) {
                m_pQueueLogSplitter->Unsplit(m_pStatusView);
            }
            else {
                m_pBottomSplitter->Unsplit(m_pQueueLogSplitter);
            }
        }
    }
    else if (parent != m_pTopSplitter && parent != m_pQueueLogSplitter && messagelogPosition != 2) {
        // The log sits in the queue's notebook. It leaves the notebook and is counted as shown, so
        // its new place displays it.
        m_pQueuePane->RemovePage(3);
        shown = true;
    }
    else {
        move = false;
    }

    if (move) {
        if (messagelogPosition == 1) {
            m_pStatusView->Reparent(m_pQueueLogSplitter);
            if (shown) {
                m_pStatusView->Show();
                // The queue-log splitter is visible only while the queue is. Then the log joins it
                // right of the queue; otherwise the splitter is set up with the log alone and
                // placed under the tab control.
                if (m_pQueueLogSplitter->IsShown()) {
                    m_pQueuePane->Show();
                    m_pQueueLogSplitter->SplitVertically(m_pQueuePane, m_pStatusView);
                }
                else {
                    m_pQueueLogSplitter->Initialize(m_pStatusView);
                    m_pQueueLogSplitter->Show();
                    m_pBottomSplitter->SplitHorizontally(m_pContextControl, m_pQueueLogSplitter);
                }
            }
        }
        else if (messagelogPosition == 2) {
            m_pQueuePane->AddPage(m_pStatusView, _("Message log"));
        }
        else {
            m_pStatusView->Reparent(m_pTopSplitter);
            if (shown) {
                m_pStatusView->Show();
                m_pTopSplitter->SplitHorizontally(m_pStatusView, m_pBottomSplitter);
            }
        }
    }

    // The panes of every tab.
    for (const auto& controls : m_pContextControl->GetAllControls()) {
        if (controls.tabIndex == -1) {
            continue;
        }
        CSplitterWindowEx* first = swap ? controls.remoteSplitter : controls.localSplitter;
        CSplitterWindowEx* second = swap ? controls.localSplitter : controls.remoteSplitter;
        Resplit(controls.viewSplitter, layout != 1, first, second);

        // A side is rearranged only while its tree is shown, since Resplit shows both panes and
        // would bring back a hidden tree. Example: layout 3 with swap set gives remote tree,
        // remote list, local list, local tree.
        if (controls.localSplitter->IsSplit()) {
            const bool listFirst = layout == 3 && swap;
            Resplit(controls.localSplitter, layout != 0, listFirst ? controls.localListPanel : controls.localTreePanel,
                    listFirst ? controls.localTreePanel : controls.localListPanel);
        }
        if (controls.remoteSplitter->IsSplit()) {
            const bool listFirst = layout == 3 && !swap;
            Resplit(controls.remoteSplitter, layout != 0,
                    listFirst ? controls.remoteListPanel : controls.remoteTreePanel,
                    listFirst ? controls.remoteTreePanel : controls.remoteListPanel);
        }

        // In the mirrored layout the side at the outer right keeps the
        // extra width for its tree.
        controls.localSplitter->SetSashGravity(layout == 3 && swap ? 1.0 : 0.0);
        // At gravity 1.0 a resize goes to the first pane, and at 0.0 to the second. So in the
        // mirrored layout the list next to the middle grows while the edge tree keeps its width.
        controls.remoteSplitter->SetSashGravity(layout == 3 && !swap ? 1.0 : 0.0);
    }
}

// Position 0 toggles the log in the top splitter. Position 1 walks four cases of the queue-log
// splitter: both panes, log alone, queue alone, neither. The result is stored in
// OPTION_SHOW_MESSAGELOG.
void CMainFrame::ToggleLogView()
{
    COptions* options = COptions::Get();
    const int position = options->GetIntOption(OPTION_MESSAGELOG_POSITION);
    if (position == 2) {
        // The log is a page of the queue's notebook: splitting it into the
        // top splitter would tear it out of the notebook.
        return;
    }
    bool shown;
    if (position == 1) {
        if (m_pQueueLogSplitter->IsSplit()) {
            m_pQueueLogSplitter->Unsplit(m_pStatusView);
            shown = false;
        }
        else if (m_pStatusView->IsShown()) {
            m_pStatusView->Hide();
            m_pBottomSplitter->Unsplit(m_pQueueLogSplitter);
            shown = false;
        }
        else if (m_pQueueLogSplitter->IsShown()) {
            m_pStatusView->Show();
            m_pQueueLogSplitter->SplitVertically(m_pQueuePane, m_pStatusView);
            shown = true;
        }
        else {
            m_pStatusView->Show();
            m_pQueueLogSplitter->Initialize(m_pStatusView);
            m_pQueueLogSplitter->Show();
            m_pBottomSplitter->SplitHorizontally(m_pContextControl, m_pQueueLogSplitter);
            shown = true;
        }
    }
    else if (m_pTopSplitter->IsSplit()) {
        m_pTopSplitter->Unsplit(m_pStatusView);
        shown = false;
    }
    else {
        m_pStatusView->Show();
        m_pTopSplitter->SplitHorizontally(m_pStatusView, m_pBottomSplitter);
        shown = true;
    }
    options->SetIntOption(OPTION_SHOW_MESSAGELOG, shown ? 1 : 0);
}

// Mirrors ToggleLogView. In position 1 the queue shares the queue-log splitter and the same four
// cases apply. Otherwise that splitter holds only the queue and is added to or removed from the
// bottom splitter.
void CMainFrame::ToggleQueueView()
{
    COptions* options = COptions::Get();
    bool shown;
    if (options->GetIntOption(OPTION_MESSAGELOG_POSITION) == 1) {
        if (m_pQueueLogSplitter->IsSplit()) {
            m_pQueueLogSplitter->Unsplit(m_pQueuePane);
            shown = false;
        }
        else if (m_pQueuePane->IsShown()) {
            m_pQueuePane->Hide();
            m_pBottomSplitter->Unsplit(m_pQueueLogSplitter);
            shown = false;
        }
        else if (m_pQueueLogSplitter->IsShown()) {
            m_pQueuePane->Show();
            m_pQueueLogSplitter->SplitVertically(m_pQueuePane, m_pStatusView);
            shown = true;
        }
        else {
            m_pQueuePane->Show();
            m_pQueueLogSplitter->Initialize(m_pQueuePane);
            m_pQueueLogSplitter->Show();
            m_pBottomSplitter->SplitHorizontally(m_pContextControl, m_pQueueLogSplitter);
            shown = true;
        }
    }
    else {
        if (m_pBottomSplitter->IsSplit()) {
            m_pBottomSplitter->Unsplit(m_pQueueLogSplitter);
        }
        else {
            m_pQueuePane->Show();
            m_pQueueLogSplitter->Initialize(m_pQueuePane);
            m_pQueueLogSplitter->Show();
            m_pBottomSplitter->SplitHorizontally(m_pContextControl, m_pQueueLogSplitter);
        }
        shown = m_pBottomSplitter->IsSplit();
    }
    options->SetIntOption(OPTION_SHOW_QUEUE, shown ? 1 : 0);
}

// The current tab's tree decides the direction, and SetTreeShown applies it to all tabs: if its
// local tree is shown, every local tree is hidden.
void CMainFrame::ToggleTreeView(bool local)
{
    auto* controls = m_pContextControl ? m_pContextControl->GetCurrentControls() : nullptr;
    if (!controls) {
        return;
    }
    SetTreeShown(local, !(local ? controls->localSplitter : controls->remoteSplitter)->IsSplit());
}

// Tree and list share one header. Showing the tree moves the list's header onto it, and hiding the
// tree moves the header back before the tree leaves the splitter.
void CMainFrame::SetTreeShown(bool local, bool show)
{
    if (!m_pContextControl) {
        return;
    }
    COptions* options = COptions::Get();
    const int layout = options->GetIntOption(OPTION_FILEPANE_LAYOUT);
    const bool swap = options->GetIntOption(OPTION_FILEPANE_SWAP) != 0;
    for (const auto& controls : m_pContextControl->GetAllControls()) {
        if (controls.tabIndex == -1) {
            continue;
        }
        CSplitterWindowEx* splitter = local ? controls.localSplitter : controls.remoteSplitter;
        CView* tree = local ? controls.localTreePanel : controls.remoteTreePanel;
        CView* list = local ? controls.localListPanel : controls.remoteListPanel;
        // Layout 0 stacks the tree above the list. Layout 3 puts the list first on the side whose
        // tree belongs at the outer edge. Any other layout puts the tree left of the list.
        if (show && !splitter->IsSplit()) {
            tree->SetHeader(list->DetachHeader());
            tree->Show();
            // The mirrored layout puts the tree at the outer edge.
            const bool listFirst = layout == 3 && (local ? swap : !swap);
            if (listFirst) {
                splitter->SplitVertically(list, tree);
            }
            else if (layout == 0) {
                splitter->SplitHorizontally(tree, list);
            }
            else {
                splitter->SplitVertically(tree, list);
            }
        }
        else if (!show && splitter->IsSplit()) {
            list->SetHeader(tree->DetachHeader());
            splitter->Unsplit(tree);
        }
        else {
            continue;
        }
        tree->SendSizeEvent();
        list->SendSizeEvent();
    }
    // The option is stored even when no tab changed, and the menu bar watches it to update its
    // View check.
    options->SetIntOption(local ? OPTION_SHOW_TREE_LOCAL : OPTION_SHOW_TREE_REMOTE, show ? 1 : 0);
}
