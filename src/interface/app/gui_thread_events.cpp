#include "interface/app/gui_thread_events.h"

#include <wx/app.h>
#include <wx/evtloop.h>

#include <glib.h>

namespace ks::gui {
namespace {

// How long pending events may wait before the watch hands them over.
constexpr gint64 kLongestWaitUs = G_USEC_PER_SEC;

struct PendingEventWatch
{
    GSource source;
    // When the watch first saw events pending (monotonic, microseconds);
    // 0 while none are.
    gint64 pendingSince;
};

// Whether wx has events to hand over that the watch may hand over now.
// Inside a yield the watch stands aside: a full one handles them itself,
// a limited one must leave them where they are.
bool EventsWaiting()
{
    if (!wxTheApp || !wxTheApp->HasPendingEvents()) {
        return false;
    }
    const wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    return !loop || !loop->IsYielding();
}

// Microseconds until the pending events are due, 0 when they are, or -1
// when none wait. Starts the clock at the first sight of them.
gint64 TimeUntilDue(PendingEventWatch& watch)
{
    if (!EventsWaiting()) {
        watch.pendingSince = 0;
        return -1;
    }
    const gint64 now = g_get_monotonic_time();
    if (watch.pendingSince == 0) {
        watch.pendingSince = now;
    }
    const gint64 due = watch.pendingSince + kLongestWaitUs;
    return due > now ? due - now : 0;
}

gboolean Prepare(GSource* source, gint* timeoutMs)
{
    const gint64 untilDue = TimeUntilDue(*reinterpret_cast<PendingEventWatch*>(source));
    if (untilDue < 0) {
        *timeoutMs = -1;
        return FALSE;
    }
    *timeoutMs = static_cast<gint>((untilDue + 999) / 1000);
    return untilDue == 0;
}

gboolean Check(GSource* source)
{
    return TimeUntilDue(*reinterpret_cast<PendingEventWatch*>(source)) == 0;
}

// Re-entered when a handler of an event handed over here runs a nested loop
// (a modal dialog): the watch must serve that loop too. Nothing of the
// watch's own is used after the events are handed over, and wxWidgets takes
// each event off its list before handling it, so a nested call hands over
// only what came since.
gboolean Dispatch(GSource* source, GSourceFunc, gpointer)
{
    reinterpret_cast<PendingEventWatch*>(source)->pendingSince = 0;
    if (!wxTheApp) {
        return G_SOURCE_CONTINUE;
    }
    // Idle time comes back for the idle events; the queued events are handed
    // over now, in case something keeps idle time away.
    wxTheApp->WakeUpIdle();
    wxTheApp->ProcessPendingEvents();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs watchFuncs = {Prepare, Check, Dispatch, nullptr, nullptr, nullptr};

}  // namespace

void WatchPendingEvents()
{
    static bool started = false;
    if (started) {
        return;
    }
    started = true;
    GSource* source = g_source_new(&watchFuncs, sizeof(PendingEventWatch));
    reinterpret_cast<PendingEventWatch*>(source)->pendingSince = 0;
    g_source_set_name(source, "pending wx events");
    // GLib blocks a source that cannot recurse while its dispatch runs: the
    // event loop of a modal dialog opened by an event handed over here would
    // not get the next events without input.
    g_source_set_can_recurse(source, TRUE);
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

void WakeGuiThread()
{
    g_main_context_wakeup(nullptr);
}

void QueueToGuiThread(wxEvtHandler& target, wxEvent* event)
{
    target.QueueEvent(event);
    WakeGuiThread();
}

}  // namespace ks::gui
