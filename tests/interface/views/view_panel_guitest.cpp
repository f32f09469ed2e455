// The view panels and the local path header on a real display: the panel's
// layout with and without its status bar and a header moving between two
// panels; the header's history of twenty directories; completion of typed
// directory names with real key presses; Enter on a path that does not
// exist.

#include "gui_session.h"
#include "message_box_recorder.h"
#include "tab_test_support.h"

#include "interface/tab/state.h"
#include "interface/views/filelist_status_bar.h"
#include "interface/views/local/local_view_header.h"
#include "interface/views/view.h"

#include <gtest/gtest.h>

#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

using ks::test::GuiSession;

// Builds a frame holding one CView with a local path header, a plain panel as its content window
// and a file-list status bar, all tied to a fresh tab state, and drives them through the X
// display. SetUp waits until the header's combo box is on screen so that clicks and key presses
// land on it. TearDown destroys the frame and pumps until it has left the top-level list, and only
// then drops the tab host, so the header is gone before the state it was built with. The helpers
// make directories under a temporary root, visit them through the state, and replace the box's
// text by real typing, pumping the host between steps.
class ViewPanelGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        session_ = &GuiSession::Get();
        host_ = std::make_unique<ks::test::TabHost>();
        state_ = &host_->NewTab();
        root_ = ks::test::MakeTempDir("view-panel");
        frame_ = new wxFrame(nullptr, wxID_ANY, "View panel", wxPoint(0, 0), wxSize(600, 400));
        view_ = new CView(frame_);
        header_ = new CLocalViewHeader(view_, *state_);
        window_ = new wxPanel(view_);
        statusBar_ = new CFilelistStatusBar(view_);
        view_->SetWindow(window_);
        view_->SetHeader(header_);
        view_->SetStatusBar(statusBar_);
        frame_->Show();
        ASSERT_TRUE(Until([this] { return header_->GetComboBox()->IsShownOnScreen(); }));
    }

    void TearDown() override
    {
        if (frame_) {
            frame_->Destroy();
            // Destroy only schedules the frame's deletion, so the loop waits until it has left
            // wxTopLevelWindows before host_.reset() drops the tab state.
            Until([this] { return !wxTopLevelWindows.Find(frame_); });
        }
        host_.reset();
    }

    ks::test::XvfbDisplay& Display() { return session_->Display(); }
    ks::test::Pump Pump()
    {
        // Handed to every display call so the host's pending work keeps running while the external
        // tool waits for the GUI.
        return [this] { host_->RunPending(); };
    }
    bool Until(const std::function<bool()>& done)
    {
        // Each round also runs wx idle processing, so work done in idle handlers is visible to the
        // done check.
        return host_->RunUntil([&] {
            wxTheApp->ProcessIdle();
            return done();
        });
    }
    std::string Dir(const std::string& name)
    {
        std::filesystem::create_directories(root_ + "/" + name);
        // Returns the path with a trailing slash, the form the header box shows and the tests
        // compare against.
        return root_ + "/" + name + "/";
    }
    void Visit(const std::string& dir)
    {
        // The directory is streamed into the failure message so a failed visit names the path.
        ASSERT_TRUE(state_->SetLocalDir(CLocalPath(wxString::FromUTF8(dir)))) << dir;
    }
    // Replaces the box's text by typing.
    void TypeIntoBox(const std::string& text)
    {
        wxComboBox* box = header_->GetComboBox();
        // Aims 40 pixels into the box at half its height, so the click lands in the text field
        // near its left end.
        const wxPoint p = box->ClientToScreen(wxPoint(40, box->GetSize().y / 2));
        Display().Xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y)}, Pump());
        Display().Xdotool({"click", "1"}, Pump());
        // Select-all followed by BackSpace empties the field first, so the old text never mixes
        // with the typed one.
        Display().Key("ctrl+a", Pump());
        Display().Key("BackSpace", Pump());
        Display().Type(text, Pump());
        // One more pump so the handlers of the last typed key have run before the caller reads the
        // value.
        host_->RunPending();
    }
    std::string Value() const { return header_->GetComboBox()->GetValue().utf8_string(); }

    GuiSession* session_{};
    std::unique_ptr<ks::test::TabHost> host_;
    CState* state_{};
    std::string root_;
    wxFrame* frame_{};
    CView* view_{};
    CLocalViewHeader* header_{};
    wxPanel* window_{};
    CFilelistStatusBar* statusBar_{};
};

