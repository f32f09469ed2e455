// The message log: trimming at 1000 lines, the hidden pane's buffer and its
// replay, line formats with and without times, colours per kind on a light
// and on a dark GTK theme, copying, clearing and the context menu's option.

#include "interface/frame/status_view.h"

#include "engine/option_index.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/frame/fast_text_ctrl.h"

#include "widget_test_window.h"

#include <gtest/gtest.h>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

// The fixture places a CStatusView sized 880 by 560 in the test window's panel. Options are
// created before the view and destroyed only after the base tear-down.
class StatusViewGui : public ks::test::WidgetTestWindow
{
protected:
    void SetUp() override
    {
        title_ = "Message log";
        WidgetTestWindow::SetUp();
        LoadPanesXrc();
        COptions::Create(CLocalPath());
        view_ = new CStatusView(panel_, wxID_ANY);
        view_->SetSize(0, 0, 880, 560);
        // Pump processes pending events so the size is applied before a test reads the control.
        gui_.Pump();
    }
    void TearDown() override
    {
        WidgetTestWindow::TearDown();
        COptions::Destroy();
    }

    CFastTextCtrl& Text() { return *view_->GetTextCtrl(); }
    wxString Line(int n) { return Text().GetLineText(n); }
    void Add(int from, int to, const wxDateTime& time = wxDateTime::Now())
    {
        for (int i = from; i < to; ++i) {
            view_->AddLine(LogMessageType::Status, wxString::Format("line %d", i), time);
        }
    }
    wxColour ColourAt(long position)
    {
        wxTextAttr attr;
        EXPECT_TRUE(Text().GetStyle(position, attr));
        return attr.GetTextColour();
    }
    // Casting 0 to 8 to LogMessageType pairs each kind with its text by index. A tenth Status line
    // with CJK text appears in the screenshots but is not colour-checked.
    void AddEveryKind()
    {
        const char* texts[] = {"Connecting to 127.0.0.1:21...", "Could not connect to server",
                               "USER anonymous", "331 Password required", "Trace one", "Trace two",
                               "Trace three", "Trace four", "drwxr-xr-x 2 ftp ftp 4096 Jan 1 00:00 pub"};
        for (int kind = 0; kind < 9; ++kind) {
            view_->AddLine(static_cast<LogMessageType>(kind), wxString::FromUTF8(texts[kind]), wxDateTime::Now());
        }
        view_->AddLine(LogMessageType::Status, wxString::FromUTF8("目录列表成功"), wxDateTime::Now());
    }
    // The colour of each kind's line, as the control drew it.
    void ExpectKindColours(const wxColour& command, const wxColour& response, const wxColour& trace,
                           const wxColour& listing)
    {
        // Kind 0 uses the system window-text colour and kind 1 uses red on both themes. Kinds 4 to
        // 7 all share the trace colour.
        const wxColour expected[] = {wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT),
                                     wxColour(255, 0, 0),
                                     command,
                                     response,
                                     trace,
                                     trace,
                                     trace,
                                     trace,
                                     listing};
        for (int kind = 0; kind < 9; ++kind) {
            // The colour is sampled two characters into row `kind`, inside its prefix, for example
            // the "a" of "Status:".
            const long start = Text().XYToPosition(0, kind);
            EXPECT_EQ(expected[kind], ColourAt(start + 2)) << "kind " << kind;
        }
    }

    CStatusView* view_{};
};

TEST_F(StatusViewGui, TrimsTheTenOldestLinesAtAThousand)
{
    Add(0, 1);
    EXPECT_EQ("Status:\tline 0", Text().GetValue());
    Add(1, 1000);
    EXPECT_EQ(1000, view_->GetLineCount());
    EXPECT_EQ(1000, Text().GetNumberOfLines());

    Add(1000, 1001);
    EXPECT_EQ(991, view_->GetLineCount());
    EXPECT_EQ(991, Text().GetNumberOfLines());
    EXPECT_EQ("Status:\tline 10", Line(0));
    EXPECT_EQ("Status:\tline 1000", Line(990));

    Add(1001, 1010);
    EXPECT_EQ(1000, view_->GetLineCount());
    Add(1010, 1011);
    EXPECT_EQ(991, Text().GetNumberOfLines());
    EXPECT_EQ("Status:\tline 20", Line(0));
}

