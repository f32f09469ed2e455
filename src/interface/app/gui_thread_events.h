#pragma once

// Events that other threads hand to the GUI thread.
//
// wxWidgets handles a queued event in its idle time, from an idle source it
// adds to the GUI thread's GLib main context. Under GTK a yield limited to
// some kinds of event (a window's attention request yields for UI events,
// the clipboard for its own) takes that idle source away without handling
// the queued events, and wx adds it again only at the next input or resize
// of one of its windows. An event queued just before such a yield would
// then wait until the user moves the pointer over a window.
//
// The watch closes that gap for every queued event, whoever queued it
// (wxQueueEvent, CallAfter, the engines' notifications): while wx has
// events pending for longer than a second, it wakes wx's idle time again
// and hands the pending events over itself, also inside a nested event
// loop (a modal dialog) that a handler of an event it handed over runs.

#include <wx/event.h>

#include <utility>

namespace ks::gui {

// Starts the watch on the default main context, the one the GUI thread
// runs. GUI thread; a second call does nothing.
void WatchPendingEvents();

// Any thread: wakes the GUI thread's main loop, which then looks at what
// waits for it.
void WakeGuiThread();

// Any thread: queues `event` (taken over) for `target` on the GUI thread.
void QueueToGuiThread(wxEvtHandler& target, wxEvent* event);

// Any thread: `target` runs `fn` on the GUI thread soon.
template <typename Fn>
void CallOnGuiThread(wxEvtHandler& target, Fn&& fn)
{
    target.CallAfter(std::forward<Fn>(fn));
    WakeGuiThread();
}

}  // namespace ks::gui
