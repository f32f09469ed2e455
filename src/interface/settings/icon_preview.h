#pragma once

// A scrolled panel that draws a grid of icons, all of one size, spread over
// its whole width, or "No images available" when there are none.

#include <wx/bitmap.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>

#include <memory>
#include <vector>

class CIconPreview final : public wxScrolled<wxPanel>
{
public:
    explicit CIconPreview(wxWindow* parent);

    // The icons of a theme at a size, in place of the ones held.
    void LoadIcons(const wxString& theme, const wxSize& size);

    // The grid for a client area: columns and the virtual height, and the
    // extra gap that spreads the columns over the width.
    struct Grid
    {
        int columns{1};
        int neededHeight{};
        int gap{};
    };
    static Grid ComputeGrid(size_t count, const wxSize& iconSize, int clientWidth);

    int ExtraGap() const { return m_extraSpace; }

private:
    void CalcSize();
    void OnPaint(wxPaintEvent& event);

    std::vector<std::unique_ptr<wxBitmap>> m_icons;
    wxSize m_iconSize;
    bool m_sizeFinalized{};
    int m_extraSpace{};

    wxDECLARE_EVENT_TABLE();
};
