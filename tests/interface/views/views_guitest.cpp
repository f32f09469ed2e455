// The list and tree foundations on a real display: the column editor and
// stored layouts, the header's width floor, type-ahead by real key presses,
// the file-list status bar's single rebuild, the icons, scrolling while
// dragging near the bottom edge, and remote entries dragged between two
// windows of the program.

#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/app/size_format.h"
#include "interface/views/drag_drop_manager.h"
#include "interface/views/filelist_status_bar.h"
#include "interface/views/list_ctrl_ex.h"
#include "interface/views/remote_data_object.h"
#include "interface/views/scrollable_drop_target.h"
#include "interface/views/tree_ctrl_ex.h"

#include "gui_session.h"
#include "interface_test_support.h"
#include "message_box_recorder.h"
#include "pointer_drag.h"
#include "support/peer_process.h"
#include "support/private_environment.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/dnd.h>
#include <wx/frame.h>
#include <wx/imaglist.h>
#include <wx/sizer.h>
#include <wx/xrc/xmlres.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using ks::test::AsUser;
using ks::test::AskGui;
using ks::test::GuiSession;
using ks::test::OnGuiThread;
using ks::test::RunUntil;
using ks::test::TopModalDialog;
using ks::test::WhileShown;

// Exercises wxListCtrlEx, wxTreeCtrlEx, CFilelistStatusBar, the system image list and
// CScrollableDropTarget inside ViewsFrame windows on the X display. Each test builds its frame
// through MakeFrame, which waits until it is on screen, then drives the controls directly or
// through AsUser, which sends real pointer and key input and returns a failure text, empty when
// every step passed, while AskGui reads state on the GUI thread. COptions is created anew for
// every test, so a layout saved by one list is read by the next within the same test. TearDown
// destroys every top-level window and waits until they are gone before destroying the options, and
// frames are released from their unique_ptr instead of being deleted.
const char* const kExtensions[] = {"txt", "png", "pdf", "zip", "html", "c", "mp3"};

// A virtual list whose texts are computed: "<letter><number>.<ext>".
class RowList final : public wxListCtrlEx
{
public:
    RowList(wxWindow* parent, long rows)
        : wxListCtrlEx(parent, wxID_ANY, wxDefaultPosition, wxSize(380, 300))
    {
        AddColumn(_("Filename"), wxLIST_FORMAT_LEFT, 150, true);
        AddColumn(_("Filesize"), wxLIST_FORMAT_RIGHT, 80);
        AddColumn(_("Filetype"), wxLIST_FORMAT_LEFT, 60);
        AddColumn(_("Last modified"), wxLIST_FORMAT_LEFT, 120);
        // Loads stored widths, visibility and order once the columns exist, so a second list picks
        // up a layout saved by the first.
        LoadColumnSettings(OPTION_LOCALFILELIST_COLUMN_WIDTHS, OPTION_LOCALFILELIST_COLUMN_SHOWN,
                           OPTION_LOCALFILELIST_COLUMN_ORDER);
        // Turns on selecting rows by typing a name prefix.
        m_prefixSearchEnabled = true;
        CreateSystemImageList(16);
        SetImageList(GetSystemImageList(), wxIMAGE_LIST_SMALL);
        for (const char* ext : kExtensions) {
            // Each extension's icon and its link-overlaid twin are looked up once here, so
            // OnGetItemImage only indexes the vectors.
            const int icon = GetIconIndex(file, wxString("x.") + ext, false);
            icons_.push_back(icon);
            links_.push_back(GetOverlaidIndex(icon, GetLinkOverlayIndex()));
        }
        // A virtual list: row texts and icons are produced on demand by the overrides below.
        UpdateItemCount(rows);
    }

    static wxString Name(long item)
    {
        // Item 3, for example, gives "d00003.zip": the letter comes from item mod 26, a five-digit
        // number, and the extension from item mod 7.
        return wxString::Format("%c%05ld.%s", static_cast<char>('a' + item % 26), item, kExtensions[item % 7]);
    }

    wxString GetItemColumnText(long item, unsigned int column) const override
    {
        switch (column) {
        case 0:
            return Name(item);
        case 1:
            // Each row's size grows by 1000 bytes, formatted under the current size options.
            return FormatSize(item * 1000);
        case 2:
            return kExtensions[item % 7];
        default:
            return wxS("2014-03-05 17:04");
        }
    }

    int OnGetItemImage(long item) const override
    {
        // Every fifth row is a link.
        return item % 5 == 4 ? links_[static_cast<size_t>(item % 7)] : icons_[static_cast<size_t>(item % 7)];
    }

