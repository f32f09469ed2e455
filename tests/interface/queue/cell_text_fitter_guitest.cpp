// Cells cut beforehand look as the generic list cuts them itself: two
// report lists side by side on the display, one given the whole texts, the
// other the texts from CCellTextFitter, columns of several widths, the first
// with an icon; their rows must show the same characters. The list draws
// its own "..." apart from the rest, at the sum of the characters' rounded
// widths, while a cut text's dots follow its letters as they are laid out:
// the dots may lie a fraction of a pixel apart, which changes their two
// lines of pixels and nothing else.

#include "interface/queue/cell_text_fitter.h"

#include "gui_session.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using ks::test::GuiSession;
using ks::test::RunUntil;

// Texts as the queue's lists show them: local paths, remote paths, names
// with spaces and letters outside ASCII, Chinese ones, short ones that fit.
const std::vector<wxString> kTexts = {
    wxS("  /tmp/queue-transfer-bench-4Fq2Zx/small/f1234.bin"),
    wxS("/run17/f1999.bin"),
    wxString::FromUTF8("  /home/someone/Documents/Reports 2026/\xc3\xbcn\xc3\xaf" "c\xc3\xb6" "d\xc3\xa9 name.txt"),
    wxS("/pub/mirror/debian/pool/main/w/wxwidgets3.2/libwxgtk3.2-1_3.2.2+dfsg-2_amd64.deb"),
    wxString::FromUTF8("  /home/\xe7\x94\xa8\xe6\x88\xb7/\xe6\x96\x87\xe6\xa1\xa3/\xe5\xad\xa3\xe5\xba\xa6\xe6\x8a\xa5\xe5\x91\x8a 2026.txt"),
    wxS("Transferring"),
    wxS("Could not connect to server"),
    wxS("  /srv/a"),
    wxS("2026-12-15 03:04:05"),
};

class TextList final : public wxListCtrl
{
public:
    TextList(wxWindow* parent, bool fitted, const std::vector<int>& widths)
        : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxSize(widths[0] + widths[1] + 4, 220),
                     wxLC_REPORT | wxLC_VIRTUAL)
        , m_widths(widths)
    {
        for (int width : widths) {
            AppendColumn(wxS("Column"), wxLIST_FORMAT_LEFT, width);
        }
        auto* icons = new wxImageList(16, 16);
        wxBitmap icon(16, 16);
        {
            wxMemoryDC dc(icon);
            dc.SetBackground(*wxBLUE_BRUSH);
            dc.Clear();
        }
        icons->Add(icon);
        AssignImageList(icons, wxIMAGE_LIST_SMALL);
        if (fitted) {
            // The rows' window, whose type is private to the framework.
            for (wxWindow* child : GetChildren()) {
                if (static_cast<void*>(child) == static_cast<void*>(m_mainWin)) {
                    m_fitter = std::make_unique<CCellTextFitter>(*child);
                }
            }
        }
        SetItemCount(static_cast<long>(kTexts.size()));
    }

    wxString OnGetItemText(long item, long column) const override
    {
        // The second column shows the texts in another order.
        const wxString& text = kTexts[static_cast<size_t>(item + column * 3) % kTexts.size()];
        if (!m_fitter) {
            return text;
        }
        wxString fitted = m_fitter->Fit(text, m_widths[static_cast<size_t>(column)], column == 0 ? 16 : 0);
        cutCells += fitted != text;
        return fitted;
    }

    int OnGetItemImage(long) const override { return 0; }

    // Cells the list was handed cut.
    mutable int cutCells{};

private:
    std::vector<int> m_widths;
    std::unique_ptr<CCellTextFitter> m_fitter;
};

// The display as it is now, the parts of `a` and `b` cut out.
void Photograph(wxWindow* a, wxWindow* b, wxImage& pictureA, wxImage& pictureB)
{
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) {
        wxImage::AddHandler(new wxPNGHandler);
    }
    const std::string path = GuiSession::Get().Display().Screenshot("root", "cells", [] {
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        while (loop->Pending()) {
            loop->Dispatch();
        }
    });
    const wxImage shot(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG);
    pictureA = shot.GetSubImage(a->GetScreenRect());
    pictureB = shot.GetSubImage(b->GetScreenRect());
}

// The number of colours of a picture, up to `most`.
size_t Colours(const wxImage& image, size_t most)
{
    std::set<unsigned long> seen;
    for (int y = 0; y < image.GetHeight() && seen.size() < most; ++y) {
        for (int x = 0; x < image.GetWidth() && seen.size() < most; ++x) {
            seen.insert((static_cast<unsigned long>(image.GetRed(x, y)) << 16) |
                        (static_cast<unsigned long>(image.GetGreen(x, y)) << 8) | image.GetBlue(x, y));
        }
    }
    return seen.size();
}

