#pragma once

// A scrolled list of lines of one fixed height whose contents are child
// controls placed by the owner. The list paints and selects whole lines
// itself; the filter conditions editor keeps one row of controls per line.

#include <wx/scrolwin.h>

#include <set>

class wxCustomHeightListCtrl final : public wxScrolledWindow
{
public:
    wxCustomHeightListCtrl(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                           const wxSize& size = wxDefaultSize,
                           long style = wxVSCROLL | wxSUNKEN_BORDER | wxTAB_TRAVERSAL,
                           const wxString& name = wxS("scrolledWindow"));

    void SetLineHeight(int height);
    void SetLineCount(int count);
    int GetLineHeight() const { return m_lineHeight; }
    int GetLineCount() const { return m_lineCount; }

    // The selection becomes `line` alone (none for -1), which also gets the
    // focus mark.
    void SelectLine(int line);
    void ClearSelection();
    const std::set<int>& GetSelection() const { return m_selectedLines; }
    int GetFocusedLine() const { return m_focusedLine; }

    // Off: presses select nothing and the selection is emptied.
    void AllowSelection(bool allow);

    // The list itself takes the focus, not its first child.
    void SetFocus() override;

private:
    void AdjustView();
    void OnPaint(wxPaintEvent& event);
    void OnMouseEvent(wxMouseEvent& event);

    int m_lineHeight{20};
    int m_lineCount{};
    std::set<int> m_selectedLines;
    int m_focusedLine{-1};
    bool m_allowSelection{true};

    wxDECLARE_EVENT_TABLE();
};