TEST_F(ViewPanelGui, LayoutWithAndWithoutTheStatusBarAndAHeaderMovingBetweenPanels)
{
    // Sets a known size and forces a layout pass so the child rectangles can be read straight
    // away.
    view_->SetSize(0, 0, 500, 300);
    view_->SendSizeEvent();
    const wxSize client = view_->GetClientSize();
    const wxRect header = header_->GetRect();
    const wxRect bar = statusBar_->GetRect();
    EXPECT_EQ(header.GetPosition(), wxPoint(0, 0));
    EXPECT_EQ(header.width, client.x);
    EXPECT_GT(header.height, 10);
    // The status bar sits flush against the bottom edge of the client area.
    EXPECT_EQ(bar.y, client.y - bar.height);
    // The content window takes exactly what header and bar leave: with a client height of 300, a
    // 30 pixel header and a 20 pixel bar it would start at y=30 and be 250 high.
    EXPECT_EQ(window_->GetRect(), wxRect(0, header.height, client.x, client.y - header.height - bar.height));
    EXPECT_EQ(header_->GetLabel(), "Local site:");
    // The box stands right of the label.
    EXPECT_GT(header_->GetComboBox()->GetPosition().x, 20);

    statusBar_->Hide();
    view_->SendSizeEvent();
    // With the bar hidden the window grows down to the bottom; the header keeps its height.
    EXPECT_EQ(window_->GetRect(), wxRect(0, header.height, client.x, client.y - header.height));

    // The header moves into a second panel, whose window goes after it.
    CView* other = new CView(frame_);
    wxPanel* otherWindow = new wxPanel(other);
    other->SetWindow(otherWindow);
    // DetachHeader hands the header back without reparenting it; only SetHeader on the other panel
    // moves it there.
    EXPECT_EQ(view_->DetachHeader(), header_);
    EXPECT_EQ(header_->GetParent(), view_);
    other->SetHeader(header_);
    EXPECT_EQ(header_->GetParent(), other);
    other->SetSize(0, 0, 400, 200);
    other->SendSizeEvent();
    // In the second panel the window starts directly below the moved header.
    EXPECT_EQ(otherWindow->GetPosition(), wxPoint(0, header.height));
    view_->SendSizeEvent();
    // Without header and bar the first panel gives its whole client area to its window.
    EXPECT_EQ(window_->GetRect(), wxRect(0, 0, client.x, client.y));
}

TEST_F(ViewPanelGui, TheHistoryKeepsTwentyDirectoriesAndTellsCaseApart)
{
    std::vector<std::string> dirs;
    // Twenty-one distinct directories are visited, one more than the history holds.
    for (int i = 0; i < 21; ++i) {
        dirs.push_back(Dir("d" + std::to_string(100 + i)));
        Visit(dirs.back());
    }
    wxComboBox* box = header_->GetComboBox();
    EXPECT_EQ(box->GetCount(), 20u);
    // The oldest entry, dirs[0], has been dropped, so the recent list now starts with dirs[1].
    EXPECT_EQ(header_->GetRecentDirectories().front(), wxString::FromUTF8(dirs[1]));
    // Passing true makes FindString compare with case, as in every lookup here.
    EXPECT_EQ(box->FindString(wxString::FromUTF8(dirs[0]), true), wxNOT_FOUND);
    EXPECT_EQ(Value(), dirs[20]);

    // A revisited directory keeps its place in the history.
    Visit(dirs[5]);
    EXPECT_EQ(box->GetCount(), 20u);
    // dirs[5] is still at index 4, one lower only because dirs[0] left; a revisit does not move it
    // to the front.
    EXPECT_EQ(header_->GetRecentDirectories()[4], wxString::FromUTF8(dirs[5]));
    EXPECT_EQ(Value(), dirs[5]);

    // "X" and "x" are two directories: both are kept, each selected exactly.
    const std::string upper = Dir("X");
    const std::string lower = Dir("x");
    Visit(upper);
    Visit(lower);
    // Two more new entries leave the count at 20, so the oldest entries make room for them.
    EXPECT_EQ(box->GetCount(), 20u);
    EXPECT_NE(box->FindString(wxString::FromUTF8(upper), true), wxNOT_FOUND);
    EXPECT_NE(box->FindString(wxString::FromUTF8(lower), true), wxNOT_FOUND);
    // Each revisit must select the entry with the exact case, not the first one that matches
    // without case.
    Visit(upper);
    EXPECT_EQ(Value(), upper);
    Visit(lower);
    EXPECT_EQ(Value(), lower);
    // The entries stay in case-insensitive order.
    for (unsigned int i = 1; i < box->GetCount(); ++i) {
        // CmpNoCase of each neighbouring pair is at most 0: the box stays sorted without case even
        // while two entries differ only in case.
        EXPECT_LE(box->GetString(i - 1).CmpNoCase(box->GetString(i)), 0) << i;
    }
}

