// The program's notebook: tabs that never shrink for one caption,
// highlighted pages (never the selected one, cleared on selection, moving
// with their pages, drawn visibly), wrap-around, renaming and the keyboard
// order of the pages.

#include "interface/frame/aui_notebook_ex.h"
#include "interface/frame/aui_tab_art_ex.h"

#include "widget_test_window.h"

#include <gtest/gtest.h>

#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/settings.h>

#include <memory>

namespace {

// Builds an 800 by 400 notebook on the test panel with the extended tab art and three pages.
// pages_ keeps the panels in their original order so the tests can find them again after pages
// move.
class NotebookGui : public ks::test::WidgetTestWindow
{
protected:
    void SetUp() override
    {
        title_ = "Notebook";
        WidgetTestWindow::SetUp();
        notebook_ = new wxAuiNotebookEx();
        notebook_->Create(panel_, wxID_ANY, wxPoint(0, 0), wxSize(800, 400), wxAUI_NB_DEFAULT_STYLE);
        notebook_->SetExArtProvider();
        for (const char* caption : {"Queued files", "Failed transfers", "Successful transfers"}) {
            pages_.push_back(new wxPanel(notebook_));
            notebook_->AddPage(pages_.back(), caption);
        }
        // Processes the pending events so the tabs are laid out and drawn before anything is
        // measured or photographed.
        gui_.Pump();
    }

    // The width the notebook's art gives a caption now.
    int TabWidth(const wxString& caption)
    {
        // Measures the tab through the art provider with a client DC, no bitmap and a hidden close
        // button; only the width is kept.
        wxClientDC dc(notebook_);
        int extent = 0;
        return notebook_->GetArtProvider()
            ->GetTabSize(dc, notebook_, caption, wxBitmapBundle(), false, wxAUI_BUTTON_STATE_HIDDEN, &extent)
            .GetWidth();
    }

    // Pixels of the selection colour in a photograph of the tab strip.
    int HighlightPixels(const std::string& name)
    {
        // Loads as a PNG the photograph saved under the given name. Only the strip's height plus
        // 40 rows are counted, and a pixel counts only when its RGB values exactly equal the
        // system highlight colour.
        wxImage shot(wxString::FromUTF8(Screenshot(name)), wxBITMAP_TYPE_PNG);
        EXPECT_TRUE(shot.IsOk());
        const wxColour colour = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
        const int height = std::min(shot.GetHeight(), notebook_->GetTabCtrlHeight() + 40);
        int count = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < shot.GetWidth(); ++x) {
                count += shot.GetRed(x, y) == colour.Red() && shot.GetGreen(x, y) == colour.Green() &&
                         shot.GetBlue(x, y) == colour.Blue();
            }
        }
        return count;
    }

    wxAuiNotebookEx* notebook_{};
    std::vector<wxPanel*> pages_;
};

TEST_F(NotebookGui, TabsNeverShrinkForOneCaptionPrefix)
{
    // Widths are remembered per caption text before " (" and never shrink. "(10)" is wider than
    // "(9)", so "(1)" measured afterwards gets the wider width of "(10)".
    const int nine = TabWidth("Queued files (9)");
    const int ten = TabWidth("Queued files (10)");
    EXPECT_GT(ten, nine);
    EXPECT_EQ(ten, TabWidth("Queued files (1)"));
    // Clones (one per tab strip) share the widths.
    std::unique_ptr<wxAuiTabArt> clone(notebook_->GetArtProvider()->Clone());
    wxClientDC dc(notebook_);
    int extent = 0;
    EXPECT_EQ(ten, clone->GetTabSize(dc, notebook_, "Queued files (2)", wxBitmapBundle(), false,
                                     wxAUI_BUTTON_STATE_HIDDEN, &extent)
                       .GetWidth());
    EXPECT_EQ(ten, extent);

    // Without " (" the whole caption is the key; " (" first: the empty key.
    const int longWord = TabWidth("Failed transfers and more");
    EXPECT_LT(TabWidth("Failed transfers"), longWord);
    const int wide = TabWidth(" (100000)");
    EXPECT_EQ(wide, TabWidth(" (1)"));

    // The strip itself follows: a renamed tab keeps its width.
    ASSERT_TRUE(notebook_->SetPageText(0, "Queued files (10000)"));
    ASSERT_TRUE(notebook_->SetPageText(0, "Queued files (1)"));
    EXPECT_EQ("Queued files (1)", notebook_->GetPageText(0));
    EXPECT_EQ(TabWidth("Queued files (10000)"), TabWidth("Queued files"));
    Screenshot("renamed");
}

TEST_F(NotebookGui, RenamingRefusesPagesPastTheLast)
{
    // Index 3 is one past the last of the three pages, so the rename is refused.
    EXPECT_FALSE(notebook_->SetPageText(3, "Message log"));
    EXPECT_TRUE(notebook_->SetPageText(2, "Message log"));
    EXPECT_EQ("Message log", notebook_->GetPageText(2));
}

TEST_F(NotebookGui, HighlightNeverOnTheSelectedPageAndClearedBySelecting)
{
    ASSERT_EQ(0, notebook_->GetSelection());
    // Highlighting the selected page has no effect.
    notebook_->Highlight(0);
    EXPECT_FALSE(notebook_->IsHighlighted(0));

    notebook_->Highlight(2);
    EXPECT_TRUE(notebook_->IsHighlighted(2));
    notebook_->Highlight(2, false);
    EXPECT_FALSE(notebook_->IsHighlighted(2));

    notebook_->Highlight(1);
    // Selecting a highlighted page clears its highlight once the events have been processed.
    notebook_->SetSelection(1);
    gui_.Pump();
    EXPECT_FALSE(notebook_->IsHighlighted(1));
}

