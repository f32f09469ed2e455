// The status lines of the running transfers: each lies on the row under its
// file's row, on the list's inner window, and follows the list when it
// scrolls, changes size or is clicked. The speed sums read the shown lines.

#include "interface/queue/queue_view.h"

#include "interface/queue/queue_engine_data.h"
#include "interface/queue/status_line_ctrl.h"

#include <wx/settings.h>

#include <algorithm>

namespace {

// Size and colour changes place the lines this long after the first request of a burst, since a
// running timer is not restarted.
constexpr int kPlaceDelayMs = 250;
// Returned while no row can be measured; it is not cached, so the next call measures again.
constexpr int kUnmeasuredLineHeight = 20;

}  // namespace

void CQueueView::BindStatusLineEvents()
{
    m_placeTimer.SetOwner(this);
    Bind(wxEVT_TIMER, &CQueueView::OnPlaceTimer, this, m_placeTimer.GetId());
    Bind(wxEVT_SIZE, &CQueueView::OnSize, this);
    Bind(wxEVT_SYS_COLOUR_CHANGED, &CQueueView::OnSysColourChanged, this);
    // Clicks on the rows arrive at the inner window, so the handler is bound there.
    if (wxWindow* main = GetMainWindow()) {
        main->Bind(wxEVT_LEFT_DOWN, &CQueueView::OnLeftDown, this);
    }
}

int CQueueView::MeasureLineHeight()
{
    // A height above zero is cached; OnSysColourChanged sets -1 to force a new measurement.
    if (m_lineHeight > 0) {
        return m_lineHeight;
    }
    wxRect rect;
    if (GetItemCount() == 0 || !GetItemRect(0, rect) || rect.height <= 0) {
        return kUnmeasuredLineHeight;
    }
    m_lineHeight = rect.height;
    // Row 0's top on the inner window, as if the list were not scrolled.
    wxWindow* main = GetMainWindow();
    const int top = main ? main->ScreenToClient(ClientToScreen(rect.GetTopLeft())).y : rect.y;
    // Adding the scrolled-away rows undoes the scroll: with top item 3, height 20 and row 0 at y
    // -60, the header height comes out as 0.
    m_headerHeight = top + GetTopItem() * m_lineHeight;
    return m_lineHeight;
}

wxRect CQueueView::StatusLineRect(int row)
{
    const int height = MeasureLineHeight();
    wxWindow* main = GetMainWindow() ? GetMainWindow() : this;
    // Spans the inner window's width; with top row 3, height 20 and header 0, row 5 gets y 40.
    return wxRect(0, height * (row - GetTopItem()) + m_headerHeight, main->GetClientSize().x, height);
}

void CQueueView::PlaceStatusLine(t_EngineData& engineData, CFileItem& item)
{
    // The line covers the row after the item's own row.
    const wxRect rect = StatusLineRect(RowOfItem(&item) + 1);
    m_eraseBackground = false;
    if (!engineData.pStatusLineCtrl) {
        wxWindow* main = GetMainWindow() ? GetMainWindow() : this;
        engineData.pStatusLineCtrl = new CStatusLineCtrl(main, engineData, rect, m_statusLineClock);
    }
    else {
        // A reused line first drops the previous transfer's status before it is moved.
        engineData.pStatusLineCtrl->ClearTransferStatus();
        engineData.pStatusLineCtrl->SetSize(rect);
    }
    engineData.pStatusLineCtrl->Show();
    m_eraseBackground = true;
    // Only lines listed here are placed by PlaceStatusLines and summed by SumTransferSpeeds.
    m_statusLines.push_back(engineData.pStatusLineCtrl);
}

void CQueueView::HideStatusLine(t_EngineData& engineData)
{
    if (!engineData.pStatusLineCtrl) {
        return;
    }
    // Every occurrence of the line is taken off the list.
    m_statusLines.erase(std::remove(m_statusLines.begin(), m_statusLines.end(), engineData.pStatusLineCtrl),
                        m_statusLines.end());
    // Deferred, the line stays until the lines are placed again: a transfer
    // that ends and the next one its engine starts at once keep one line
    // where it is, instead of uncovering and covering the row between.
    if (!m_deferStatusLines) {
        HideUnusedStatusLine(*engineData.pStatusLineCtrl);
    }
}

