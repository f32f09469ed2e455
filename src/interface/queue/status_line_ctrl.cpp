/*
 * Draws one transfer's status line and keeps it current. A 100 ms timer polls the slot's engine
 * while the status keeps changing; it stops when nothing changed, and SetTransferStatus() or
 * Show(true) starts it again. Each status is stored, and the window is refreshed. OnPaint() has
 * Render() compare every shown value with m_drawn, redraw only the changed parts into a cached
 * memory bitmap, and then blit that bitmap. Field positions come from one process-wide layout,
 * measured once; the speed is either a 2-second sample or an average that skips the slow start.
 */
#include "interface/queue/status_line_ctrl.h"

#include "engine/kestrelon_engine.h"
#include "engine/option_index.h"
#include "engine/server.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/app/size_format.h"
#include "interface/queue/status_line_slot.h"

#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/datetime.h>

#include <algorithm>

wxBEGIN_EVENT_TABLE(CStatusLineCtrl, wxWindow)
    EVT_PAINT(CStatusLineCtrl::OnPaint)
    EVT_TIMER(wxID_ANY, CStatusLineCtrl::OnTimer)
    EVT_ERASE_BACKGROUND(CStatusLineCtrl::OnEraseBackground)
wxEND_EVENT_TABLE()

namespace {

constexpr int kTimerInterval = 100;  // milliseconds

// Where the parts of every line lie, measured once for the process from the
// widest elapsed and left times.
struct FieldLayout
{
    bool measured{};
    int textHeight{};
    int elapsedEnd{};  // right end of the elapsed time
    int leftEnd{};     // right end of the time left
    int barStart{};    // left end of the progress bar
    int bytesStart{};  // left end of the bytes and the speed
};
// Shared by all lines in the process and measured with the font of the first line created, so
// later lines reuse those offsets.
FieldLayout g_layout;

// Bits of Render()'s dirty mask; part_all is the sum of the other five.
enum Part
{
    part_elapsed = 1,
    part_left = 2,
    part_bar = 4,
    part_bytes = 8,
    // The gap between the time left and the bar is repainted only when the whole line is.
    part_gap = 16,
    part_all = 31
};

int64_t Milliseconds(const wxDateTime& later, const wxDateTime& earlier)
{
    // Negative when `later` lies before `earlier`, for example after the clock was set back.
    return (later - earlier).GetMilliseconds().GetValue();
}

}  // namespace

CStatusLineCtrl::CStatusLineCtrl(wxWindow* parent, CStatusLineSlot& slot, const wxRect& rect, Clock clock)
    : m_slot(&slot)
    , m_clock(std::move(clock))
{
    Create(parent, wxID_ANY, rect.GetPosition(), rect.GetSize(), 0, wxS("panel"));
    SetFont(parent->GetFont());
    SetForegroundColour(parent->GetForegroundColour());
    SetBackgroundColour(parent->GetBackgroundColour());
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_timer.SetOwner(this);
    // The current-speed window starts at construction, so the first interval may include time
    // before the transfer began.
    m_lastSampleTime = Now();
    if (!g_layout.measured) {
        MeasureFieldOffsets();
    }
    // Sets the phase text; no status is held yet, so no total size is reported to the slot.
    ClearTransferStatus();
}

CStatusLineCtrl::~CStatusLineCtrl()
{
    m_timer.Stop();
    m_memDC.reset();
    m_bitmap.reset();
}

wxDateTime CStatusLineCtrl::Now() const
{
    return m_clock ? m_clock() : wxDateTime::UNow();
}

void CStatusLineCtrl::MeasureFieldOffsets()
{
    wxClientDC dc(this);
    dc.SetFont(GetFont());
    // Formats as 100:00:00, which leaves room for a three-digit hour count.
    const wxTimeSpan widest = wxTimeSpan::Hours(100);
    wxCoord elapsedWidth = 0;
    wxCoord height = 0;
    dc.GetTextExtent(widest.Format(_("%H:%M:%S elapsed")), &elapsedWidth, &height);
    wxCoord leftWidth = 0;
    dc.GetTextExtent(widest.Format(_("%H:%M:%S left")), &leftWidth, nullptr);

    g_layout.textHeight = height;
    // Example with an elapsed width of 130 and a left width of 100: elapsedEnd 180, leftEnd 300,
    // barStart 320, bytesStart 442; the bar's 102-pixel frame fits in the 122 pixels between.
    g_layout.elapsedEnd = elapsedWidth + 50;
    g_layout.leftEnd = g_layout.elapsedEnd + leftWidth + 20;
    g_layout.barStart = g_layout.leftEnd + 20;
    g_layout.bytesStart = g_layout.barStart + 122;
    g_layout.measured = true;
}

void CStatusLineCtrl::SetEngineData(CStatusLineSlot& slot)
{
    m_slot = &slot;
}

