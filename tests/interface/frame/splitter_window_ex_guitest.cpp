// The splitter's sash through resizes, unsplits and drags: the worked
// numbers for each gravity, the soft minimum and the position remembered
// while unsplit. GTK's sash is not 4 pixels wide, so expectations that
// depend on it are computed from GetSashSize().

#include "interface/frame/splitter_window_ex.h"

#include "widget_test_window.h"

#include <gtest/gtest.h>

#include <wx/panel.h>

namespace {

// Reaches the drag handler, which the framework calls while the user drags.
class ProbeSplitter final : public CSplitterWindowEx
{
public:
    using CSplitterWindowEx::CSplitterWindowEx;
    using CSplitterWindowEx::OnSashPositionChanging;
    int FrameworkSashPosition() const { return wxSplitterWindow::GetSashPosition(); }
};

class SplitterGui : public ks::test::WidgetTestWindow
{
protected:
    void SetUp() override
    {
        title_ = "Splitter";
        WidgetTestWindow::SetUp();
        splitter_ = new ProbeSplitter(panel_, wxID_ANY, wxPoint(0, 0), wxSize(1000, 300), wxSP_NOBORDER);
        left_ = new wxPanel(splitter_);
        right_ = new wxPanel(splitter_);
        left_->SetBackgroundColour(*wxBLUE);
        right_->SetBackgroundColour(*wxGREEN);
        Resize(1000);
    }

    void Resize(int width)
    {
        splitter_->SetSize(width, 300);
        ASSERT_TRUE(Until([&] { return splitter_->GetClientSize().GetWidth() == width; }));
        gui_.Pump();
    }
    int Position() const { return splitter_->FrameworkSashPosition(); }

    ProbeSplitter* splitter_{};
    wxPanel* left_{};
    wxPanel* right_{};
};

TEST_F(SplitterGui, HalfGravityKeepsTheProportionThroughResizes)
{
    splitter_->SetSashGravity(0.5);
    ASSERT_TRUE(splitter_->SplitVertically(left_, right_));
    splitter_->SetRelativeSashPosition(0.4);
    EXPECT_EQ(400, Position());
    Resize(500);
    EXPECT_EQ(200, Position());
    // Resizing does not change the fraction, so nothing drifts.
    Resize(333);
    Resize(1000);
    EXPECT_EQ(400, Position());
    EXPECT_DOUBLE_EQ(0.4, splitter_->GetRelativeSashPosition());
    Screenshot("split-0.4");
}

TEST_F(SplitterGui, HalfGravitySplitsAgainAtTheRememberedFraction)
{
    splitter_->SetSashGravity(0.5);
    ASSERT_TRUE(splitter_->SplitVertically(left_, right_));
    splitter_->SetSashPosition(250);
    EXPECT_DOUBLE_EQ(0.25, splitter_->GetRelativeSashPosition());
    splitter_->Unsplit();
    Resize(800);
    ASSERT_TRUE(splitter_->SplitVertically(left_, right_));
    EXPECT_EQ(200, Position());
}

TEST_F(SplitterGui, FullGravityKeepsTheSecondPane)
{
    splitter_->SetSashGravity(1.0);
    ASSERT_TRUE(splitter_->SplitVertically(left_, right_, 700));
    EXPECT_EQ(700, Position());
    Resize(1200);
    EXPECT_EQ(900, Position());
    // Read back as a distance from the far end.
    EXPECT_EQ(900 + splitter_->GetSashSize() - 1200, splitter_->GetSashPosition());
}

TEST_F(SplitterGui, FullGravityRemembersTheFarEndWhileUnsplit)
{
    splitter_->SetSashGravity(1.0);
    ASSERT_TRUE(splitter_->SplitVertically(left_, right_, 700));
    splitter_->Unsplit();
    EXPECT_EQ(700 + splitter_->GetSashSize() - 1000, splitter_->GetSashPosition());
    Resize(1200);
    ASSERT_TRUE(splitter_->SplitVertically(left_, right_));
    EXPECT_EQ(900, Position());
}

TEST_F(SplitterGui, ZeroGravityKeepsTheFirstPaneButNeverHidesTheSecond)
{
    splitter_->SetSashGravity(0.0);
    splitter_->SetMinimumPaneSize(0);
    ASSERT_TRUE(splitter_->SplitVertically(left_, right_, 700));
    Resize(900);
    EXPECT_EQ(700, Position());
    // First lowered to 702 - sash; within 5 pixels of the edge it moves to
    // 40 pixels before it.
    Resize(702);
    const int lowered = 702 - splitter_->GetSashSize();
    EXPECT_EQ(lowered >= 697 ? 662 : lowered, Position());
}

TEST_F(SplitterGui, SoftMinimumIsHalvedOnSmallSplitters)
{
    splitter_->SetSashGravity(0.0);
    splitter_->SetMinimumPaneSize(0, 100);
    ASSERT_TRUE(splitter_->SplitVertically(left_, right_, 500));
    // Dragging: the soft limit at both ends, and the fraction follows.
    EXPECT_EQ(100, splitter_->OnSashPositionChanging(30));
    const int upper = 1000 - 100 - splitter_->GetSashSize();
    EXPECT_EQ(upper, splitter_->OnSashPositionChanging(990));
    EXPECT_DOUBLE_EQ(upper / 1000.0, splitter_->GetRelativeSashPosition());
    EXPECT_EQ(600, splitter_->OnSashPositionChanging(600));

    // At 150 the limit is 75, and it wins over the upper bound below it.
    Resize(150);
    EXPECT_EQ(75, Position());
}

TEST_F(SplitterGui, PositionSetWhileUnsplitIsOnlyRemembered)
{
    splitter_->SetSashGravity(1.0);
    splitter_->Initialize(left_);
    splitter_->SetSashPosition(-300);
    EXPECT_FALSE(splitter_->IsSplit());
    EXPECT_EQ(-300, splitter_->GetSashPosition());
    ASSERT_TRUE(splitter_->SplitVertically(left_, right_));
    EXPECT_EQ(1000 - 300 - splitter_->GetSashSize(), Position());
}

TEST_F(SplitterGui, SplittingPutsTheFirstPaneFirstInTheTabOrder)
{
    right_->MoveBeforeInTabOrder(left_);
    ASSERT_TRUE(splitter_->SplitHorizontally(left_, right_, 100));
    const wxWindowList& children = splitter_->GetChildren();
    EXPECT_LT(children.IndexOf(left_), children.IndexOf(right_));
}

}  // namespace
