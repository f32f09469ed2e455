#pragma once

// Asks for the user's attention to a window that is not active or is
// minimised: its urgency hint, which the window manager shows, stays set
// until the window is active again or restored.
//
// The framework's own request is not used: under GTK it runs a yield for UI
// events first, which takes away the idle time that hands the other
// threads' events to the GUI thread.

class wxTopLevelWindow;

void RequestWindowAttention(wxTopLevelWindow* window);