void CStatusLineCtrl::SetTransferStatus(const CTransferStatus& status)
{
    if (!status.IsValid()) {
        ClearTransferStatus();
        return;
    }
    m_status = status;
    // The slot learns the offset of every status the line takes, including the statuses the timer
    // fetches.
    m_slot->OnTransferOffset(status.currentOffset);
    if (!m_timer.IsRunning()) {
        m_timer.Start(kTimerInterval);
    }
    Refresh(false);
}

void CStatusLineCtrl::ClearTransferStatus()
{
    // Read before clearing, since afterwards the status is invalid and its size is gone.
    const int64_t knownTotal = m_status.IsValid() ? m_status.totalSize : -1;
    m_status.clear();

    switch (m_slot->GetPhase()) {
    case CStatusLineSlot::Phase::disconnecting:
        m_statusText = _("Disconnecting from previous server");
        break;
    case CStatusLineSlot::Phase::connecting:
        m_statusText = wxString::Format(_("Connecting to %s"), m_slot->GetServer().FormatServer());
        break;
    case CStatusLineSlot::Phase::transferring:
        m_statusText = _("Transferring");
        break;
    }

    m_timer.Stop();
    // The speed history starts over, so the next transfer's speeds use none of this one's samples.
    m_sampleCount = 0;
    m_lastSampleOffset = -1;
    m_lastSpeed = -1;
    Refresh(false);

    // Last: the slot may act on the news (and clear the line again).
    if (knownTotal >= 0) {
        m_slot->OnTotalSizeKnown(knownTotal);
    }
}

bool CStatusLineCtrl::Show(bool show)
{
    // Showing starts polling even without a status; if the engine has none, the next tick clears
    // the line and stops the timer.
    if (show) {
        if (!m_timer.IsRunning()) {
            m_timer.Start(kTimerInterval);
        }
    }
    else {
        m_timer.Stop();
    }
    return wxWindow::Show(show);
}

void CStatusLineCtrl::OnTimer(wxTimerEvent&)
{
    CKestrelonEngine* engine = m_slot->GetEngine();
    if (!engine) {
        m_timer.Stop();
        return;
    }
    bool changed = false;
    const CTransferStatus status = engine->GetTransferStatus(changed);
    if (!status.IsValid()) {
        ClearTransferStatus();
        return;
    }
    // `changed` is set by the engine; a valid status that did not change ends polling.
    if (!changed) {
        // The engine notifies again when data moves once more.
        m_timer.Stop();
        return;
    }
    // Progress of a listing is not reported to the slot's item.
    if (status.madeProgress && !status.list) {
        m_slot->OnTransferMadeProgress();
    }
    SetTransferStatus(status);
}

int64_t CStatusLineCtrl::GetAverageSpeed(int64_t elapsedMs)
{
    if (!m_status.IsValid() || elapsedMs <= 0) {
        return -1;
    }
    // One sample per whole elapsed second, up to ten; ticks that skip seconds fill several samples
    // at once with the same values.
    const int64_t transferred = m_status.currentOffset - m_status.startOffset;
    const int64_t seconds = elapsedMs / 1000;
    while (m_sampleCount < 10 && m_sampleCount < seconds) {
        m_samples[m_sampleCount++] = {static_cast<int32_t>(std::min<int64_t>(elapsedMs, INT32_MAX)), transferred};
    }
    // Leave out the slow start: about the first half of the time, at most
    // the first ten seconds.
    Sample reference{0, 0};
    // Example at 7.5 s: seconds is 7 and r is 3, so sample 3, taken at about 4 s, is the
    // reference. Below 3 s, r is 0 and the average runs from the start.
    const int64_t r = (seconds - 1) / 2;
    if (r >= 1) {
        reference = m_samples[std::min<int64_t>(r, m_sampleCount - 1)];
    }
    // This also guards the division below against a zero or negative interval.
    if (elapsedMs <= reference.ms) {
        return -1;
    }
    return (transferred - reference.bytes) * 1000 / (elapsedMs - reference.ms);
}

int64_t CStatusLineCtrl::GetCurrentSpeed()
{
    if (!m_status.IsValid()) {
        return -1;
    }
    const wxDateTime now = Now();
    const int64_t interval = Milliseconds(now, m_lastSampleTime);
    // The speed is recomputed only after more than 2 s; in between, the last value is returned
    // unchanged.
    if (interval > 2000) {
        m_lastSampleTime = now;
        if (m_lastSampleOffset < 0) {
            m_lastSampleOffset = m_status.startOffset;
        }
        const int64_t delta = m_status.currentOffset - m_lastSampleOffset;
        m_lastSampleOffset = m_status.currentOffset;
        // An offset that moved backwards leaves the previous speed in place.
        if (delta >= 0) {
            m_lastSpeed = delta * 1000 / interval;
        }
    }
    return m_lastSpeed;
}

