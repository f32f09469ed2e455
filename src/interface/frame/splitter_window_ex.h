#pragma once

// A splitter that keeps its sash as a fraction of its size (gravity 0.5
// keeps the proportions through resizes and re-splits), knows a soft
// minimum pane size that keeps panes usable without forbidding small
// windows, and remembers the sash while unsplit (counted from the far end
// with gravity 1).

#include <wx/splitter.h>

class CSplitterWindowEx : public wxSplitterWindow
{
public:
    CSplitterWindowEx(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize, long style = wxSP_3D,
                      const wxString& name = wxS("splitterWindow"));

    // Only 0 (the first pane keeps its size), 0.5 (both keep their
    // proportion) and 1 (the second pane keeps its size).
    void SetSashGravity(double gravity);

    // The hard minimum is the framework's; the soft one, -1 or at least the
    // hard one, is halved on small splitters rather than enforced.
    void SetMinimumPaneSize(int paneSize, int paneSize_soft = -1);

    void SetRelativeSashPosition(double relative_sash_position);
    double GetRelativeSashPosition() const { return m_relativeSash; }

    // While unsplit only remembered for the next split. 0 means the middle;
    // a negative position with gravity 1 counts from the far end.
    void SetSashPosition(int position);
    // While unsplit the remembered position; with gravity 1 a negative
    // distance from the far end.
    int GetSashPosition() const;

    void Initialize(wxWindow* window);
    bool Unsplit(wxWindow* toRemove = nullptr);

    bool SplitVertically(wxWindow* window1, wxWindow* window2, int sashPosition = 0) override;
    bool SplitHorizontally(wxWindow* window1, wxWindow* window2, int sashPosition = 0) override;

protected:
    int OnSashPositionChanging(int newSashPosition) override;

private:
    // The size along the split direction.
    int SplitSize() const;
    int SplitSize(const wxSize& size) const;
    int CalcSoftLimit(int position) const;
    void PrepareSplit(wxWindow* window1, wxWindow* window2, int& position, bool horizontal);
    void OnSize(wxSizeEvent& event);

    double m_relativeSash{0.5};
    int m_softMinimum{-1};
    int m_sashWhileUnsplit{-1};
    wxSize m_lastClientSize;

    wxDECLARE_EVENT_TABLE();
};
