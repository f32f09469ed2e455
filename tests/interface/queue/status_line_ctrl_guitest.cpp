// The transfer status line on a real display, fed transfer statuses as the
// queue feeds them and read at a clock the test sets: the slot's texts
// before a transfer, the worked average speed that leaves out the slow
// start, the current speed at most every 2 seconds, the time left, the bar
// and its percentage, the sizes reported to the queue once, and the drawing
// at 0 %, about 50 % and past the end.

#include "interface/queue/status_line_ctrl.h"

#include "engine/kestrelon_engine.h"
#include "engine/option_index.h"
#include "engine/server.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/queue/status_line_slot.h"

#include "widget_test_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace {

// An engine slot as the queue keeps one; it records what the line reports.
class TestSlot final : public CStatusLineSlot
{
public:
    CKestrelonEngine* GetEngine() const override { return engine; }
    Phase GetPhase() const override { return phase; }
    const CServer& GetServer() const override { return server; }
    void OnTransferMadeProgress() override { ++madeProgress; }
    void OnTotalSizeKnown(int64_t size) override { reportedSizes.push_back(size); }

    CKestrelonEngine* engine{};
    Phase phase{Phase::transferring};
    CServer server;
    int madeProgress{};
    std::vector<int64_t> reportedSizes;
};

class StatusLineGui : public ks::test::WidgetTestWindow
{
protected:
    void SetUp() override
    {
        title_ = "Status lines";
        WidgetTestWindow::SetUp();
        COptions::Create(CLocalPath());
        // Sizes as the tests expect them: units of 1024, one decimal, no
        // thousands separator.
        COptions::Get()->SetIntOption(OPTION_SIZE_FORMAT, 1);
        COptions::Get()->SetIntOption(OPTION_SIZE_USETHOUSANDSEP, 0);
        COptions::Get()->SetIntOption(OPTION_SIZE_DECIMALPLACES, 1);
        start_ = wxDateTime(14, wxDateTime::Dec, 2026, 3, 0, 0, 0);
        now_ = start_;
    }
    void TearDown() override
    {
        WidgetTestWindow::TearDown();
        COptions::Destroy();
    }

    CStatusLineCtrl* NewLine(TestSlot& slot, int row = 0)
    {
        auto* line = new CStatusLineCtrl(panel_, slot, wxRect(0, row * 24, 880, 22), [this] { return now_; });
        gui_.Pump();
        return line;
    }
    // The line repainted at the clock's time; what it drew.
    const CStatusLineCtrl::Drawn& Paint(CStatusLineCtrl& line)
    {
        const int paints = line.GetDrawn().paints;
        line.Refresh(false);
        line.Update();
        EXPECT_TRUE(Until([&] { return line.GetDrawn().paints > paints; })) << "the line was not painted";
        return line.GetDrawn();
    }
    CTransferStatus Status(int64_t total, int64_t start, int64_t current) const
    {
        CTransferStatus status(total, start, false);
        status.started = start_;
        status.currentOffset = current;
        return status;
    }
    void At(int64_t ms) { now_ = start_ + wxTimeSpan::Milliseconds(ms); }

    // Slots outlive the lines, which go with the window.
    TestSlot& NewSlot() { return slots_.emplace_back(); }

    wxDateTime start_;
    wxDateTime now_;
    std::deque<TestSlot> slots_;
};

TEST_F(StatusLineGui, ShowsWhatTheSlotDoesBeforeTheTransfer)
{
    TestSlot& slot = NewSlot();
    slot.server.SetProtocol(FTP);
    slot.server.SetHost(wxS("ftp.example.com"), 2121);
    const struct
    {
        CStatusLineSlot::Phase phase;
        const char* text;
    } cases[] = {
        {CStatusLineSlot::Phase::connecting, "Connecting to ftp://ftp.example.com:2121"},
        {CStatusLineSlot::Phase::disconnecting, "Disconnecting from previous server"},
        {CStatusLineSlot::Phase::transferring, "Transferring"},
    };
    CStatusLineCtrl* line = NewLine(slot);
    for (const auto& c : cases) {
        slot.phase = c.phase;
        line->ClearTransferStatus();
        EXPECT_EQ(Paint(*line).statusText.utf8_string(), c.text);
    }
    slot.phase = CStatusLineSlot::Phase::connecting;
    line->ClearTransferStatus();
    Paint(*line);
    Screenshot("status-line-connecting");

    // A transfer replaces the text; an empty status brings it back.
    line->SetTransferStatus(Status(1000, 0, 0));
    EXPECT_EQ(Paint(*line).statusText, wxString());
    line->SetTransferStatus(CTransferStatus());
    EXPECT_EQ(Paint(*line).statusText.utf8_string(), "Connecting to ftp://ftp.example.com:2121");
}

