#include "interface/tab/local_drop_operation.h"

#include "interface/app/gui_thread_events.h"

CLocalDropOperation::CLocalDropOperation(std::vector<LocalCopyMoveItem> items, bool copy, Done done)
    : m_done(std::move(done))
{
    Bind(wxEVT_THREAD, &CLocalDropOperation::OnWorkerDone, this);
    m_worker = std::thread([this, items = std::move(items), copy] {
        // The failures are handed over once the worker is done with them;
        // the GUI thread reads them only after the event.
        m_failures = CopyOrMoveLocal(items, copy);
        ks::gui::QueueToGuiThread(*this, new wxThreadEvent(wxEVT_THREAD));
    });
}

CLocalDropOperation::~CLocalDropOperation()
{
    if (m_worker.joinable()) {
        m_worker.join();
    }
    // An event still queued for this handler is dropped with it.
    DeletePendingEvents();
}

void CLocalDropOperation::OnWorkerDone(wxThreadEvent&)
{
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_finished = true;
    if (m_done) {
        m_done(m_failures);
    }
}
