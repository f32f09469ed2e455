#pragma once

// The notebooks' tab art: a tab never becomes narrower than the widest width
// seen for its caption's prefix (the caption up to " ("), so captions with
// changing counts do not make the strip jitter; a highlighted page's tab
// carries a bar along its outer edge.

#include <wx/aui/tabart.h>

#include <map>
#include <memory>

// Shared by all clones of one art (the framework clones it per tab strip).
struct wxAuiTabArtExData
{
    std::map<wxString, int> maxSizes;
};

class wxAuiTabArtEx : public wxAuiGenericTabArt
{
public:
    explicit wxAuiTabArtEx(std::shared_ptr<wxAuiTabArtExData> data);

    wxAuiTabArt* Clone() override;

    wxSize GetTabSize(wxDC& dc, wxWindow* wnd, const wxString& caption, const wxBitmapBundle& bitmap, bool active,
                      int closeButtonState, int* xExtent) override;

    void DrawTab(wxDC& dc, wxWindow* wnd, const wxAuiNotebookPage& page, const wxRect& inRect, int closeButtonState,
                 wxRect* outTabRect, wxRect* outButtonRect, int* xExtent) override;

private:
    std::shared_ptr<wxAuiTabArtExData> m_data;
};