    std::vector<wxString> ColumnTitles()
    {
        std::vector<wxString> titles;
        for (int i = 0; i < GetColumnCount(); ++i) {
            wxListItem item;
            // GetColumn fills only the fields named in the mask, here the title text.
            item.SetMask(wxLIST_MASK_TEXT);
            GetColumn(i, item);
            titles.push_back(item.GetText());
        }
        return titles;
    }

    // Returns the first selected row, or -1 when none is selected.
    long Selected() const { return GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); }

private:
    std::vector<int> icons_;
    std::vector<int> links_;
};

// Records each scroll step of a drag over a list or a tree.
template <typename Control>
class StepRecorder final : public CScrollableDropTarget<Control>
{
public:
    using Item = typename CScrollableDropTarget<Control>::Item;

    explicit StepRecorder(Control* ctrl)
        : CScrollableDropTarget<Control>(ctrl)
    {
        // Takes plain text, the kind of data the test's drags carry.
        this->SetDataObject(new wxTextDataObject);
        // Every interval the scroll timer is armed with is kept, so the test can check how it
        // changes from step to step.
        this->SetTimerObserver([this](int ms) { intervals.push_back(ms); });
    }

    wxDragResult OnData(wxCoord, wxCoord, wxDragResult def) override
    {
        // The data is read so the drop completes, and the default result is passed back.
        this->GetData();
        return def;
    }

    Item UpdateDropHighlight(const wxPoint&) override
    {
        Control* ctrl = this->m_pCtrl;
        // Called on each drag step; the top item recorded here shows how far that step scrolled.
        tops.push_back(ctrl->GetTopItem());
        // Once the last item is visible, the drag helper stops holding the pointer.
        if (ctrl->GetBottomItem() == ctrl->GetLastItem()) {
            atEnd = true;
        }
        return ctrl->GetTopItem();
    }

    std::vector<int> intervals;
    std::vector<Item> tops;
    // Atomic because the drag helper polls it from the thread that sends the input.
    std::atomic<bool> atEnd{false};
};

// Takes remote entries and tells whether they came from this program's
// own running drag.
class RemoteDropTarget final : public CScrollableDropTarget<wxTreeCtrlEx>
{
public:
    explicit RemoteDropTarget(wxTreeCtrlEx* tree)
        : CScrollableDropTarget<wxTreeCtrlEx>(tree)
        , data_(new CRemoteDataObject)
    {
        // The drop target takes ownership of the data object; data_ keeps a pointer so OnData can
        // read the received document.
        SetDataObject(data_);
    }

    wxDragResult OnData(wxCoord, wxCoord, wxDragResult def) override
    {
        // A failed read is reported as an error result.
        if (!GetData()) {
            return wxDragError;
        }
        document = data_->GetDocument();
        ownDrag = data_->IsFromThisDrag();
        if (CDragDropManager* manager = CDragDropManager::Get()) {
            // Records this tree as the drop target in the manager, where the dragging side reads
            // it back once DoDragDrop returns.
            manager->pDropTarget = m_pCtrl;
        }
        received = true;
        // A document that is not from this process's running drag is still recorded but refused
        // with wxDragNone.
        return ownDrag ? def : wxDragNone;
    }

    // This target highlights no item while a drag passes over it.
    wxTreeItemId UpdateDropHighlight(const wxPoint&) override { return wxTreeItemId(); }

    std::string document;
    bool ownDrag{};
    // Atomic because the input thread polls it while waiting for the drop.
    std::atomic<bool> received{false};

private:
    CRemoteDataObject* data_;
};

class ViewsFrame final : public wxFrame
{
public:
    ViewsFrame(const wxString& title, long rows, int treeItems, const wxPoint& pos = wxPoint(0, 0))
        : wxFrame(nullptr, wxID_ANY, title, pos, wxSize(700, 400))
    {
        // The list takes all spare width, while the tree keeps its 250 pixels; the root is hidden
        // so the folders appear at top level.
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        list = new RowList(this, rows);
        sizer->Add(list, 1, wxEXPAND);
        tree = new wxTreeCtrlEx(this, wxID_ANY, wxDefaultPosition, wxSize(250, 300),
                                wxTR_DEFAULT_STYLE | wxTR_HIDE_ROOT);
        sizer->Add(tree, 0, wxEXPAND);
        const wxTreeItemId root = tree->AddRoot(wxS("root"));
        for (int i = 0; i < treeItems; ++i) {
            tree->AppendItem(root, wxString::Format("folder %02d", i));
        }
        SetSizer(sizer);
        statusBar = new CFilelistStatusBar(this);
        SetStatusBar(statusBar);
        Layout();
        Show();
    }

    RowList* list;
    wxTreeCtrlEx* tree;
    CFilelistStatusBar* statusBar;
};

class ViewsGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        session_ = &GuiSession::Get();
        // The column editor's dialog comes from this XRC file.
        GuiSession::LoadResources(ks::test::SourceDir() + "/resources/xrc/column_setup.xrc");
        // Fresh options for each test, so stored column layouts start from their defaults.
        COptions::Create(CLocalPath());
        CSizeFormatBase::SetSeparators(",", ".");
    }
    void TearDown() override
    {
        // The windows are copied out first, so the loop does not walk a list that destroying
        // windows changes.
        std::vector<wxWindow*> windows(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
        for (wxWindow* w : windows) {
            w->Destroy();
        }
        RunUntil([&] { return Gone(windows); }, std::chrono::seconds(10));
        COptions::Destroy();
    }

    ks::test::XvfbDisplay& Display() { return session_->Display(); }

    static bool Gone(const std::vector<wxWindow*>& windows)
    {
        for (wxWindow* w : windows) {
            if (wxTopLevelWindows.Find(w)) {
                return false;
            }
        }
        return true;
    }

    std::unique_ptr<ViewsFrame> MakeFrame(const wxString& title, long rows, int treeItems,
                                          const wxPoint& pos = wxPoint(0, 0))
    {
        auto frame = std::unique_ptr<ViewsFrame>(new ViewsFrame(title, rows, treeItems, pos));
        // Waits for the frame and the list's inner window; the tree is refreshed so it has painted
        // before any screenshot.
        RunUntil([&] { return frame->IsShownOnScreen() && frame->list->GetMainWindow()->IsShownOnScreen(); });
        frame->tree->Refresh();
        return frame;
    }

    // Moves the pointer to screen coordinates.
    void MoveTo(wxPoint p) { Display().Xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y)}); }

    // Photographs the window of that title while the GUI runs.
    void Screenshot(const std::string& title, const std::string& name)
    {
        const std::string failure =
            AsUser([&] { Display().Screenshot(Display().FindWindow(title), name); });
        EXPECT_EQ(failure, "");
    }

    GuiSession* session_{};
};

// Releasing a frame made by MakeFrame: wx destroys it (TearDown).
void Release(std::unique_ptr<ViewsFrame>& frame)
{
    (void)frame.release();
}

TEST_F(ViewsGui, ColumnEditorReordersAndHidesAndANewListRestoresTheLayout)
{
    auto frame = MakeFrame(wxS("Views test"), 100000, 40);
    RowList* list = frame->list;
    frame->tree->Expand(frame->tree->GetFirstItem());
    frame->statusBar->SetDirectoryContents(99990, 10, 123456789, 2, 3);
    Screenshot("^Views test$", "views-frame");
    ks::test::MessageBoxRecorder recorder;

    // WhileShown opens the modal editor with the first function and runs the second while it is
    // up; every dialog access goes through AskGui on the GUI thread.
    const std::string failure = WhileShown([&] { list->ShowColumnEditor(); }, [&] {
        const std::string window = Display().FindWindow("^Column setup$");
        Display().Screenshot(window, "column-editor");
        auto button = [](int id) { return TopModalDialog()->FindWindow(id); };
        auto checklist = [] { return dynamic_cast<wxCheckListBox*>(TopModalDialog()->FindWindow(XRCID("ID_ACTIVE"))); };
        // Selects a row as a click would, sending the listbox event by hand, and reports which of
        // Up and Down are enabled: "UD" for both, "--" for neither.
        auto select = [&](int row) {
            return AskGui<std::string>([&, row] {
                checklist()->SetSelection(row);
                wxCommandEvent event(wxEVT_LISTBOX, XRCID("ID_ACTIVE"));
                event.SetInt(row);
                event.SetEventObject(checklist());
                checklist()->ProcessWindowEvent(event);
                return std::string(button(XRCID("ID_UP"))->IsEnabled() ? "U" : "-") +
                       (button(XRCID("ID_DOWN"))->IsEnabled() ? "D" : "-");
            });
        };
        auto press = [&](int id) {
            AskGui<bool>([&, id] {
                wxCommandEvent event(wxEVT_BUTTON, id);
                event.SetEventObject(button(id));
                return button(id)->ProcessWindowEvent(event);
            });
        };
        EXPECT_EQ(select(0), "--") << "the first row neither moves";
        EXPECT_EQ(select(1), "-D") << "nor is passed";
        // The last row can only move up, a middle row either way.
        EXPECT_EQ(select(3), "U-");
        EXPECT_EQ(select(2), "UD");
        // Moving Filetype up swaps it with Filesize, and the selection follows it to row 1.
        press(XRCID("ID_UP"));  // Filetype above Filesize
        EXPECT_EQ(AskGui<int>([&] { return checklist()->GetSelection(); }), 1);
        EXPECT_EQ(AskGui<std::string>([&] { return checklist()->GetString(1).utf8_string(); }), "Filetype");

        // Hide "Last modified"; try to hide the first column.
        AskGui<bool>([&] {
            // Both rows are unticked, but only one event for row 0 is sent; the handler ticks the
            // filename column again and shows the message box checked below.
            checklist()->Check(3, false);
            checklist()->Check(0, false);
            wxCommandEvent event(wxEVT_CHECKLISTBOX, XRCID("ID_ACTIVE"));
            event.SetInt(0);
            event.SetEventObject(checklist());
            return checklist()->ProcessWindowEvent(event);
        });
        EXPECT_TRUE(AskGui<bool>([&] { return checklist()->IsChecked(0); })) << "ticked again at once";
        Display().Screenshot(window, "column-editor-changed");
        press(wxID_OK);
    });
    EXPECT_EQ(failure, "");
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].caption, "Column properties");
    EXPECT_EQ(recorder.boxes[0].text, "The filename column can neither be hidden nor moved.");

    // Last modified is hidden, so three titles remain, in the new order.
    EXPECT_EQ(list->ColumnTitles(), (std::vector<wxString>{"Filename", "Filetype", "Filesize"}));
    // Displayed column 1 is now Filetype, and OnGetItemText maps it to description index 2, so row
    // 1 gives png.
    EXPECT_EQ(list->OnGetItemText(1, 1), wxString("png")) << "texts by description index";
    list->SaveColumnSettings(OPTION_LOCALFILELIST_COLUMN_WIDTHS, OPTION_LOCALFILELIST_COLUMN_SHOWN,
                             OPTION_LOCALFILELIST_COLUMN_ORDER);
    // Shown flags are stored in description order, so hiding Last modified gives 1110; the order
    // lists description indices with Filetype in second place.
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_LOCALFILELIST_COLUMN_SHOWN), wxString("1110"));
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_LOCALFILELIST_COLUMN_ORDER), wxString("0,2,1,3"));

    // The second list loads the saved options in its constructor and so shows the same columns.
    auto second = MakeFrame(wxS("Restored"), 10, 0, wxPoint(100, 100));
    EXPECT_EQ(second->list->ColumnTitles(), list->ColumnTitles());
    Screenshot("^Restored$", "restored-layout");
    Release(frame);
    Release(second);
}

