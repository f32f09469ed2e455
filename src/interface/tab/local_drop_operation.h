#pragma once

// A copy or move of local files dropped on a local directory, run on a
// worker thread of its own so that a large tree does not stop the window.
// When it ends, `done` runs on the GUI thread with the failures. The
// destructor waits for the worker. GUI thread only, but for the worker.

#include "interface/tab/local_copy_move.h"

#include <wx/event.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

class CLocalDropOperation final : public wxEvtHandler
{
public:
    using Done = std::function<void(const std::vector<std::string>& failures)>;

    CLocalDropOperation(std::vector<LocalCopyMoveItem> items, bool copy, Done done);
    ~CLocalDropOperation() override;

    CLocalDropOperation(const CLocalDropOperation&) = delete;
    CLocalDropOperation& operator=(const CLocalDropOperation&) = delete;

    // `done` has run.
    bool Finished() const { return m_finished; }

private:
    void OnWorkerDone(wxThreadEvent& event);

    Done m_done;
    std::vector<std::string> m_failures;
    bool m_finished{};
    std::thread m_worker;
};