// Bytes transferred by the end of each second: a slow start, then 100000
// bytes a second.
int64_t SlowStart(int second)
{
    return second <= 3 ? 1000 * second : 3000 + 100000 * static_cast<int64_t>(second - 3);
}

TEST_F(StatusLineGui, AverageSpeedLeavesOutTheSlowStart)
{
    TestSlot& slot = NewSlot();
    CStatusLineCtrl* line = NewLine(slot);
    line->SetTransferStatus(Status(10000000, 0, 0));
    // Within the first second nothing is known.
    At(500);
    const CStatusLineCtrl::Drawn first = Paint(*line);
    EXPECT_EQ(first.bytesText.utf8_string(), "0 bytes (? B/s)");
    EXPECT_EQ(first.leftSeconds, -1);
    EXPECT_EQ(first.elapsedSeconds, 0);

    std::vector<std::string> texts;
    for (int second = 1; second <= 25; ++second) {
        At(second * 1000);
        line->SetTransferStatus(Status(10000000, 0, SlowStart(second)));
        texts.push_back(Paint(*line).bytesText.utf8_string());
    }
    // At 5 s measured from sample 2 (3 s, 3000 bytes): 200000 bytes in 2 s.
    EXPECT_EQ(texts[4], "203000 bytes (97.7 KiB/s)");
    // At 25 s from sample 9 (10 s): 1500000 bytes in 15 s.
    EXPECT_EQ(texts[24], "2203000 bytes (97.7 KiB/s)");
    // From the start, the slow part would count: at 2 s it still does.
    EXPECT_EQ(texts[1], "2000 bytes (1000 B/s)");
    EXPECT_EQ(line->GetDrawn().elapsedSeconds, 25);
    // Time left: remaining / speed + 2 while bytes remain.
    EXPECT_EQ(line->GetDrawn().leftSeconds, (10000000 - 2203000) / 100000 + 2);

    // A line whose samples were all taken late measures nothing yet.
    TestSlot& late = NewSlot();
    CStatusLineCtrl* other = NewLine(late, 1);
    At(0);
    other->SetTransferStatus(Status(10000000, 0, 0));
    At(1000);
    other->SetTransferStatus(Status(10000000, 0, SlowStart(1)));
    Paint(*other);
    At(25000);
    other->SetTransferStatus(Status(10000000, 0, SlowStart(25)));
    EXPECT_EQ(Paint(*other).bytesText.utf8_string(), "2203000 bytes (? B/s)");
}

TEST_F(StatusLineGui, CurrentSpeedChangesAtMostEveryTwoSeconds)
{
    COptions::Get()->SetIntOption(OPTION_SPEED_DISPLAY, 1);
    TestSlot& slot = NewSlot();
    CStatusLineCtrl* line = NewLine(slot);  // its first interval starts now
    // A resumed transfer: speeds count the bytes of this run only.
    const struct
    {
        int64_t ms;
        int64_t offset;
        const char* text;
    } steps[] = {
        {1500, 50000 + 30000, "80000 bytes (? B/s)"},
        {2000, 50000 + 40000, "90000 bytes (? B/s)"},
        // More than 2 s since the line began: 50000 bytes in 2.5 s.
        {2500, 50000 + 50000, "100000 bytes (19.6 KiB/s)"},
        {4000, 50000 + 200000, "250000 bytes (19.6 KiB/s)"},
        {4500, 50000 + 250000, "300000 bytes (19.6 KiB/s)"},
        // 250000 bytes in the next 2.1 s.
        {4600, 50000 + 300000, "350000 bytes (116.3 KiB/s)"},
    };
    for (const auto& step : steps) {
        At(step.ms);
        line->SetTransferStatus(Status(400000, 50000, step.offset));
        EXPECT_EQ(Paint(*line).bytesText.utf8_string(), step.text) << step.ms;
    }
    // The bar compares the offset with the whole file.
    EXPECT_EQ(line->GetDrawn().permill, 875);
}