TEST_F(ViewsGui, MovingAndHidingCarryTheSortArrow)
{
    auto frame = MakeFrame(wxS("Sort arrow"), 100, 0);
    RowList* list = frame->list;
    list->ShowSortIndicator(2, 1);  // Filetype, descending
    // Moving Filetype to display position 1 carries the arrow with it.
    list->MoveColumn(2, 1);
    EXPECT_EQ(list->GetSortIndicator(), 1);
    EXPECT_FALSE(list->IsAscendingSortIndicator());
    // ShowColumn takes description indices: 1 hides Filesize, which lies right of the arrow, so
    // the arrow stays at position 1.
    list->ShowColumn(1, false);  // Filesize, now right of it
    EXPECT_EQ(list->GetSortIndicator(), 1);
    list->ShowColumn(2, false);
    EXPECT_EQ(list->GetSortIndicator(), -1) << "a hidden column shows no arrow";
    list->ShowColumn(1, true);
    list->ShowColumn(2, true);
    // Shown again, the columns come back in their moved order.
    EXPECT_EQ(list->ColumnTitles(), (std::vector<wxString>{"Filename", "Filetype", "Filesize", "Last modified"}));
    list->ShowSortIndicator(0, 0);
    list->ShowSortIndicator(3, -1);
    // A -1 passed for a column other than the sorted one changes nothing; passed for the sorted
    // column, it clears the arrow.
    EXPECT_EQ(list->GetSortIndicator(), 0) << "another column's -1 leaves the arrow";
    list->ShowSortIndicator(0, -1);
    EXPECT_EQ(list->GetSortIndicator(), -1);
    Release(frame);
}

