#pragma once

// The panel around one tree or list of a tab: the path header on top, the
// control in the middle and the file-list status bar at the bottom while it
// is shown. A header moves between a side's tree panel and list panel when
// the tree is shown or hidden. Nothing is laid out again until the next
// size event. GUI thread only.

#include <wx/containr.h>
#include <wx/window.h>

class CFilelistStatusBar;
class CViewHeader;

class CView final : public wxNavigationEnabled<wxWindow>
{
public:
    explicit CView(wxWindow* parent);
    ~CView() override;

    void SetWindow(wxWindow* window);
    // A header that is not yet a child of the panel moves into it.
    void SetHeader(CViewHeader* header);
    // The caller creates the bar as a child of the panel.
    void SetStatusBar(CFilelistStatusBar* statusBar);
    // The panel forgets its header, which keeps its parent until the next
    // SetHeader moves it.
    CViewHeader* DetachHeader();

    wxWindow* GetWindow() const { return m_pMainWindow; }
    CViewHeader* GetHeader() const { return m_pHeader; }
    CFilelistStatusBar* GetStatusBar() const { return m_pStatusBar; }

private:
    void OnSize(wxSizeEvent& event);
    void ArrangeKeyboardOrder();

    wxWindow* m_pMainWindow{};
    CViewHeader* m_pHeader{};
    CFilelistStatusBar* m_pStatusBar{};
};
