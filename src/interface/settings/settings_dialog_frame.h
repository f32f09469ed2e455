#pragma once

// What the settings dialog needs of the main window: the window it is
// modal over, and the live preview of the pane layout that the interface
// page shows while the dialog is open. The main frame implements it; the
// options themselves change only when the dialog's OK saves the pages.

class wxWindow;

class CSettingsDialogFrame
{
public:
    virtual ~CSettingsDialogFrame() = default;

    // The dialog's parent.
    virtual wxWindow* GetFrameWindow() = 0;

    // Arranges the panes at once as "File Pane Layout" `layout` (0 to 3),
    // "File Pane Swap" `swap` and "Messagelog position" `messageLogPosition`
    // (0 to 2) would, without storing them.
    virtual void UpdateLayout(int layout, int swap, int messageLogPosition) = 0;
};