TEST_F(NotebookGui, HighlightedTabIsDrawnDifferently)
{
    // The plain strip already contains some pixels in the selection colour, so the highlight must
    // add more than 20 over that baseline. Selecting the page clears the highlight and brings the
    // count back to the baseline.
    const int before = HighlightPixels("plain");
    notebook_->Highlight(2);
    const int after = HighlightPixels("highlighted");
    EXPECT_GT(after, before + 20) << "no bar drawn on the highlighted tab";
    notebook_->SetSelection(2);
    EXPECT_EQ(before, HighlightPixels("selected"));
}

TEST_F(NotebookGui, HighlightOfAPageFarOutGrowsTheFlagsAndOutOfRangeIsRefused)
{
    // These pages bring the total to six, so index 5 is the last one and index 6 is past the end.
    for (int i = 0; i < 3; ++i) {
        notebook_->AddPage(new wxPanel(notebook_), wxString::Format("Page %d", i));
    }
    notebook_->Highlight(1);
    notebook_->Highlight(5);
    EXPECT_TRUE(notebook_->IsHighlighted(5));
    EXPECT_FALSE(notebook_->IsHighlighted(4));

    // Highlighting index 6 raises a wx assertion; the handler is removed for that one call so the
    // run carries on, and the flag is not set.
    wxAssertHandler_t previous = wxSetAssertHandler(nullptr);
    notebook_->Highlight(6);
    wxSetAssertHandler(previous);
    EXPECT_FALSE(notebook_->IsHighlighted(6));
}

TEST_F(NotebookGui, HighlightsMoveWithTheirPages)
{
    // Inserting a page in front shifts the highlight from index 2 to index 3 together with its
    // page, and deleting that page shifts it back.
    notebook_->Highlight(2);
    notebook_->InsertPage(0, new wxPanel(notebook_), "First");
    EXPECT_FALSE(notebook_->IsHighlighted(2));
    EXPECT_TRUE(notebook_->IsHighlighted(3));
    EXPECT_EQ(pages_[2], notebook_->GetPage(3));

    ASSERT_TRUE(notebook_->DeletePage(0));
    EXPECT_TRUE(notebook_->IsHighlighted(2));

    // RemovePage detaches the panel without destroying it, so the test destroys it. The page that
    // is added next at index 2 starts without a highlight.
    ASSERT_TRUE(notebook_->RemovePage(2));
    pages_[2]->Destroy();
    notebook_->AddPage(new wxPanel(notebook_), "New");
    EXPECT_FALSE(notebook_->IsHighlighted(2));
}

TEST_F(NotebookGui, AdvanceTabWrapsBothWays)
{
    // From the last page, advancing forward wraps to the first page, and going back from the first
    // wraps to the last.
    notebook_->SetSelection(2);
    notebook_->AdvanceTab(true);
    EXPECT_EQ(0, notebook_->GetSelection());
    notebook_->AdvanceTab(false);
    EXPECT_EQ(2, notebook_->GetSelection());
    notebook_->AdvanceTab(false);
    EXPECT_EQ(1, notebook_->GetSelection());
}

TEST_F(NotebookGui, KeyboardVisitsTheStripThenThePagesInOrder)
{
    // The order of the children is the keyboard order, so the strip comes first and the pages
    // follow in page order.
    const wxWindowList& children = notebook_->GetChildren();
    wxAuiTabCtrl* strip = notebook_->GetActiveTabCtrl();
    ASSERT_NE(nullptr, strip);
    EXPECT_LT(children.IndexOf(strip), children.IndexOf(pages_[0]));
    EXPECT_LT(children.IndexOf(pages_[0]), children.IndexOf(pages_[1]));
    EXPECT_LT(children.IndexOf(pages_[1]), children.IndexOf(pages_[2]));
}

TEST_F(NotebookGui, TabsAtTheBottomComeAfterThePages)
{
    // A second notebook with its tabs at the bottom. After AdjustPaneFlags the strip follows the
    // pages among the children, and none of the manager's panes has a border.
    auto* bottom = new wxAuiNotebookEx();
    bottom->Create(panel_, wxID_ANY, wxPoint(0, 420), wxSize(800, 150), wxAUI_NB_DEFAULT_STYLE | wxAUI_NB_BOTTOM);
    auto* a = new wxPanel(bottom);
    auto* b = new wxPanel(bottom);
    bottom->AddPage(a, "A");
    bottom->AddPage(b, "B");
    bottom->AdjustPaneFlags();
    const wxWindowList& children = bottom->GetChildren();
    EXPECT_LT(children.IndexOf(a), children.IndexOf(b));
    EXPECT_LT(children.IndexOf(b), children.IndexOf(bottom->GetActiveTabCtrl()));
    // GetAuiManager returns a const reference here, so it is cast to non-const to reach
    // GetAllPanes.
    const wxAuiPaneInfoArray& panes = const_cast<wxAuiManager&>(bottom->GetAuiManager()).GetAllPanes();
    ASSERT_GT(panes.GetCount(), 0u);
    for (size_t i = 0; i < panes.GetCount(); ++i) {
        EXPECT_FALSE(panes[i].HasBorder());
    }
}

}  // namespace
