#include "interface/app/window_attention.h"

#include <wx/toplevel.h>

#include <gtk/gtk.h>

void RequestWindowAttention(wxTopLevelWindow* window)
{
    window->RequestUserAttention(wxUSER_ATTENTION_INFO);
    if (!window->IsIconized() || !window->IsActive()) {
        return;
    }
    GtkWidget* widget = static_cast<GtkWidget*>(window->GetHandle());
    if (!widget || !GTK_IS_WINDOW(widget) || gtk_window_get_urgency_hint(GTK_WINDOW(widget))) {
        return;
    }
    gtk_window_set_urgency_hint(GTK_WINDOW(widget), TRUE);
    window->Bind(wxEVT_ICONIZE, [window](wxIconizeEvent& event) {
        event.Skip();
        if (!event.IsIconized()) {
            if (GtkWidget* w = static_cast<GtkWidget*>(window->GetHandle())) {
                gtk_window_set_urgency_hint(GTK_WINDOW(w), FALSE);
            }
        }
    });
}