TEST_F(ViewPanelGui, TypedNamesCompleteOnlyWithOneMatchAndNeverWhileDeleting)
{
    Dir("alpha");
    Dir("beta");
    Dir("betb");
    // Only alpha starts with al, so completion has exactly one match; beta and betb both start
    // with bet.
    Dir(".alhidden");
    Visit(root_ + "/");

    TypeIntoBox(root_ + "/al");
    // Completion happens after the key handlers run, so the test waits for it.
    ASSERT_TRUE(Until([this] { return Value() == root_ + "/alpha/"; }));
    long from = 0;
    long to = 0;
    header_->GetComboBox()->GetSelection(&from, &to);
    // The added part is selected: from root plus 3 (after /al) to root plus 7 (after /alpha/), so
    // the selection covers pha/ and further typing replaces it.
    EXPECT_EQ(from, static_cast<long>(root_.size() + 3));
    EXPECT_EQ(to, static_cast<long>(root_.size() + 7));
    Display().Screenshot(Display().FindWindow("^View panel$", std::chrono::seconds(30), Pump()), "local-completion",
                         Pump());

    // Deleting the completion and another letter never completes again.
    Display().Key("BackSpace", Pump());
    Display().Key("BackSpace", Pump());
    host_->RunPending();
    EXPECT_EQ(Value(), root_ + "/a");

    // Two matches: nothing is added.
    TypeIntoBox(root_ + "/bet");
    host_->RunPending();
    // beta and betb both match bet, so the text stays exactly as typed.
    EXPECT_EQ(Value(), root_ + "/bet");
}

TEST_F(ViewPanelGui, EnterOnAMissingDirectoryShowsTheErrorAndPutsTheCurrentOneBack)
{
    Visit(Dir("here"));
    // Collects the message boxes shown while it lives, which the checks below read.
    ks::test::MessageBoxRecorder boxes;
    TypeIntoBox(root_ + "/missing/");
    Display().Key("Return", Pump());
    // The error box appears only after Enter has been handled, so the test waits for it.
    ASSERT_TRUE(Until([&] { return !boxes.boxes.empty(); }));
    EXPECT_EQ(boxes.boxes[0].caption, "Failed to change directory");
    EXPECT_FALSE(boxes.boxes[0].text.empty());
    // Both the box text and the state fall back to the directory visited before.
    EXPECT_EQ(Value(), root_ + "/here/");
    EXPECT_EQ(state_->GetLocalDir().GetPath().utf8_string(), root_ + "/here/");

    // An existing one is taken.
    TypeIntoBox(root_ + "/");
    // Enter on an existing directory changes the state's local directory, checked by waiting for
    // it.
    Display().Key("Return", Pump());
    ASSERT_TRUE(Until([this] { return state_->GetLocalDir().GetPath().utf8_string() == root_ + "/"; }));
}

}  // namespace
