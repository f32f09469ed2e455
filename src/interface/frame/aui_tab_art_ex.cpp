/*
 * Tab art that keeps each tab at the widest width seen for its caption and draws a bar on
 * highlighted tabs. Clones share one wxAuiTabArtExData, so the widths recorded by GetTabSize hold
 * across every tab strip of a notebook. DrawTab asks the owning wxAuiNotebookEx whether the page
 * is highlighted.
 */
#include "interface/frame/aui_tab_art_ex.h"

#include "interface/frame/aui_notebook_ex.h"

#include <wx/dc.h>
#include <wx/settings.h>

namespace {

// The caption up to, not including, the first " (".
wxString WidthKey(const wxString& caption)
{
    // "Site (12)" and "Site (3)" both give "Site", so they share one width.
    const int pos = caption.Find(wxS(" ("));
    return pos == wxNOT_FOUND ? caption : caption.Left(pos);
}

}  // namespace

wxAuiTabArtEx::wxAuiTabArtEx(std::shared_ptr<wxAuiTabArtExData> data)
    : m_data(std::move(data))
{
}

wxAuiTabArt* wxAuiTabArtEx::Clone()
{
    // Shares m_data and copies the fonts so the clone measures and remembers widths like the
    // original.
    auto* art = new wxAuiTabArtEx(m_data);
    art->SetNormalFont(m_normalFont);
    art->SetSelectedFont(m_selectedFont);
    art->SetMeasuringFont(m_measuringFont);
    return art;
}

wxSize wxAuiTabArtEx::GetTabSize(wxDC& dc, wxWindow* wnd, const wxString& caption, const wxBitmapBundle& bitmap,
                                 bool active, int closeButtonState, int* xExtent)
{
    wxSize size = wxAuiGenericTabArt::GetTabSize(dc, wnd, caption, bitmap, active, closeButtonState, xExtent);

    const wxString key = WidthKey(caption);
    auto it = m_data->maxSizes.find(key);
    // Widths only grow: if "Site (12)" measured 130 and "Site (3)" now measures 120, 130 is
    // returned, also through xExtent.
    if (it == m_data->maxSizes.end()) {
        m_data->maxSizes[key] = size.x;
    }
    else if (it->second > size.x) {
        size.x = it->second;
        if (xExtent) {
            *xExtent = it->second;
        }
    }
    else {
        it->second = size.x;
    }
    return size;
}

void wxAuiTabArtEx::DrawTab(wxDC& dc, wxWindow* wnd, const wxAuiNotebookPage& page, const wxRect& inRect,
                            int closeButtonState, wxRect* outTabRect, wxRect* outButtonRect, int* xExtent)
{
    wxAuiGenericTabArt::DrawTab(dc, wnd, page, inRect, closeButtonState, outTabRect, outButtonRect, xExtent);

    auto* notebook = wnd ? wxDynamicCast(wnd->GetParent(), wxAuiNotebookEx) : nullptr;
    if (!notebook || !outTabRect) {
        return;
    }
    const int index = notebook->FindPage(page.window);
    if (index == wxNOT_FOUND || !notebook->IsHighlighted(index)) {
        return;
    }
    // A bar 3 DIP thick, inset 2 DIP on each side, at the tab's lower edge for bottom tabs, else
    // one pixel below the top.
    const int thickness = wnd->FromDIP(3);
    wxRect bar = *outTabRect;
    bar.Deflate(wnd->FromDIP(2), 0);
    if (notebook->HasFlag(wxAUI_NB_BOTTOM)) {
        bar.y = bar.GetBottom() - thickness;
    }
    else {
        bar.y += 1;
    }
    bar.height = thickness;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
    dc.DrawRectangle(bar);
}