TEST_F(StatusViewGui, HiddenPaneKeepsTheLastThousandAndShowsOnlyThem)
{
    Add(0, 5);
    // Of the 1500 lines added while hidden, the buffer keeps the last 1000 (505 to 1504). On show,
    // the five visible lines are also dropped, so exactly those thousand remain.
    view_->Show(false);
    Add(5, 1505);
    EXPECT_EQ(1000, view_->GetHiddenCount());
    EXPECT_EQ(5, Text().GetNumberOfLines());

    view_->Show(true);
    EXPECT_EQ(0, view_->GetHiddenCount());
    EXPECT_EQ(1000, view_->GetLineCount());
    EXPECT_EQ("Status:\tline 505", Line(0));
    EXPECT_EQ("Status:\tline 1504", Line(999));
}

TEST_F(StatusViewGui, HiddenMessagesKeepTheirOwnTimes)
{
    // BuildStyles has to run after the option changes for times to appear on later lines.
    COptions::Get()->SetIntOption(OPTION_MESSAGELOG_TIMESTAMP, 1);
    view_->BuildStyles();
    const wxDateTime shown(1, wxDateTime::Jan, 2026, 9, 0, 0);
    Add(0, 1, shown);
    Add(1, 2, shown);
    EXPECT_EQ("09:00:00\tStatus:\tline 1", Line(1));

    // Each buffered line keeps the time it was added with, for example "late 9" at 10:09:05, not
    // the time it is shown.
    view_->Show(false);
    for (int i = 0; i < 10; ++i) {
        view_->AddLine(LogMessageType::Error, wxString::Format("late %d", i),
                       wxDateTime(1, wxDateTime::Jan, 2026, 10, i, 5));
    }
    view_->Show(true);
    ASSERT_EQ(12, Text().GetNumberOfLines());
    EXPECT_EQ("09:00:00\tStatus:\tline 1", Line(1));
    EXPECT_EQ("10:00:05\tError:\tlate 0", Line(2));
    EXPECT_EQ("10:09:05\tError:\tlate 9", Line(11));
}

TEST_F(StatusViewGui, PrefixesAndTimesFollowBuildStyles)
{
    // Prefixes are not the kind names: DebugVerbose shows as "Trace:" and RawList as "Listing:".
    view_->AddLine(LogMessageType::Command, "PWD", wxDateTime::Now());
    view_->AddLine(LogMessageType::DebugVerbose, "Trace", wxDateTime::Now());
    view_->AddLine(LogMessageType::RawList, "-rw-r--r-- 1 a a 0 Jan 1 a", wxDateTime::Now());
    EXPECT_EQ("Command:\tPWD", Line(0));
    EXPECT_EQ("Trace:\tTrace", Line(1));
    EXPECT_EQ("Listing:\t-rw-r--r-- 1 a a 0 Jan 1 a", Line(2));

    COptions::Get()->SetIntOption(OPTION_MESSAGELOG_TIMESTAMP, 1);
    view_->BuildStyles();
    // Only lines added after BuildStyles carry times; earlier rows are not rewritten.
    view_->AddLine(LogMessageType::Response, "257 \"/\"", wxDateTime(1, wxDateTime::Jan, 2026, 23, 59, 58));
    EXPECT_EQ("23:59:58\tResponse:\t257 \"/\"", Line(3));
    // Lines written before keep their look.
    EXPECT_EQ("Command:\tPWD", Line(0));
}

TEST_F(StatusViewGui, KindsHaveTheirColoursOnALightTheme)
{
    AddEveryKind();
    ExpectKindColours(wxColour(0, 0, 128), wxColour(0, 128, 0), wxColour(128, 0, 128), wxColour(0, 128, 128));
    Screenshot("light");
}

