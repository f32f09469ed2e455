/*
 * Lays out its three children by hand on each size event: the header across the top at its own
 * height, the status bar across the bottom while it is shown, and the control between them. The
 * Set methods only record the windows and fix the keyboard order; placement waits for the next
 * size event.
 */
#include "interface/views/view.h"

#include "interface/views/filelist_status_bar.h"
#include "interface/views/view_header.h"

CView::CView(wxWindow* parent)
{
    Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN, "panel");
    Bind(wxEVT_SIZE, &CView::OnSize, this);
}

CView::~CView()
{
    // A file list reaches its status bar up to its end, and the keyboard
    // order can put the bar first among the children: the control goes
    // before the rest.
    for (wxWindow* child : GetChildren()) {
        if (child == m_pMainWindow) {
            // Destroy takes the child out of the list being walked, so the loop stops at once.
            child->Destroy();
            break;
        }
    }
}

void CView::SetWindow(wxWindow* window)
{
    m_pMainWindow = window;
    ArrangeKeyboardOrder();
}

void CView::SetHeader(CViewHeader* header)
{
    m_pHeader = header;
    if (m_pHeader && m_pHeader->GetParent() != this) {
        m_pHeader->Reparent(this);
    }
    ArrangeKeyboardOrder();
}

void CView::SetStatusBar(CFilelistStatusBar* statusBar)
{
    m_pStatusBar = statusBar;
}

CViewHeader* CView::DetachHeader()
{
    CViewHeader* header = m_pHeader;
    m_pHeader = nullptr;
    return header;
}

void CView::ArrangeKeyboardOrder()
{
    // Tab order can be changed only among siblings, hence the check that the control is the
    // panel's child.
    if (m_pHeader && m_pMainWindow && m_pMainWindow->GetParent() == this) {
        m_pMainWindow->MoveAfterInTabOrder(m_pHeader);
    }
}

void CView::OnSize(wxSizeEvent&)
{
    const wxSize size = GetClientSize();
    int headerHeight = 0;
    if (m_pHeader) {
        headerHeight = m_pHeader->GetSize().y;
        m_pHeader->SetSize(0, 0, size.x, headerHeight);
    }
    int statusHeight = 0;
    if (m_pStatusBar && m_pStatusBar->IsShown()) {
        statusHeight = m_pStatusBar->GetSize().y;
        m_pStatusBar->SetSize(0, size.y - statusHeight, size.x, statusHeight);
        m_pStatusBar->Refresh();
        m_pStatusBar->Update();
    }
    if (m_pMainWindow) {
        // A 400 by 300 client with a 24-pixel header and a shown 20-pixel bar gives the control
        // 256 pixels starting at y 24.
        m_pMainWindow->SetSize(0, headerHeight, size.x, size.y - headerHeight - statusHeight);
    }
}