// The rows that differ between the two pictures.
std::vector<int> DifferentLines(const wxImage& a, const wxImage& b)
{
    std::vector<int> lines;
    for (int y = 0; y < a.GetHeight() && y < b.GetHeight(); ++y) {
        for (int x = 0; x < a.GetWidth() && x < b.GetWidth(); ++x) {
            if (a.GetRed(x, y) != b.GetRed(x, y) || a.GetGreen(x, y) != b.GetGreen(x, y) ||
                a.GetBlue(x, y) != b.GetBlue(x, y)) {
                lines.push_back(y);
                break;
            }
        }
    }
    return lines;
}

// The longest run of consecutive lines in `lines` (ascending).
size_t LongestRun(const std::vector<int>& lines)
{
    size_t longest = 0;
    size_t run = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        run = i > 0 && lines[i] == lines[i - 1] + 1 ? run + 1 : 1;
        longest = std::max(longest, run);
    }
    return longest;
}

TEST(CellTextFitter, CutCellsShowTheSameCharactersAsTheListsOwnCut)
{
    GuiSession::Get();
    struct Case
    {
        std::vector<int> widths;
    };
    const std::vector<Case> cases = {
        {{180, 150}}, {{97, 203}}, {{61, 120}}, {{150, 60}}, {{250, 100}}, {{40, 12}},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.widths[0]) + "/" + std::to_string(c.widths[1]);
        auto* frame = new wxFrame(nullptr, wxID_ANY, wxS("Cells"), wxPoint(0, 0), wxSize(900, 300));
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        auto* whole = new TextList(frame, false, c.widths);
        auto* fitted = new TextList(frame, true, c.widths);
        // The focus stays off both lists: neither draws a focus frame.
        auto* button = new wxButton(frame, wxID_ANY, wxS("Focus"));
        sizer->Add(whole, 0, wxALL, 4);
        sizer->Add(fitted, 0, wxALL, 4);
        sizer->Add(button, 0, wxALL, 4);
        frame->SetSizer(sizer);
        frame->Layout();
        frame->Show();
        button->SetFocus();
        ASSERT_TRUE(RunUntil([&] { return frame->IsShownOnScreen(); })) << what;
        // Drawn and settled: the two pictures stop changing.
        wxImage a;
        wxImage b;
        ASSERT_TRUE(RunUntil([&] {
            wxImage nextA;
            wxImage nextB;
            Photograph(whole, fitted, nextA, nextB);
            const bool settled = a.IsOk() && DifferentLines(a, nextA).empty() && DifferentLines(b, nextB).empty();
            a = nextA;
            b = nextB;
            return settled;
        })) << what;
        EXPECT_GT(fitted->cutCells, 0) << what;
        ASSERT_GE(Colours(a, 3), 3u) << what << ": the picture shows the list";
        const std::vector<int> lines = DifferentLines(a, b);
        EXPECT_LE(LongestRun(lines), 2u) << what << ": " << ::testing::PrintToString(lines);
        frame->Destroy();
        RunUntil([] { return false; }, std::chrono::seconds(0));
    }
}

TEST(CellTextFitter, TextsThatFitOrHaveLineBreaksComeBackWhole)
{
    GuiSession::Get();
    auto* frame = new wxFrame(nullptr, wxID_ANY, wxS("Cells"), wxPoint(0, 0), wxSize(400, 300));
    frame->Show();
    CCellTextFitter fitter(*frame);
    EXPECT_EQ(fitter.Fit(wxS("a.txt"), 200), wxS("a.txt"));
    EXPECT_EQ(fitter.Fit(wxS("a.txt"), 200, 16), wxS("a.txt"));
    EXPECT_EQ(fitter.Fit(wxString(), 20), wxString());
    const wxString broken = wxS("first line of a long text\nsecond line of a long text");
    EXPECT_EQ(fitter.Fit(broken, 60), broken);
    const wxString cut = fitter.Fit(kTexts[3], 120);
    EXPECT_TRUE(cut.EndsWith(wxS("..."))) << cut;
    EXPECT_TRUE(kTexts[3].StartsWith(cut.substr(0, cut.size() - 3))) << cut;
    // Asked again, the same text.
    EXPECT_EQ(fitter.Fit(kTexts[3], 120), cut);
    frame->Destroy();
}

}  // namespace
