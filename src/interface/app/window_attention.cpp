/*
 * Sets the GTK urgency hint of a wx top-level window. The first time for each window, it binds
 * iconize and activate handlers that clear the hint when the user restores or activates that
 * window. RequestWindowAttention finds the GtkWindow behind the wx handle and skips windows that
 * are active and not minimised, or not yet realised. It then binds the clearing handlers before
 * setting the hint.
 */
#include "interface/app/window_attention.h"

#include <wx/toplevel.h>

#include <gtk/gtk.h>

namespace {

GtkWindow* GtkWindowOf(wxTopLevelWindow* window)
{
    GtkWidget* widget = static_cast<GtkWidget*>(window->GetHandle());
    // A null handle, or one that is not a GtkWindow, gives null.
    return widget && GTK_IS_WINDOW(widget) ? GTK_WINDOW(widget) : nullptr;
}

// Once per window: the hint goes when the user comes back to it.
void ClearHintOnReturn(wxTopLevelWindow* window, GtkWindow* gtkWindow)
{
    static const char* const kBound = "ks-attention-clears-on-return";
    if (g_object_get_data(G_OBJECT(gtkWindow), kBound)) {
        return;
    }
    // The data mark keeps later requests from binding the handlers again, which would stack
    // duplicate handlers.
    g_object_set_data(G_OBJECT(gtkWindow), kBound, window);
    auto clear = [window] {
        if (GtkWindow* w = GtkWindowOf(window)) {
            gtk_window_set_urgency_hint(w, FALSE);
        }
    };
    window->Bind(wxEVT_ICONIZE, [clear](wxIconizeEvent& event) {
        event.Skip();
        if (!event.IsIconized()) {
            clear();
        }
    });
    window->Bind(wxEVT_ACTIVATE, [window, clear](wxActivateEvent& event) {
        event.Skip();
        if (event.GetActive() && !window->IsIconized()) {
            clear();
        }
    });
}

}  // namespace

void RequestWindowAttention(wxTopLevelWindow* window)
{
    // A minimised window may still count as active.
    if (window->IsActive() && !window->IsIconized()) {
        return;
    }
    GtkWindow* gtkWindow = GtkWindowOf(window);
    if (!gtkWindow || !gtk_widget_get_realized(GTK_WIDGET(gtkWindow))) {
        return;
    }
    ClearHintOnReturn(window, gtkWindow);
    gtk_window_set_urgency_hint(gtkWindow, TRUE);
}
