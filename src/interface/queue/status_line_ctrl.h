#pragma once

// The status line of one running transfer, a small window that the transfer
// queue lays over the row under the file's row: elapsed time, time left, a
// progress bar with the percentage, and the bytes transferred with the
// speed; before the transfer starts, one line of text saying what the
// engine slot does. It fetches the engine's transfer status every 100 ms
// while the status changes, and repaints only the parts whose values
// changed, into a cached bitmap.

#include "engine/transfer_status.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <cstdint>
#include <functional>
#include <memory>

class CStatusLineSlot;

class CStatusLineCtrl final : public wxWindow
{
public:
    // "Now" for the elapsed time and the speed samples; wall-clock time, as
    // the engine stamps a transfer's start.
    using Clock = std::function<wxDateTime()>;

    // A child of `parent` (the queue list's window, whose font and colours
    // it takes) at `rect`, showing the slot's status text. The slot must
    // outlive the line.
    CStatusLineCtrl(wxWindow* parent, CStatusLineSlot& slot, const wxRect& rect, Clock clock = {});
    ~CStatusLineCtrl() override;

    // The queue moves the line to another slot.
    void SetEngineData(CStatusLineSlot& slot);

    // A status from the engine's transfer-status notification; an empty one
    // clears the line.
    void SetTransferStatus(const CTransferStatus& status);
    // Back to the status text of the slot's phase. A total size the status
    // held is reported to the slot first, so the owner clears the line while
    // the item is still in the queue; destroying the line reports nothing.
    void ClearTransferStatus();

    bool Show(bool show = true) override;

    // Bytes per second over the last sampling interval of more than 2
    // seconds; -1 until the first such interval ended, or without status.
    int64_t GetCurrentSpeed();

    // What the last paint drew (for tests): the status text (empty while a
    // transfer is shown), whole elapsed seconds, seconds left (-1 unknown),
    // the bytes-and-speed text, bar fill (0 to 100, -1 none) and per mille
    // (1001 above the total), and how many paints there were.
    struct Drawn
    {
        int paints{};
        wxString statusText;
        int elapsedSeconds{-1};
        int64_t leftSeconds{-2};
        wxString bytesText;
        int barFill{-2};
        int permill{-2};
    };
    const Drawn& GetDrawn() const { return m_drawn; }

    // The texts of the bar's percentage for a per mille value.
    static wxString FormatPermill(int permill);

private:
    int64_t GetAverageSpeed(int64_t elapsedMs);
    void MeasureFieldOffsets();
    wxDateTime Now() const;

    // Brings the cached bitmap up to date for a client area of w x h.
    void Render(int w, int h);
    void DrawProgressBar(wxDC& dc, int x, int y, int height, int barSplit, int permill);
    void SetupDC(wxDC& dc);

    void OnPaint(wxPaintEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnEraseBackground(wxEraseEvent& event);

    CStatusLineSlot* m_slot;
    Clock m_clock;
    CTransferStatus m_status;
    wxString m_statusText;
    wxTimer m_timer;

    struct Sample
    {
        int32_t ms;
        int64_t bytes;
    };
    Sample m_samples[10]{};
    int m_sampleCount{};

    wxDateTime m_lastSampleTime;
    int64_t m_lastSampleOffset{-1};
    int64_t m_lastSpeed{-1};

    std::unique_ptr<wxBitmap> m_bitmap;
    std::unique_ptr<wxMemoryDC> m_memDC;
    Drawn m_drawn;

    wxDECLARE_EVENT_TABLE();
};