TEST_F(StatusLineGui, BarAndPercentage)
{
    const struct
    {
        int64_t total;
        int64_t current;
        int barFill;
        int permill;
        int64_t left;
        const char* percent;
    } cases[] = {
        {1000, 0, 0, 0, 1000 / 1 + 2, "0.0%"},
        {1000, 505, 50, 505, 495 / 1 + 2, "50.5%"},
        {1000, 1000, 100, 1000, 1, "100.0%"},
        {1000, 1500, 100, 1001, 0, "> 100.0%"},
        // No known size: no bar, no time left.
        {0, 500, -1, -1, -1, ""},
        {-1, 500, -1, -1, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + " " + std::to_string(c.current));
        TestSlot& slot = NewSlot();
        CStatusLineCtrl* line = NewLine(slot);
        // 1 byte a second over the first 2 seconds, then the offset.
        At(0);
        line->SetTransferStatus(Status(c.total, 0, 0));
        At(1000);
        line->SetTransferStatus(Status(c.total, 0, c.current == 0 ? 0 : 1));
        Paint(*line);
        At(2000);
        line->SetTransferStatus(Status(c.total, 0, c.current));
        const CStatusLineCtrl::Drawn& drawn = Paint(*line);
        EXPECT_EQ(drawn.barFill, c.barFill);
        EXPECT_EQ(drawn.permill, c.permill);
        if (c.permill != -1) {
            EXPECT_EQ(CStatusLineCtrl::FormatPermill(drawn.permill).utf8_string(), c.percent);
        }
        if (c.current != 0 && c.total > 0) {
            // Speed: (current - 0) bytes in 2 s from the start (no sample
            // is left out before 3 s).
            const int64_t speed = c.current * 1000 / 2000;
            const int64_t remaining = c.total - c.current;
            EXPECT_EQ(drawn.leftSeconds, std::max<int64_t>(0, remaining / speed + 1 + (remaining != 0)));
        }
        line->Destroy();
    }
}

// The total size reaches the queue once, when the line is cleared, and only
// for the transfer that had it; a reused line reports nothing of the
// previous file.
TEST_F(StatusLineGui, ReportsTheTotalSizeOnceWhenCleared)
{
    TestSlot& slot = NewSlot();
    CStatusLineCtrl* line = NewLine(slot);
    line->SetTransferStatus(Status(5000, 0, 100));
    line->SetTransferStatus(Status(5000, 0, 2000));
    EXPECT_EQ(slot.reportedSizes, std::vector<int64_t>{});
    line->ClearTransferStatus();
    EXPECT_EQ(slot.reportedSizes, std::vector<int64_t>{5000});
    // The next item on the same slot: its start clears again.
    line->ClearTransferStatus();
    EXPECT_EQ(slot.reportedSizes, std::vector<int64_t>{5000});
    // An unknown size is not reported; an empty status clears too.
    line->SetTransferStatus(Status(-1, 0, 100));
    line->SetTransferStatus(CTransferStatus());
    EXPECT_EQ(slot.reportedSizes, std::vector<int64_t>{5000});
    line->SetTransferStatus(Status(0, 0, 0));
    line->Destroy();
    gui_.Pump();
    EXPECT_EQ(slot.reportedSizes, std::vector<int64_t>{5000}) << "destroying the line reports nothing";
}