void CQueueView::HideUnusedStatusLine(CStatusLineCtrl& line)
{
    // A line that is already hidden, or that was listed again in the meantime, is left alone.
    if (!line.IsShown() || std::find(m_statusLines.begin(), m_statusLines.end(), &line) != m_statusLines.end()) {
        return;
    }
    m_eraseBackground = false;
    line.Hide();
    m_eraseBackground = true;
}

void CQueueView::HideUnusedStatusLines()
{
    for (t_EngineData* engineData : m_engines) {
        if (engineData->pStatusLineCtrl) {
            HideUnusedStatusLine(*engineData->pStatusLineCtrl);
        }
    }
}

void CQueueView::PlaceStatusLines()
{
    // While deferred nothing moves, so lines taken off the list stay shown until the next call
    // that is not deferred.
    if (m_deferStatusLines) {
        return;
    }
    HideUnusedStatusLines();
    const int topRow = GetTopItem();
    // Kept so OnAfterScroll can skip placing when the top row has not changed.
    m_lastTopRow = topRow;
    // Rows up to and including the top row plus the page count are placed, one row more than the
    // page count.
    const int lastRow = topRow + GetCountPerPage();
    for (t_EngineData* engineData : m_engines) {
        CStatusLineCtrl* line = engineData->pStatusLineCtrl;
        if (!line || !engineData->pItem ||
            std::find(m_statusLines.begin(), m_statusLines.end(), line) == m_statusLines.end()) {
            continue;
        }
        const int row = RowOfItem(engineData->pItem) + 1;
        // Lines off the page are hidden but stay listed, so scrolling back shows them again.
        if (row < topRow || row > lastRow) {
            line->Hide();
            continue;
        }
        // True during the resize only when the page reaches the list's end: with top 10 and 15 per
        // page, lastRow is 25, so 26 items give true and 40 items give false.
        m_eraseBackground = lastRow + 1 >= GetItemCount();
        line->SetSize(StatusLineRect(row));
        m_eraseBackground = false;
        line->Show();
        m_eraseBackground = true;
    }
}

void CQueueView::OnAfterScroll()
{
    if (GetTopItem() != m_lastTopRow) {
        PlaceStatusLines();
    }
}

void CQueueView::SchedulePlaceStatusLines(int delayMs)
{
    if (!m_placeTimer.IsRunning()) {
        m_placeTimer.StartOnce(delayMs);
    }
}

void CQueueView::OnSize(wxSizeEvent& event)
{
    SchedulePlaceStatusLines(kPlaceDelayMs);
    event.Skip();
}

void CQueueView::OnSysColourChanged(wxSysColourChangedEvent& event)
{
    // Forces the next MeasureLineHeight to measure row 0 and set the header height again.
    m_lineHeight = -1;
    SchedulePlaceStatusLines(kPlaceDelayMs);
    event.Skip();
}

void CQueueView::OnLeftDown(wxMouseEvent& event)
{
    // Placement waits until the double-click time has passed, plus 5 ms.
    SchedulePlaceStatusLines(wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC) + 5);
    event.Skip();
}

void CQueueView::OnPlaceTimer(wxTimerEvent&)
{
    PlaceStatusLines();
}

void CQueueView::SumTransferSpeeds(int64_t& downloadSpeed, int64_t& uploadSpeed)
{
    downloadSpeed = 0;
    uploadSpeed = 0;
    for (t_EngineData* engineData : m_engines) {
        CStatusLineCtrl* line = engineData->pStatusLineCtrl;
        // Only listed lines count, including those hidden for being off the page.
        if (!line || !engineData->pItem ||
            std::find(m_statusLines.begin(), m_statusLines.end(), line) == m_statusLines.end()) {
            continue;
        }
        const int64_t speed = line->GetCurrentSpeed();
        // Zero or negative speeds are skipped; each positive one goes to the download or upload
        // sum by the item's direction.
        if (speed > 0) {
            (engineData->pItem->Download() ? downloadSpeed : uploadSpeed) += speed;
        }
    }
}