TEST_F(StatusViewGui, CopyWithoutSelectionCopiesEverythingAndLeavesNoSelection)
{
    Add(0, 3);
    // The caret is placed with no selection. Copy must then take the whole log and still leave the
    // selection empty.
    Text().SetInsertionPoint(5);
    wxCommandEvent copyAll(wxEVT_MENU, XRCID("ID_COPYTOCLIPBOARD"));
    view_->ProcessWindowEvent(copyAll);
    long from = -1;
    long to = -1;
    Text().GetSelection(&from, &to);
    EXPECT_EQ(from, to);

    ASSERT_TRUE(wxTheClipboard->Open());
    wxTextDataObject data;
    ASSERT_TRUE(wxTheClipboard->GetData(data));
    wxTheClipboard->Close();
    // Lines are joined by "\n" with no trailing newline.
    EXPECT_EQ("Status:\tline 0\nStatus:\tline 1\nStatus:\tline 2", data.GetText());

    Text().SetSelection(0, 6);
    wxCommandEvent copy(wxEVT_MENU, XRCID("ID_COPYTOCLIPBOARD"));
    view_->ProcessWindowEvent(copy);
    ASSERT_TRUE(wxTheClipboard->Open());
    ASSERT_TRUE(wxTheClipboard->GetData(data));
    wxTheClipboard->Close();
    EXPECT_EQ("Status", data.GetText());
}

TEST_F(StatusViewGui, ClearAllEmptiesTheLogButNotTheHiddenBuffer)
{
    Add(0, 20);
    view_->Show(false);
    // Clearing empties the control and the line count. The five lines buffered while hidden
    // survive and are the only rows after showing.
    Add(20, 25);
    wxCommandEvent clear(wxEVT_MENU, XRCID("ID_CLEARALL"));
    view_->ProcessWindowEvent(clear);
    EXPECT_EQ(0, view_->GetLineCount());
    EXPECT_TRUE(Text().IsEmpty());
    view_->Show(true);
    EXPECT_EQ("Status:\tline 20", Line(0));
    EXPECT_EQ(5, Text().GetNumberOfLines());
}

TEST_F(StatusViewGui, ContextMenuTicksAndWritesTheDetailedLogOption)
{
    // The loop runs once with the option off and once with it on. The menu-open handler records
    // the item's tick and flips it, and after Escape the option must hold the opposite value.
    for (int start : {0, 1}) {
        COptions::Get()->SetIntOption(OPTION_LOGGING_SHOW_DETAILED_LOGS, start);
        std::atomic<bool> open{false};
        // ticked starts as the wrong answer, so a menu that never opens fails the check.
        bool ticked = !start;
        auto onOpen = [&](wxMenuEvent& event) {
            if (wxMenu* menu = event.GetMenu(); menu && !open) {
                ticked = menu->IsChecked(XRCID("ID_SHOW_DETAILED_LOG"));
                menu->Check(XRCID("ID_SHOW_DETAILED_LOG"), !ticked);
                open = true;
            }
        };
        view_->Bind(wxEVT_MENU_OPEN, onOpen);
        // ProcessWindowEvent blocks while the popup is shown. This thread waits for the open flag,
        // which is atomic because it is read across threads, and then presses Escape to close the
        // popup.
        std::thread user([&] {
            while (!open) {
                std::this_thread::yield();
            }
            display_.Key("Escape");
        });
        wxContextMenuEvent event(wxEVT_CONTEXT_MENU, Text().GetId(), wxPoint(100, 100));
        event.SetEventObject(&Text());
        Text().ProcessWindowEvent(event);
        user.join();
        view_->Unbind(wxEVT_MENU_OPEN, onOpen);
        EXPECT_EQ(start != 0, ticked);
        EXPECT_EQ(start ? 0 : 1, COptions::Get()->GetIntOption(OPTION_LOGGING_SHOW_DETAILED_LOGS));
    }
}

// On a dark theme the light colours would be unreadable.
class StatusViewDarkGui : public StatusViewGui
{
protected:
    void SetUp() override
    {
        // The theme has to be set before the base SetUp creates the window. The variable stays set
        // for the rest of the process.
        setenv("GTK_THEME", "Adwaita:dark", 1);
        StatusViewGui::SetUp();
    }
};

TEST_F(StatusViewDarkGui, KindsHaveLightColoursOnADarkTheme)
{
    const wxColour listBox = wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX);
    // The sum of the three channels ranges from 0 to 765, and anything below 384 (3 × 128) means a
    // dark list background, confirming the theme took effect.
    ASSERT_LT(listBox.Red() + listBox.Green() + listBox.Blue(), 384) << "the dark theme did not apply";
    AddEveryKind();
    ExpectKindColours(wxColour(128, 128, 255), wxColour(128, 255, 128), wxColour(255, 128, 255),
                      wxColour(128, 255, 255));
    Screenshot("dark");
}

}  // namespace