wxString CStatusLineCtrl::FormatPermill(int permill)
{
    // Render() passes values above 1000 only when the offset has passed the total.
    if (permill > 1000) {
        return wxS("> 100.0%");
    }
    // Example: 456 gives "45.6%".
    return wxString::Format(wxS("%d.%d%%"), permill / 10, permill % 10);
}

void CStatusLineCtrl::SetupDC(wxDC& dc)
{
    dc.SetFont(GetFont());
    dc.SetPen(wxPen(GetBackgroundColour()));
    dc.SetBrush(wxBrush(GetBackgroundColour()));
    dc.SetTextForeground(GetForegroundColour());
}

void CStatusLineCtrl::Render(int w, int h)
{
    int dirty = 0;
    bool recreated = false;
    // On the first paint or after a resize, the bitmap and DC are rebuilt and every part is marked
    // dirty.
    if (!m_bitmap || m_bitmap->GetWidth() != w || m_bitmap->GetHeight() != h) {
        // The DC is released first, so the old bitmap is no longer selected into it when the
        // bitmap is freed.
        m_memDC.reset();
        m_bitmap = std::make_unique<wxBitmap>(std::max(w, 1), std::max(h, 1));
        m_memDC = std::make_unique<wxMemoryDC>();
        m_memDC->SelectObject(*m_bitmap);
        m_memDC->SetLayoutDirection(GetLayoutDirection());
        dirty = part_all;
        recreated = true;
    }
    wxDC& dc = *m_memDC;
    const int textY = (h - g_layout.textHeight) / 2;

    if (!m_status.IsValid()) {
        // In text mode the line is redrawn only when the text changed or the bitmap is new.
        if (m_drawn.statusText == m_statusText && !recreated) {
            return;
        }
        SetupDC(dc);
        dc.DrawRectangle(0, 0, w, h);
        dc.DrawText(m_statusText, 50, textY);
        m_drawn.statusText = m_statusText;
        return;
    }
    // Leaving text mode: the whole line is redrawn over the old text.
    if (!m_drawn.statusText.empty()) {
        m_drawn.statusText.clear();
        dirty = part_all;
    }

    int64_t elapsedMs = 0;
    if (m_status.started.IsValid()) {
        // A clock set back shows no negative time.
        elapsedMs = std::max<int64_t>(0, Milliseconds(Now(), m_status.started));
    }
    if (elapsedMs / 1000 != m_drawn.elapsedSeconds) {
        m_drawn.elapsedSeconds = static_cast<int>(elapsedMs / 1000);
        dirty |= part_elapsed;
    }

    COptions* options = COptions::Get();
    const int64_t speed =
        options->GetIntOption(OPTION_SPEED_DISPLAY) ? GetCurrentSpeed() : GetAverageSpeed(elapsedMs);

    int64_t left = -1;
    if (m_status.totalSize > 0 && elapsedMs >= 1000 && speed > 0) {
        const int64_t remaining = m_status.totalSize - m_status.currentOffset;
        // Example: 1000 bytes left at 300 B/s gives 3 + 1, plus 1 more because bytes remain, so 5
        // s.
        left = remaining / speed + 1;
        if (remaining != 0) {
            ++left;
        }
        // The result can go negative when the offset lies past the total size, so it is clamped to
        // 0.
        left = std::max<int64_t>(left, 0);
    }
    if (left != m_drawn.leftSeconds) {
        m_drawn.leftSeconds = left;
        dirty |= part_left;
    }

    const bool thousands = options->GetIntOption(OPTION_SIZE_USETHOUSANDSEP) != 0;
    const wxString bytes =
        FormatSizeExplicit(m_status.currentOffset, true, CSizeFormatBase::SIZE_FORMAT_BYTES, thousands, 0);
    wxString bytesText;
    // The speed is withheld during the first second and while it is unknown.
    if (elapsedMs < 1000 || speed < 0) {
        bytesText = wxString::Format(_("%s (? B/s)"), bytes);
    }
    else {
        int format = options->GetIntOption(OPTION_SIZE_FORMAT);
        // A byte format or an out-of-range value falls back to IEC units for the speed.
        if (format <= CSizeFormatBase::SIZE_FORMAT_BYTES || format >= CSizeFormatBase::formats_count) {
            format = CSizeFormatBase::SIZE_FORMAT_IEC;
        }
        bytesText = wxString::Format(
            _("%s (%s/s)"), bytes,
            FormatSizeExplicit(speed, true, static_cast<CSizeFormatBase::_format>(format), thousands,
                               options->GetIntOption(OPTION_SIZE_DECIMALPLACES)));
    }
    if (bytesText != m_drawn.bytesText) {
        m_drawn.bytesText = bytesText;
        dirty |= part_bytes;
    }

    int barFill = -1;
    int permill = -1;
    if (m_status.totalSize > 0) {
        // Example: 250 of 1000 bytes gives a fill of 25 and a per mille of 250; an offset above
        // the total caps the fill at 100 and shows 1001.
        barFill = static_cast<int>(std::min<int64_t>(m_status.currentOffset * 100 / m_status.totalSize, 100));
        permill = m_status.currentOffset > m_status.totalSize
                      ? 1001
                      : static_cast<int>(m_status.currentOffset * 1000 / m_status.totalSize);
    }
    if (barFill != m_drawn.barFill || permill != m_drawn.permill) {
        m_drawn.barFill = barFill;
        m_drawn.permill = permill;
        dirty |= part_bar;
    }

    // Nothing changed, so the cached bitmap already shows the current state.
    if (!dirty) {
        return;
    }
    SetupDC(dc);
    if (dirty & part_elapsed) {
        dc.DrawRectangle(0, 0, g_layout.elapsedEnd, h);
        const wxString text = wxTimeSpan::Milliseconds(elapsedMs).Format(_("%H:%M:%S elapsed"));
        // Right-aligned against the field's end, so longer text grows to the left.
        dc.DrawText(text, g_layout.elapsedEnd - dc.GetTextExtent(text).x, textY);
    }
    if (dirty & part_left) {
        dc.DrawRectangle(g_layout.elapsedEnd, 0, g_layout.leftEnd - g_layout.elapsedEnd, h);
        const wxString text =
            left == -1 ? _("--:--:-- left") : wxTimeSpan::Seconds(left).Format(_("%H:%M:%S left"));
        dc.DrawText(text, g_layout.leftEnd - dc.GetTextExtent(text).x, textY);
    }
    if (dirty & part_bytes) {
        // The bytes field runs to the right edge of the window.
        dc.DrawRectangle(g_layout.bytesStart, 0, w - g_layout.bytesStart, h);
        dc.DrawText(bytesText, g_layout.bytesStart, textY);
    }
    if (dirty & part_gap) {
        dc.DrawRectangle(g_layout.leftEnd, 0, g_layout.barStart - g_layout.leftEnd, h);
    }
    if (dirty & part_bar) {
        dc.DrawRectangle(g_layout.barStart, 0, g_layout.bytesStart - g_layout.barStart, h);
        if (barFill != -1) {
            // Placed at y 1 with height h - 2, which leaves one background row above and one
            // below.
            DrawProgressBar(dc, g_layout.barStart, 1, h - 2, barFill, permill);
        }
    }
}

