#pragma once

// Asks for the user's attention to a window (the urgency hint, which the
// window manager shows). The framework sets the hint only for a window that
// is not active, and a minimised window may still count as active; the hint
// is then set here and cleared when the window is restored.

class wxTopLevelWindow;

void RequestWindowAttention(wxTopLevelWindow* window);
