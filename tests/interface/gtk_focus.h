#pragma once

// GTK's own keyboard focus, for controls that wxWidgets' FindFocus does not
// report (a choice's focus sits on an inner widget of GTK's).

#include <wx/window.h>

#include <gtk/gtk.h>

namespace ks::test {

// The control holds GTK's keyboard focus in its window (GUI thread).
inline bool HasGtkFocus(wxWindow* control)
{
    GtkWidget* widget = control->GetHandle();
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
    return focus && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

}  // namespace ks::test