void CStatusLineCtrl::DrawProgressBar(wxDC& dc, int x, int y, int height, int barSplit, int permill)
{
    wxASSERT(barSplit != -1);
    wxASSERT(permill != -1);

    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    // The unfilled part starts after the fill at x+1+barSplit; its width of 101 - barSplit reaches
    // the frame's right column, which the frame drawn later covers.
    dc.DrawRectangle(x + 1 + barSplit, y + 1, 101 - barSplit, height - 2);

    if (barSplit != 0 && height > 2) {
        // Horizontal lines in pairs from the middle out, bright green in the
        // middle to dark green (128) on the rows just inside the frame.
        const int pairs = (height + 1) / 2;
        int upper = y + pairs;
        // height > 2 makes pairs at least 2, so pairs - 1 is never zero. Example with height 6:
        // upper takes rows y+3, y+2, y+1 and lower takes y+2, y+3, y+4, covering every row inside
        // the frame.
        int lower = y + height - pairs - 1;
        for (int k = 0; k < pairs; ++k, --upper, ++lower) {
            dc.SetPen(wxPen(wxColour(0, static_cast<unsigned char>(255 - (127 * k) / (pairs - 1)), 0)));
            dc.DrawLine(x + 1, upper, x + 1 + barSplit, upper);
            dc.DrawLine(x + 1, lower, x + 1 + barSplit, lower);
        }
    }

    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    // The 102-pixel frame is drawn last, over the edges of the fill.
    dc.DrawRectangle(x, y, 102, height);

    const wxString text = FormatPermill(permill);
    const wxSize extent = dc.GetTextExtent(text);
    // Centred on the bar's middle column, x+51.
    dc.DrawText(text, x + 51 - extent.x / 2, y + height / 2 - extent.y / 2);
}

void CStatusLineCtrl::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    if (size.x <= 0 || size.y <= 0) {
        return;
    }
    Render(size.x, size.y);
    // Counted for tests, which read it through GetDrawn().
    ++m_drawn.paints;
    dc.Blit(0, 0, size.x, size.y, m_memDC.get(), 0, 0);
}

void CStatusLineCtrl::OnEraseBackground(wxEraseEvent&)
{
    // Painting covers everything: erasing first would only flicker.
}
