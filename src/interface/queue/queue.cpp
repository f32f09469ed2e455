/*
 * Builds the three queue pages in a fixed order, with ids 0, 1 and 2, each titled by its own list,
 * and loads the stored queue only after all three pages are in place. Focus requests go to
 * whichever page is selected.
 */
#include "interface/queue/queue.h"

#include "interface/queue/queue_view.h"
#include "interface/queue/queue_view_failed.h"
#include "interface/queue/queue_view_successful.h"

CQueue::CQueue(wxWindow* parent, wxTopLevelWindow* mainFrame, CAsyncRequestQueue* asyncRequestQueue)
{
    Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxNO_BORDER | wxAUI_NB_BOTTOM);
    SetExArtProvider();

    m_queueView = new CQueueView(this, 0, mainFrame, asyncRequestQueue);
    AddPage(m_queueView, m_queueView->GetTabTitle());

    m_queueViewFailed = new CQueueViewFailed(this, 1);
    AddPage(m_queueViewFailed, m_queueViewFailed->GetTabTitle());
    m_queueViewSuccessful = new CQueueViewSuccessful(this, 2);
    AddPage(m_queueViewSuccessful, m_queueViewSuccessful->GetTabTitle());

    AdjustPaneFlags();

    m_queueView->LoadQueue();
}

CQueue::~CQueue() = default;

void CQueue::SetFocus()
{
    const int selection = GetSelection();
    // With no page selected, the call changes nothing.
    if (selection != wxNOT_FOUND) {
        GetPage(static_cast<size_t>(selection))->SetFocus();
    }
}