TEST_F(ViewsGui, AHeaderDividerDraggedNarrowStopsAt12Pixels)
{
    auto frame = MakeFrame(wxS("Header drag"), 1000, 0);
    RowList* list = frame->list;
    const int width = list->GetColumnWidth(0);
    // The divider is at the right edge of column 0, halfway down the header, which ends where the
    // list's inner window starts.
    const wxPoint divider = list->GetScreenPosition() + wxPoint(width, list->GetMainWindow()->GetPosition().y / 2);
    const std::string failure = AsUser([&] {
        // The header follows each motion in its idle time. The toolkit passes
        // on only the first of the motions that reach it together, so each
        // move waits until the column has followed it.
        int shown = width;
        // A motion the toolkit dropped (the hover onto the divider not yet
        // handled when the drag began) is sent again one pixel further on.
        auto moveLeft = [&](int dx) {
            bool followed = false;
            for (int nudge = 0; nudge < 5 && !followed; ++nudge) {
                MoveTo(divider - wxPoint(dx + nudge, 0));
                // Four short waits of 3 seconds, then a last one of 60; each retry sends the
                // pointer one pixel further left.
                followed = ks::test::PollUntil(
                    [&] { return AskGui<int>([&] { return list->GetColumnWidth(0); }) < shown; },
                    std::chrono::seconds(nudge < 4 ? 3 : 60));
            }
            const int now = AskGui<int>([&] { return list->GetColumnWidth(0); });
            // The exception ends the AsUser block, and its text becomes the failure checked below.
            if (!followed) {
                throw std::runtime_error("the column stayed " + std::to_string(now) + " wide after a move left by " +
                                         std::to_string(dx));
            }
            shown = now;
        };
        MoveTo(divider);
        Display().Xdotool({"mousedown", "1"});
        // Left to 5 pixels from the column's start: the header itself keeps
        // 7 until the button goes up.
        for (int dx : {10, 40, 70, 100, 130, width - 5}) {
            moveLeft(dx);
        }
        Display().Xdotool({"mouseup", "1"});
    });
    EXPECT_EQ(failure, "");
    // After the button goes up, the width settles at the floor of 12.
    EXPECT_TRUE(RunUntil([&] { return list->GetColumnWidth(0) == 12; }, std::chrono::seconds(10)))
        << list->GetColumnWidth(0);
    Release(frame);
}

