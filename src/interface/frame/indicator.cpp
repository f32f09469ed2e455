/*
 * Creates the status-bar icon and forwards left and right mouse releases to its CStatusBar,
 * passing itself so the bar knows which indicator was clicked.
 */
#include "interface/frame/indicator.h"

#include "interface/frame/status_bar.h"

CIndicator::CIndicator(CStatusBar* statusBar, const wxBitmap& bmp)
    : wxStaticBitmap(statusBar, wxID_ANY, bmp, wxDefaultPosition, wxDefaultSize, 0, wxS("staticBitmap"))
    , m_pStatusBar(statusBar)
{
    Bind(wxEVT_LEFT_UP, &CIndicator::OnLeftMouseUp, this);
    Bind(wxEVT_RIGHT_UP, &CIndicator::OnRightMouseUp, this);
}

void CIndicator::OnLeftMouseUp(wxMouseEvent&)
{
    m_pStatusBar->OnIndicatorLeftClick(this);
}

void CIndicator::OnRightMouseUp(wxMouseEvent&)
{
    m_pStatusBar->OnIndicatorRightClick(this);
}
