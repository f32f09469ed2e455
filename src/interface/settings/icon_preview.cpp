/*
 * Paints the icons of a theme as a grid in a vertically scrolled panel. LoadIcons replaces the
 * bitmaps and their size. The first paint runs CalcSize, which sets the virtual height, the scroll
 * step of one icon row and the extra gap between columns; later paints reuse that layout, since
 * the flag it sets is not cleared here.
 */
#include "interface/settings/icon_preview.h"

#include "interface/app/theme_provider.h"

#include <wx/dcclient.h>
#include <wx/intl.h>

#include <algorithm>

namespace {

// Between icons and at the edges.
constexpr int kSpacing = 5;

}  // namespace

wxBEGIN_EVENT_TABLE(CIconPreview, wxScrolled<wxPanel>)
    EVT_PAINT(CIconPreview::OnPaint)
wxEND_EVENT_TABLE()

CIconPreview::CIconPreview(wxWindow* parent)
    : wxScrolled<wxPanel>(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxBORDER_STATIC,
                          wxS("panel"))
{
}

void CIconPreview::LoadIcons(const wxString& theme, const wxSize& size)
{
    m_iconSize = size;
    m_icons = CThemeProvider::GetAllImages(theme, size);
}

CIconPreview::Grid CIconPreview::ComputeGrid(size_t count, const wxSize& iconSize, int clientWidth)
{
    Grid grid;
    if (count == 0) {
        return grid;
    }
    const int cell = iconSize.x + kSpacing;
    // Columns fit the width minus the leading spacing, with at least one. E.g. 32-pixel icons and
    // width 200: the cell is 37, 195/37 gives 5 columns, 12 icons take 3 rows, the height is
    // 37*3+5 = 116 and the gap is (200-185-5)/4 = 2.
    grid.columns = std::max(1, (clientWidth - kSpacing) / cell);
    const int rows = static_cast<int>((count - 1) / static_cast<size_t>(grid.columns)) + 1;
    grid.neededHeight = (iconSize.y + kSpacing) * rows + kSpacing;
    // A single column has nothing to spread, so the gap stays 0.
    if (grid.columns > 1) {
        grid.gap = (clientWidth - cell * grid.columns - kSpacing) / (grid.columns - 1);
    }
    return grid;
}

void CIconPreview::CalcSize()
{
    m_sizeFinalized = true;
    wxSize client = GetClientSize();
    if (!m_icons.empty()) {
        Grid grid = ComputeGrid(m_icons.size(), m_iconSize, client.x);
        // When the grid is taller than the panel, it is computed again for the width left once the
        // vertical scroll bar shows.
        if (client.y < grid.neededHeight) {
            // The scroll bar that now shows takes its share of the width.
            SetVirtualSize(client.x, grid.neededHeight);
            SetScrollRate(0, m_iconSize.y + kSpacing);
            client = GetClientSize();
            grid = ComputeGrid(m_icons.size(), m_iconSize, client.x);
            client.y = std::max(client.y, grid.neededHeight);
        }
        m_extraSpace = grid.gap;
    }
    // The virtual size is at least the client size, so with no icons, or icons that fit, nothing
    // scrolls.
    SetVirtualSize(client);
    SetScrollRate(0, m_iconSize.y + kSpacing);
}

void CIconPreview::OnPaint(wxPaintEvent&)
{
    if (!m_sizeFinalized) {
        CalcSize();
    }
    wxPaintDC dc(this);
    // PrepareDC shifts the origin by the scroll position, so the icons are drawn in virtual
    // coordinates.
    PrepareDC(dc);
    const wxSize client = GetClientSize();
    if (m_icons.empty()) {
        dc.SetFont(GetFont());
        const wxString text = _("No images available");
        const wxSize extent = dc.GetTextExtent(text);
        dc.DrawText(text, (client.x - extent.x) / 2, (client.y - extent.y) / 2);
        return;
    }
    int x = kSpacing;
    int y = kSpacing;
    for (const auto& icon : m_icons) {
        dc.DrawBitmap(*icon, x, y, true);
        x += m_iconSize.x + m_extraSpace + kSpacing;
        // A new row starts when the next icon would not fit before the right spacing; the extra
        // gap spreads the columns so that the last one ends near the right edge.
        if (client.x < m_iconSize.x + x + kSpacing) {
            x = kSpacing;
            y += m_iconSize.y + kSpacing;
        }
    }
}