TEST_F(ViewsGui, TypedLettersSelectRowsCycleAndStartAfreshAfterAPause)
{
    auto frame = MakeFrame(wxS("Type-ahead"), 100000, 0);
    RowList* list = frame->list;
    std::atomic<int64_t> now{1000000};
    // The fake clock lets the test create a pause without waiting in real time.
    list->SetTypeAheadClock([&] { return now.load(); });
    wxRect row0;
    list->GetItemRect(0, row0);
    const wxPoint click = list->GetScreenPosition() + row0.GetPosition() + wxPoint(40, row0.GetHeight() / 2);

    std::vector<long> selected;
    const std::string failure = AsUser([&] {
        MoveTo(click);
        Display().Xdotool({"click", "1"});
        auto waitSelected = [&](long row) {
            // Polls for up to 5 seconds and then records whatever is selected, so a wrong row
            // shows in the final comparison.
            for (int i = 0; i < 500 && AskGui<long>([&] { return list->Selected(); }) != row; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            selected.push_back(AskGui<long>([&] { return list->Selected(); }));
        };
        waitSelected(0);
        // Each d moves to the next row starting with d: 3, 29, 55, the rows whose number mod 26 is
        // 3.
        Display().Type("d");
        waitSelected(3);
        Display().Type("d");
        waitSelected(29);
        Display().Type("d");
        waitSelected(55);
        Display().Screenshot(Display().FindWindow("^Type-ahead$"), "type-ahead");
        now += 1200;  // a pause: "b" starts a new prefix
        Display().Type("b");
        // After 55 the next row starting with b is 79, since 79 mod 26 is 1.
        waitSelected(79);
        Display().Type("0005");  // the prefix grows to "b0005": b00053, past the end
        // Only b00053 starts with b0005, so the search wraps around past the last row to reach row
        // 53.
        waitSelected(53);
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(selected, (std::vector<long>{0, 3, 29, 55, 79, 53}));
    Release(frame);
}

TEST_F(ViewsGui, IconsByContentTypeSharedByEveryList)
{
    auto frame = MakeFrame(wxS("Icons"), 50, 0);
    RowList* list = frame->list;
    const std::string dir = ks::test::MakeTempDir("icons");
    ks::test::WriteFile(dir + "/local.txt", "plain text\n");
    ks::test::WriteFile(dir + "/noextension", "#!/bin/sh\n");

    using Kind = CSystemImageList::iconType;
    const int remoteText = list->GetIconIndex(Kind::file, "x.txt", false);
    EXPECT_GE(remoteText, 0);
    // A local .txt file gets the same icon as the remote name x.txt.
    EXPECT_EQ(list->GetIconIndex(Kind::file, wxString::FromUTF8(dir + "/local.txt"), true), remoteText);
    EXPECT_EQ(list->GetIconIndex(Kind::file, wxString::FromUTF8(dir + "/missing.txt"), true), remoteText)
        << "a file that cannot be asked is judged by its name";
    // A local directory is shown with the folder icon.
    EXPECT_EQ(list->GetIconIndex(Kind::file, wxString::FromUTF8(dir), true), list->GetIconIndex(Kind::dir))
        << "a local directory";
    EXPECT_GE(list->GetIconIndex(Kind::file, wxString::FromUTF8(dir + "/noextension"), true), 0);
    EXPECT_NE(list->GetIconIndex(Kind::file, "x.png", false), remoteText);

    const int genericFile = list->GetIconIndex(Kind::file);
    const int folder = list->GetIconIndex(Kind::dir);
    const int openFolder = list->GetIconIndex(Kind::opened_dir);
    EXPECT_GE(genericFile, 0);
    EXPECT_NE(folder, genericFile);
    EXPECT_NE(openFolder, folder);
    // An extension that no type is known for gets the generic file icon.
    EXPECT_EQ(list->GetIconIndex(Kind::file, "x.unknown-to-anyone", false), genericFile);

    // The counter shows the cache: a hundred more .txt names add no theme lookups.
    const int lookups = CSystemImageList::ThemeLookupCount();
    for (int i = 0; i < 100; ++i) {
        list->GetIconIndex(Kind::file, wxString::Format("n%d.txt", i), false);
    }
    EXPECT_EQ(CSystemImageList::ThemeLookupCount(), lookups) << "each content type is looked up once";

    const int link = list->GetOverlaidIndex(remoteText, CSystemImageList::GetLinkOverlayIndex());
    EXPECT_NE(link, remoteText);
    // The same base icon and overlay give back the cached index, and overlay 0 gives back the base
    // icon.
    EXPECT_EQ(list->GetOverlaidIndex(remoteText, CSystemImageList::GetLinkOverlayIndex()), link);
    EXPECT_EQ(list->GetOverlaidIndex(remoteText, 0), remoteText);

    list->EnsureVisible(4);
    Screenshot("^Icons$", "icons");
    wxImageList* images = list->GetSystemImageList();
    const int count = images->GetImageCount();
    const std::vector<wxWindow*> destroyed{frame.get()};
    // The frame is destroyed and waited for, so the next frame shows the image list outliving
    // every list: same object, same count, bitmaps still valid.
    frame->Destroy();
    Release(frame);
    RunUntil([&] { return Gone(destroyed); });

    auto again = MakeFrame(wxS("Icons again"), 50, 0);
    EXPECT_EQ(again->list->GetSystemImageList(), images);
    EXPECT_EQ(images->GetImageCount(), count);
    EXPECT_TRUE(images->GetBitmap(remoteText).IsOk());
    Release(again);
}

class CountingStatusBar final : public CFilelistStatusBar
{
public:
    using CFilelistStatusBar::CFilelistStatusBar;
    int rebuilds{};

protected:
    void UpdateText() override
    {
        // Counts each rebuild of the text before running the real one.
        ++rebuilds;
        CFilelistStatusBar::UpdateText();
    }
};

TEST_F(ViewsGui, AThousandSelectionsRebuildTheTextOnce)
{
    auto frame = MakeFrame(wxS("Status bar"), 10, 0);
    auto* bar = new CountingStatusBar(frame.get());
    // The counting bar replaces the frame's bar, and the original bar is destroyed.
    frame->SetStatusBar(bar);
    frame->statusBar->Destroy();
    frame->statusBar = bar;
    frame->Layout();
    bar->SetDirectoryContents(1000, 0, 1000 * 1234, 0, 0);
    RunUntil([&] { return bar->GetStatusText() == "1000 files. Total size: 1,234,000 bytes"; });
    // Reset after the initial text is shown, so only the rebuilds caused by selections are
    // counted.
    bar->rebuilds = 0;
    for (int i = 0; i < 1000; ++i) {
        // A thousand calls in a row; the text is rebuilt only once events run, so exactly one
        // rebuild follows.
        bar->SelectFile(1234);
    }
    EXPECT_TRUE(RunUntil([&] { return bar->rebuilds > 0; }));
    EXPECT_EQ(bar->GetStatusText(), wxString("Selected 1000 files. Total size: 1,234,000 bytes"));
    EXPECT_EQ(bar->rebuilds, 1);
    Screenshot("^Status bar$", "status-bar");
    Release(frame);
}

// Drags from the control's first row down into its bottom zone and holds
// there until the drop target has scrolled to the end.
template <typename Control>
std::string DragIntoBottomZone(ks::test::XvfbDisplay& display, wxPoint start, wxPoint zone,
                               std::atomic<bool>& dragStarted, StepRecorder<Control>& recorder)
{
    auto move = [&](wxPoint p) { display.Xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y)}); };
    return AsUser([&] {
        // The drag helper presses at the start point and keeps going until the drag callback
        // reports that the drag has begun.
        ks::test::StartPointerDrag(start, [&dragStarted] { return dragStarted.load(); });
        for (int i = 1; i <= 5; ++i) {
            // Five even steps toward the zone: from y 20 to y 270 the pointer visits 70, 120, 170,
            // 220 and 270.
            move(start + (zone - start) * i / 5);
        }
        // Hold until the end is reached (a drag keeps sending motion while
        // the pointer rests).
        for (int i = 0; i < 3000 && !recorder.atEnd; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        display.Xdotool({"mouseup", "1"});
    });
}

TEST_F(ViewsGui, DraggingInTheBottomZoneScrollsOneRowPerStepToTheEnd)
{
    auto frame = MakeFrame(wxS("Drag scroll"), 60, 60);
    RowList* list = frame->list;
    wxTreeCtrlEx* tree = frame->tree;
    auto* listTarget = new StepRecorder<wxListCtrlEx>(list);
    list->SetDropTarget(listTarget);
    auto* treeTarget = new StepRecorder<wxTreeCtrlEx>(tree);
    tree->SetDropTarget(treeTarget);

    std::atomic<bool> dragStarted{false};
    auto startDrag = [&](wxWindow* source) {
        dragStarted = true;
        wxTextDataObject data(wxS("dragged"));
        wxDropSource drag(data, source);
        // DoDragDrop runs its own loop until the drop; dragStarted is set before it so the input
        // thread can go on.
        drag.DoDragDrop(wxDrag_CopyOnly);
    };
    list->Bind(wxEVT_LIST_BEGIN_DRAG, [&](wxListEvent&) { startDrag(list); });
    tree->Bind(wxEVT_TREE_BEGIN_DRAG, [&](wxTreeEvent&) { startDrag(tree); });

    // The list.
    wxRect row0;
    list->GetItemRect(0, row0);
    const wxRect area = list->GetItemAreaRect();
    // The zone height is computed from the row and area heights, and the pointer is aimed at the
    // zone's middle.
    const int zoneHeight = DropScrollZoneHeight(row0.GetHeight(), area.GetHeight());
    const wxPoint listOrigin = list->GetScreenPosition();
    const wxPoint listStart = listOrigin + wxPoint(40, row0.GetTop() + row0.GetHeight() / 2);
    const wxPoint listZone = listOrigin + wxPoint(60, area.GetBottom() - zoneHeight / 2);
    const long firstBottom = list->GetBottomItem();

    EXPECT_EQ(DragIntoBottomZone(Display(), listStart, listZone, dragStarted, *listTarget), "");
    ASSERT_TRUE(dragStarted);
    EXPECT_TRUE(listTarget->atEnd.load());
    EXPECT_EQ(list->GetBottomItem(), list->GetLastItem());
    ASSERT_FALSE(listTarget->tops.empty());
    for (size_t i = 0; i < listTarget->tops.size(); ++i) {
        // Each step moves the top row down by exactly one, and there are as many steps as rows
        // below the first bottom row.
        EXPECT_EQ(listTarget->tops[i], static_cast<long>(i) + 1) << "one row per step";
    }
    EXPECT_EQ(static_cast<long>(listTarget->tops.size()), list->GetLastItem() - firstBottom);
    ASSERT_GE(listTarget->intervals.size(), 3u);
    // The timer interval starts at 100 ms and shrinks by 1 ms per step.
    EXPECT_EQ(listTarget->intervals[0], 100);
    EXPECT_EQ(listTarget->intervals[1], 99);
    EXPECT_EQ(listTarget->intervals[2], 98);
    EXPECT_FALSE(listTarget->IsScrolling()) << "no step past the last row";
    Screenshot("^Drag scroll$", "list-scrolled");

    // The tree.
    dragStarted = false;
    wxTreeItemIdValue cookie;
    wxRect item0;
    tree->GetBoundingRect(tree->GetFirstChild(tree->GetRootItem(), cookie), item0);
    const wxSize client = tree->GetClientSize();
    const int treeZone = DropScrollZoneHeight(item0.GetHeight(), client.GetHeight());
    const wxPoint treeOrigin = tree->GetScreenPosition();
    const wxPoint treeStart = treeOrigin + wxPoint(40, item0.GetTop() + item0.GetHeight() / 2);
    // client height minus 1 is the tree's last pixel row, so the pointer aims at the middle of the
    // zone above it.
    const wxPoint treeBottom = treeOrigin + wxPoint(60, client.GetHeight() - 1 - treeZone / 2);
    EXPECT_EQ(DragIntoBottomZone(Display(), treeStart, treeBottom, dragStarted, *treeTarget), "");
    ASSERT_TRUE(dragStarted);
    EXPECT_EQ(tree->GetBottomItem(), tree->GetLastItem());
    ASSERT_FALSE(treeTarget->tops.empty());
    wxTreeItemId expected = tree->GetFirstItem();
    for (const wxTreeItemId& top : treeTarget->tops) {
        // Each recorded top must be the item after the one before it, starting after the first
        // item.
        expected = tree->GetItemAfter(expected);
        EXPECT_EQ(top, expected) << "one item per step";
    }
    EXPECT_FALSE(treeTarget->IsScrolling());
    Release(frame);
}

TEST_F(ViewsGui, RemoteEntriesDraggedBetweenTwoWindowsAreRecognisedAsOwn)
{
    auto source = MakeFrame(wxS("Remote source"), 5, 0, wxPoint(0, 0));
    auto target = MakeFrame(wxS("Remote target"), 5, 10, wxPoint(0, 420));
    auto* drop = new RemoteDropTarget(target->tree);
    target->tree->SetDropTarget(drop);

    CServer server;
    server.SetProtocol(FTP);
    server.SetHost("ftp.example.com", 21);
    server.SetLogonType(NORMAL);
    server.SetUser("alice", "s3cret");

    std::atomic<bool> dragStarted{false};
    std::string sent;
    bool sentToReceiver = false;
    wxWindow* recordedTarget = nullptr;
    source->list->Bind(wxEVT_LIST_BEGIN_DRAG, [&](wxListEvent&) {
        dragStarted = true;
        // Given to the composite with Add(..., true), which owns it from then on and prefers its
        // format.
        CRemoteDataObject* data = new CRemoteDataObject(server, CServerPath("/pub", UNIX));
        data->AddFile("file.txt", false, 1234, false);
        data->Finalize();
        sent = data->GetDocument();
        // Init sets up the manager the drop target writes pDropTarget into; Release after the drag
        // ends it.
        CDragDropManager* manager = CDragDropManager::Init();
        manager->pDragSource = source->list;
        manager->SetRemoteData(*data);
        wxDataObjectComposite composite;
        composite.Add(data, true);
        CLabelEditBlocker blocker(*source->list);
        wxDropSource drag(composite, source->list);
        drag.DoDragDrop(wxDrag_CopyOnly);
        // Read after DoDragDrop returns, to check that the data really went to the receiver.
        sentToReceiver = data->DidSendData();
        recordedTarget = CDragDropManager::Get()->pDropTarget;
        CDragDropManager::Release();
    });

    wxRect row0;
    source->list->GetItemRect(0, row0);
    const wxPoint start = source->list->GetScreenPosition() + wxPoint(40, row0.GetTop() + row0.GetHeight() / 2);
    const wxPoint into = target->tree->GetScreenPosition() + wxPoint(60, 40);
    const std::string failure = AsUser([&] {
        ks::test::PointerDragSteps(
            start, into, [&] { return drop->received.load(); }, "", [&] { return dragStarted.load(); });
    });
    EXPECT_EQ(failure, "");
    ASSERT_TRUE(dragStarted);
    ASSERT_TRUE(drop->received);
    EXPECT_EQ(drop->document, sent);
    EXPECT_TRUE(drop->ownDrag);
    EXPECT_TRUE(sentToReceiver);
    EXPECT_EQ(recordedTarget, target->tree);
    // The password must not appear anywhere in the sent document.
    EXPECT_EQ(sent.find("s3cret"), std::string::npos);
    Release(source);
    Release(target);
}


TEST_F(ViewsGui, TheSameDocumentFromAnotherProcessCountsAsAnotherInstance)
{
    auto target = MakeFrame(wxS("Remote target"), 5, 10, wxPoint(0, 300));
    auto* drop = new RemoteDropTarget(target->tree);
    target->tree->SetDropTarget(drop);

    // The document this process would send, with its own process id.
    CServer server;
    server.SetProtocol(FTP);
    server.SetHost("ftp.example.com", 21);
    server.SetLogonType(NORMAL);
    server.SetUser("alice", "s3cret");
    // The document built here carries this process's id and is handed to a second process to drag.
    CRemoteDataObject forged(server, CServerPath("/pub", UNIX));
    forged.AddFile("file.txt", false, 1234, false);
    forged.Finalize();
    ks::test::PrivateEnvironment env;
    ks::test::PeerProcess other("other-instance", ks::test::MakeTempDir("other"));
    // The other instance is started with the document as the data it will drag.
    ks::test::StartOtherInstance(env, other, forged.GetDocument());
    const std::string failure = AsUser([&] {
        other.WaitForReadyLine();
        Display().Screenshot("root", "both-instances");
    });
    ASSERT_EQ(failure, "") << other.Stderr();

    const wxPoint into = target->tree->GetScreenPosition() + wxPoint(60, 40);
    // The other process performs the drag into the target tree and returns once the drop has
    // arrived.
    const std::string dragged =
        AsUser([&] { ks::test::DragFromOtherInstance(other, into, [&] { return drop->received.load(); }); });
    EXPECT_EQ(dragged, "");
    ASSERT_TRUE(drop->received) << other.Stderr();
    EXPECT_EQ(drop->document, forged.GetDocument()) << "the same bytes, this process's id";
    EXPECT_FALSE(drop->ownDrag) << "no drag of this process runs";
    Release(target);
}

}  // namespace
