#pragma once

// The part of the main window that the queue's benchmarks need, on the
// benchmark's display, and a fresh store for each notebook.

#include "bench_gui.h"
#include "interface/app/options.h"
#include "interface/frame/status_bar.h"
#include "interface/queue/queue.h"
#include "interface/queue/queue_view.h"
#include "interface/queue/queue_view_failed.h"
#include "support/test_environment.h"

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/xrc/xmlres.h>

#include <string>

namespace ks::bench {

// The notebook over the frame and the status bar that shows the queue's
// size.
class QueueFrame final : public wxFrame
{
public:
    QueueFrame()
        : wxFrame(nullptr, wxID_ANY, wxS("Queue benchmark"), wxPoint(0, 0), wxSize(1000, 700))
    {
        SetStatusBar(new CStatusBar(this));
        queue = new CQueue(this, this, nullptr);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(queue, 1, wxEXPAND);
        SetSizer(sizer);
        Show();
    }
    CQueueView& View() const { return *queue->GetQueueView(); }
    CQueueViewFailed& Failed() const { return *queue->GetQueueView_Failed(); }

    CQueue* queue;
};

// A fresh store for the next notebook: its own settings folder.
inline void NewStore(const std::string& name)
{
    const std::string dir = ks::test::MakeTempDir(name) + "/";
    COptions::Get()->SetStringOption(OPTION_DEFAULT_SETTINGSDIR, wxString::FromUTF8(dir));
}

// A new queue frame once its list is on the screen.
inline QueueFrame* ShownFrame()
{
    auto* frame = new QueueFrame;
    LoopGaps::RunUntil([&] { return frame->View().GetMainWindow()->IsShownOnScreen(); });
    return frame;
}

// The menu command `name` sent to `window`, as its menu sends it.
inline void SendMenu(wxWindow* window, const char* name)
{
    wxCommandEvent event(wxEVT_MENU, XRCID(name));
    event.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(event);
}

inline void Close(wxFrame* frame)
{
    frame->Destroy();
    LoopGaps::RunFor(0.1);
}

}  // namespace ks::bench