TEST_F(StatusLineGui, DrawsTheTransferAtItsStages)
{
    TestSlot* slots[3] = {&NewSlot(), &NewSlot(), &NewSlot()};
    const int64_t offsets[3] = {0, 524288, 1200000};
    std::vector<CStatusLineCtrl*> lines;
    for (int i = 0; i < 3; ++i) {
        lines.push_back(NewLine(*slots[i], i));
        // Steady progress up to the stage over 8 seconds.
        for (int second = 0; second <= 8; ++second) {
            At(second * 1000);
            lines[i]->SetTransferStatus(Status(1048576, 0, offsets[i] * second / 8));
            Paint(*lines[i]);
        }
    }
    EXPECT_EQ(lines[0]->GetDrawn().permill, 0);
    EXPECT_EQ(lines[1]->GetDrawn().permill, 500);
    EXPECT_EQ(lines[2]->GetDrawn().permill, 1001);
    const std::string shot = Screenshot("status-lines");
    const wxImage image(wxString::FromUTF8(shot));
    ASSERT_TRUE(image.IsOk());
    // Inside the half-full bar, left of the middle: green.
    const wxPoint bar = lines[1]->GetScreenPosition() - frame_->GetScreenPosition();
    bool green = false;
    for (int x = 0; x < image.GetWidth() && !green; ++x) {
        const int y = bar.y + 11;
        if (y < image.GetHeight() && image.GetGreen(x, y) > 200 && image.GetRed(x, y) < 30 &&
            image.GetBlue(x, y) < 30) {
            green = true;
        }
    }
    EXPECT_TRUE(green) << "the bar is drawn in green";
}

// The bar's green fills the rows inside its black frame, for an even and an
// odd bar height: dark green (128) on the rows next to the frame, brighter
// towards the middle, and nothing outside the frame.
TEST_F(StatusLineGui, BarGradientFillsTheInsideOfItsFrame)
{
    for (const int lineHeight : {22, 23}) {
        SCOPED_TRACE(lineHeight);
        TestSlot& slot = NewSlot();
        auto* line = new CStatusLineCtrl(panel_, slot, wxRect(0, 0, 880, lineHeight), [this] { return now_; });
        gui_.Pump();
        At(0);
        line->SetTransferStatus(Status(1000, 0, 0));
        At(2000);
        line->SetTransferStatus(Status(1000, 0, 500));
        ASSERT_EQ(Paint(*line).barFill, 50);
        const wxImage image(wxString::FromUTF8(Screenshot("status-line-bar-" + std::to_string(lineHeight))));
        line->Destroy();
        gui_.Pump();
        ASSERT_TRUE(image.IsOk());

        const auto green = [&image](int x, int y) {
            return image.GetRed(x, y) == 0 && image.GetBlue(x, y) == 0 && image.GetGreen(x, y) >= 100;
        };
        const auto black = [&image](int x, int y) {
            return image.GetRed(x, y) == 0 && image.GetGreen(x, y) == 0 && image.GetBlue(x, y) == 0;
        };
        // A column through the filled part, clear of the percentage text.
        int column = -1;
        int row = -1;
        for (int x = 0; x < image.GetWidth() && column < 0; ++x) {
            for (int y = 0; y < image.GetHeight(); ++y) {
                if (green(x, y)) {
                    column = x + 3;
                    row = y;
                    break;
                }
            }
        }
        ASSERT_GE(column, 0) << "no green bar";
        int top = row;
        while (top > 0 && green(column, top - 1)) {
            --top;
        }
        int bottom = row;
        while (bottom + 1 < image.GetHeight() && green(column, bottom + 1)) {
            ++bottom;
        }
        const int barHeight = lineHeight - 2;
        EXPECT_EQ(bottom - top + 1, barHeight - 2);
        ASSERT_GT(top, 0);
        ASSERT_LT(bottom + 1, image.GetHeight());
        EXPECT_TRUE(black(column, top - 1)) << "the frame's top line";
        EXPECT_TRUE(black(column, bottom + 1)) << "the frame's bottom line";
        if (bottom + 2 < image.GetHeight()) {
            EXPECT_FALSE(green(column, bottom + 2)) << "green below the frame";
        }
        EXPECT_EQ(image.GetGreen(column, top), 128);
        EXPECT_EQ(image.GetGreen(column, bottom), 128);
        int brightest = 0;
        for (int y = top; y <= bottom; ++y) {
            brightest = std::max(brightest, static_cast<int>(image.GetGreen(column, y)));
        }
        const int middle = (top + bottom) / 2;
        EXPECT_GT(image.GetGreen(column, middle), 200);
        EXPECT_GE(image.GetGreen(column, middle), image.GetGreen(column, top + 1));
        EXPECT_GT(brightest, 220);
    }
}

}  // namespace
