#pragma once

// A small clickable icon in the status bar that hands its clicks to the bar.

#include <wx/statbmp.h>

class CStatusBar;

class CIndicator final : public wxStaticBitmap
{
public:
    CIndicator(CStatusBar* statusBar, const wxBitmap& bmp);

private:
    void OnLeftMouseUp(wxMouseEvent& event);
    void OnRightMouseUp(wxMouseEvent& event);

    CStatusBar* m_pStatusBar;
};
