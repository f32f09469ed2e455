// The main window's status bar: the queue texts and the queue field's width
// by the size options, the last field's 16 pixels under a real window
// manager, the lamps' places, and the indicators following the current tab
// and the options, with their clicks and the speed-limit toggle.

#include "interface/frame/status_bar.h"

#include "engine/option_index.h"
#include "engine/server.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/app/theme_provider.h"
#include "interface/frame/indicator.h"
#include "interface/frame/led.h"
#include "interface/tab/context_manager.h"
#include "interface/tab/state.h"

#include "message_box_recorder.h"
#include "support/window_manager.h"
#include "widget_test_window.h"

#include <gtest/gtest.h>

#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/tooltip.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each test gets a fresh options object and theme provider in SetUp, and TearDown undoes them in
// reverse order. Tabs are dropped first, then the provider, then the window, and the options go
// last, after everything that reads them is gone.
class StatusBarGui : public ks::test::WidgetTestWindow
{
protected:
    void SetUp() override
    {
        title_ = "Status bar";
        WidgetTestWindow::SetUp();
        LoadPanesXrc();
        // Options must exist before any bar or tab is made, because SetOption and the tests read
        // them through COptions::Get().
        COptions::Create(CLocalPath());
        // Icons are looked up in the source tree's resources folder. This source is set before the
        // provider is constructed and cleared again in TearDown.
        CThemeProvider::SetResourceDirSource(
            [] { return CLocalPath(wxString::FromUTF8(ks::test::SourceDir() + "/resources/")); });
        provider_ = new CThemeProvider;
    }
    void TearDown() override
    {
        // States created through Tab() belong to the shared context manager, so the next test
        // starts with no current tab.
        CContextManager::Get()->DestroyAllStates();
        // wxArtProvider::Delete takes the provider off the art provider stack and frees it, so the
        // pointer from SetUp must not be used afterwards.
        wxArtProvider::Delete(provider_);
        WidgetTestWindow::TearDown();
        CThemeProvider::SetResourceDirSource({});
        COptions::Destroy();
    }

    // SendSizeEvent lays out the fields, and Pump runs the pending events. Without them, field
    // widths and child positions are not settled when a test reads them.
    void MakeBar()
    {
        bar_ = new CStatusBar(frame_);
        frame_->SetStatusBar(bar_);
        frame_->SendSizeEvent();
        gui_.Pump();
    }
    // Options are announced in a batch on the event loop.
    void SetOption(unsigned int option, int value)
    {
        // The change notice reaches the bar only once the event loop runs. After this pump the bar
        // has already reacted.
        COptions::Get()->SetIntOption(option, value);
        gui_.Pump();
    }
    // Field 1 is the queue field. Field 0 is the wide variable one and the last field holds the
    // lamps.
    wxString QueueText() const { return bar_->GetStatusText(1); }
    // A missing indicator or one without a tooltip reads as "", so absent indicators compare
    // cleanly instead of dereferencing null.
    static wxString Tip(wxWindow* window) { return window && window->GetToolTip() ? window->GetToolTipText() : ""; }

    // A current tab connected to a server of the protocol (none: no server).
    CState* Tab(ServerProtocol protocol)
    {
        // With UNKNOWN the state gets no server at all. Otherwise only the protocol matters to the
        // bar, and host and port just make the server complete.
        CState* state = CContextManager::Get()->CreateState();
        if (protocol != UNKNOWN) {
            CServer server;
            server.SetProtocol(protocol);
            server.SetHost(wxS("127.0.0.1"), 21);
            state->SetServer(&server);
        }
        // The bar follows the current context, so the state must be made current. The pump lets
        // the bar rebuild its indicators.
        CContextManager::Get()->SetCurrentContext(state);
        gui_.Pump();
        return state;
    }

    CThemeProvider* provider_{};
    CStatusBar* bar_{};
};

TEST_F(StatusBarGui, QueueTextsFollowTheSizeOptions)
{
    struct Case
    {
        int64_t size;
        bool unknown;
        int format;
        int decimals;
        const char* expected;
    };
    // Each row sets both size options before the size. The unknown flag adds '>' even to zero:
    // "empty" becomes ">0 B". For example, 1536 bytes in binary units is 1536 / 1024 = 1.5 KiB.
    const Case cases[] = {
        {0, false, 1, 1, "Queue: empty"},
        {0, true, 1, 1, "Queue: >0 B"},
        // Format 0 (plain bytes) shows units anyway.
        {1536, false, 0, 1, "Queue: 1.5 KiB"},
        {1536, true, 1, 2, "Queue: >1.50 KiB"},
        {1536, false, 3, 1, "Queue: 1.6 KB"},
        {5 * 1024 * 1024, false, 2, 0, "Queue: 5 MB"},
    };
    // Before any DisplayQueueSize call the field already reads as empty.
    MakeBar();
    EXPECT_EQ("Queue: empty", QueueText());
    for (const Case& c : cases) {
        SetOption(OPTION_SIZE_FORMAT, c.format);
        SetOption(OPTION_SIZE_DECIMALPLACES, c.decimals);
        bar_->DisplayQueueSize(c.size, c.unknown);
        EXPECT_EQ(c.expected, QueueText()) << c.size << " " << c.unknown << " format " << c.format;
    }
    // A format change shows the remembered size again.
    bar_->DisplayQueueSize(1536, false);
    SetOption(OPTION_SIZE_FORMAT, 1);
    SetOption(OPTION_SIZE_DECIMALPLACES, 2);
    // Until polls rather than checking once, because the redisplay of the remembered 1536 may come
    // after the pump.
    EXPECT_TRUE(Until([&] { return QueueText() == "Queue: 1.50 KiB"; })) << QueueText();
    Screenshot("queue");
}

TEST_F(StatusBarGui, QueueFieldIsWideEnoughForTheSampleSize)
{
    struct Case
    {
        int decimals;
        const char* sample;
    };
    // Each sample is the widest text at that decimal count: a '>' plus four digits plus the
    // decimals. More decimals means a wider field.
    const Case cases[] = {{0, "Queue: >8888 MiB"}, {1, "Queue: >8888.8 MiB"}, {3, "Queue: >8888.888 MiB"}};
    // The bar is first built with zero decimals, so each later case is a change the bar must
    // follow.
    SetOption(OPTION_SIZE_DECIMALPLACES, 0);
    MakeBar();
    for (const Case& c : cases) {
        SetOption(OPTION_SIZE_DECIMALPLACES, c.decimals);
        wxClientDC dc(bar_);
        dc.SetFont(bar_->GetFont());
        // Width = max(extent of "Queue: empty", extent of sample) + 10. The empty text counts too,
        // in case it is wider than a short sample.
        const int expected =
            std::max(dc.GetTextExtent("Queue: empty").GetWidth(), dc.GetTextExtent(c.sample).GetWidth()) + 10;
        EXPECT_TRUE(Until([&] { return bar_->GetFieldWidth(1) == expected; }))
            << c.decimals << ": " << bar_->GetFieldWidth(1) << " != " << expected;
        wxRect rect;
        ASSERT_TRUE(bar_->GetFieldRect(1, rect));
        // The field rect drawn by the native bar may differ from the set width by a few pixels, so
        // 4 is allowed.
        EXPECT_NEAR(expected, rect.GetWidth(), 4);
    }
    // Field 0 has weight -3 and takes the remaining space. The last field is a fixed 25 pixels.
    EXPECT_EQ(-3, bar_->GetFieldWidth(0));
    EXPECT_EQ(25, bar_->GetFieldWidth(-1));
}

TEST_F(StatusBarGui, LampsSitAtTheRightEndOfTheLastField)
{
    MakeBar();
    // Lamps are placed from the right end of the last field in 14-pixel steps, in the order they
    // were added. The first one sits nearest the edge.
    auto* send = new CLed(bar_, 0);
    auto* receive = new CLed(bar_, 1);
    ASSERT_TRUE(bar_->AddChild(-1, CStatusBar::key_send_led, send));
    ASSERT_TRUE(bar_->AddChild(-1, CStatusBar::key_receive_led, receive));
    wxRect rect;
    ASSERT_TRUE(bar_->GetFieldRect(2, rect));
    const int right = rect.GetLeft() + rect.GetWidth();
    EXPECT_EQ(right - 14, send->GetPosition().x);
    EXPECT_EQ(right - 28, receive->GetPosition().x);
    // Each lamp is centred vertically. For example, a 21-pixel field and a 10-pixel lamp put it at
    // top + (21 - 10 + 1) / 2 = top + 6.
    EXPECT_EQ(rect.GetTop() + (rect.GetHeight() - CLed::kSize + 1) / 2, send->GetPosition().y);

    // Removing one moves the other to the edge.
    bar_->RemoveChild(CStatusBar::key_send_led);
    EXPECT_EQ(right - 14, receive->GetPosition().x);

    // With the assert handler off, wx asserts are silent, so the bad indexes only return false.
    // The fields are 0..2, which from the end are -1..-3, so both 3 and -4 are out of range.
    wxAssertHandler_t previous = wxSetAssertHandler(nullptr);
    EXPECT_FALSE(bar_->AddChild(3, 7, send));
    EXPECT_FALSE(bar_->AddChild(-4, 7, send));
    wxSetAssertHandler(previous);
}

TEST_F(StatusBarGui, LastFieldLoses16PixelsWhileMaximised)
{
    // Only a real window manager makes Maximize take effect and report IsMaximized.
    ks::test::WindowManager wm(display_);
    wm.Start(gui_.AsPump());
    MakeBar();
    ASSERT_EQ(25, bar_->GetFieldWidth(-1));
    frame_->Maximize();
    // While maximised the last field is 25 - 16 = 9 pixels.
    ASSERT_TRUE(Until([&] { return frame_->IsMaximized() && bar_->GetFieldWidth(-1) == 9; }))
        << bar_->GetFieldWidth(-1);
    // Further size events in the same state change nothing.
    bar_->SendSizeEvent();
    gui_.Pump();
    EXPECT_EQ(9, bar_->GetFieldWidth(-1));
    Screenshot("maximised");

    frame_->Maximize(false);
    ASSERT_TRUE(Until([&] { return !frame_->IsMaximized() && bar_->GetFieldWidth(-1) == 25; }))
        << bar_->GetFieldWidth(-1);
    bar_->SendSizeEvent();
    gui_.Pump();
    EXPECT_EQ(25, bar_->GetFieldWidth(-1));
}

TEST_F(StatusBarGui, IndicatorsFollowTheCurrentTab)
{
    MakeBar();
    EXPECT_EQ(nullptr, bar_->GetTransferTypeIndicator());
    EXPECT_EQ(nullptr, bar_->GetEncryptionIndicator());

    // A transfer-type indicator appears for FTP-family tabs, and a lock only for encrypted ones
    // (FTPES, SFTP). HTTPS shows neither.
    Tab(FTP);
    ASSERT_NE(nullptr, bar_->GetTransferTypeIndicator());
    EXPECT_EQ("Current transfer type is set to automatic detection.", Tip(bar_->GetTransferTypeIndicator()));
    EXPECT_EQ(nullptr, bar_->GetEncryptionIndicator());
    SetOption(OPTION_ASCIIBINARY, 1);
    EXPECT_EQ("Current transfer type is set to ASCII.", Tip(bar_->GetTransferTypeIndicator()));
    SetOption(OPTION_ASCIIBINARY, 2);
    EXPECT_EQ("Current transfer type is set to binary.", Tip(bar_->GetTransferTypeIndicator()));

    Tab(FTPES);
    ASSERT_NE(nullptr, bar_->GetTransferTypeIndicator());
    ASSERT_NE(nullptr, bar_->GetEncryptionIndicator());
    EXPECT_EQ("The connection is encrypted. Click icon for details.", Tip(bar_->GetEncryptionIndicator()));
    // Speed limits at the right of the field, then the transfer type, then
    // the lock.
    EXPECT_GT(bar_->GetSpeedLimitIndicator()->GetPosition().x, bar_->GetTransferTypeIndicator()->GetPosition().x);
    EXPECT_GT(bar_->GetTransferTypeIndicator()->GetPosition().x, bar_->GetEncryptionIndicator()->GetPosition().x);
    Screenshot("ftpes-tab");

    Tab(SFTP);
    EXPECT_EQ(nullptr, bar_->GetTransferTypeIndicator());
    EXPECT_NE(nullptr, bar_->GetEncryptionIndicator());

    Tab(HTTPS);
    EXPECT_EQ(nullptr, bar_->GetTransferTypeIndicator());
    EXPECT_EQ(nullptr, bar_->GetEncryptionIndicator());

    CState* sftp = Tab(SFTP);
    // Switching to a tab without a server clears both indicators.
    Tab(UNKNOWN);
    EXPECT_EQ(nullptr, bar_->GetTransferTypeIndicator());
    EXPECT_EQ(nullptr, bar_->GetEncryptionIndicator());

    // The current tab losing its server.
    CContextManager::Get()->SetCurrentContext(sftp);
    EXPECT_NE(nullptr, bar_->GetEncryptionIndicator());
    sftp->SetServer(nullptr);
    EXPECT_EQ(nullptr, bar_->GetEncryptionIndicator());
}

TEST_F(StatusBarGui, SpeedLimitIndicatorTellsTheLimits)
{
    SetOption(OPTION_SPEEDLIMIT_INBOUND, 0);
    SetOption(OPTION_SPEEDLIMIT_OUTBOUND, 0);
    MakeBar();
    // The speed-limit indicator exists without any tab.
    CIndicator* indicator = bar_->GetSpeedLimitIndicator();
    ASSERT_NE(nullptr, indicator);
    EXPECT_EQ("Speed limits are disabled, click to change.", Tip(indicator));
    const wxImage grey = indicator->GetBitmap().ConvertToImage();
    // Equal channels at the icon's centre show the greyed icon used while limits are disabled.
    EXPECT_TRUE(grey.GetRed(8, 8) == grey.GetGreen(8, 8) && grey.GetGreen(8, 8) == grey.GetBlue(8, 8));

    SetOption(OPTION_SPEEDLIMIT_INBOUND, 100);
    SetOption(OPTION_SPEEDLIMIT_ENABLE, 1);
    // Enabling keeps the same indicator object and only changes its tooltip. A limit of 0 is
    // listed as "none".
    EXPECT_EQ(indicator, bar_->GetSpeedLimitIndicator());
    EXPECT_EQ("Speed limits are enabled, click to change.\nDownload limit: 100 KiB/s\nUpload limit: none",
              Tip(indicator));
    SetOption(OPTION_SPEEDLIMIT_OUTBOUND, 2048);
    SetOption(OPTION_SPEEDLIMIT_INBOUND, 0);
    EXPECT_EQ("Speed limits are enabled, click to change.\nDownload limit: none\nUpload limit: 2048 KiB/s",
              Tip(indicator));
    Screenshot("speed-limits-on");

    // A new theme replaces the icons and keeps them.
    COptions::Get()->SetStringOption(OPTION_THEME, wxS("opencrystal/"));
    gui_.Pump();
    EXPECT_EQ(indicator, bar_->GetSpeedLimitIndicator());
}

TEST_F(StatusBarGui, SpeedLimitToggleEnablesOnlyWithALimit)
{
    SetOption(OPTION_SPEEDLIMIT_INBOUND, 0);
    SetOption(OPTION_SPEEDLIMIT_OUTBOUND, 0);
    MakeBar();
    // The menu command is sent straight to the bar, as if the context menu item had been chosen.
    const auto toggle = [this] {
        wxCommandEvent event(wxEVT_MENU, XRCID("ID_SPEEDLIMITCONTEXT_ENABLE"));
        bar_->ProcessWindowEvent(event);
    };
    // No limit set: the dialog is the place to set one. It opens; closed
    // without OK it changes nothing.
    ASSERT_TRUE(wxXmlResource::Get()->Load(
        wxString::FromUTF8(ks::test::SourceDir() + "/resources/xrc/speedlimits.xrc")));
    std::string dialogWindow;
    // With no limit set, the toggle runs the modal dialog inside toggle(), which does not return
    // until the dialog ends. This thread finds the dialog on the display, then queues EndModal
    // onto the GUI thread with CallAfter, since wx windows must be touched there.
    std::thread user([&] {
        try {
            dialogWindow = display_.FindWindow("^Speed limits$");
        }
        catch (const std::exception&) {
            return;
        }
        wxTheApp->CallAfter([] {
            for (wxWindow* window : wxTopLevelWindows) {
                if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal()) {
                    dialog->EndModal(wxID_CANCEL);
                }
            }
        });
    });
    toggle();
    user.join();
    EXPECT_FALSE(dialogWindow.empty());
    EXPECT_EQ(0, COptions::Get()->GetIntOption(OPTION_SPEEDLIMIT_ENABLE));
    // Once any limit is set, the toggle flips the enable option directly, without a dialog.
    SetOption(OPTION_SPEEDLIMIT_OUTBOUND, 50);
    toggle();
    EXPECT_EQ(1, COptions::Get()->GetIntOption(OPTION_SPEEDLIMIT_ENABLE));
    toggle();
    EXPECT_EQ(0, COptions::Get()->GetIntOption(OPTION_SPEEDLIMIT_ENABLE));
}

// Right clicks open the indicators' menus with the current choice ticked.
TEST_F(StatusBarGui, RightClickMenusShowTheCurrentSettings)
{
    SetOption(OPTION_SPEEDLIMIT_INBOUND, 10);
    SetOption(OPTION_SPEEDLIMIT_OUTBOUND, 0);
    SetOption(OPTION_SPEEDLIMIT_ENABLE, 1);
    SetOption(OPTION_ASCIIBINARY, 2);
    MakeBar();
    Tab(FTP);

    // Opens the indicator's menu; returns the ticked item among `ids`.
    const auto ticked = [&](CIndicator* indicator, const std::vector<const char*>& ids) {
        std::atomic<bool> open{false};
        std::string found;
        auto onOpen = [&](wxMenuEvent& event) {
            if (wxMenu* menu = event.GetMenu(); menu && !open) {
                for (const char* id : ids) {
                    if (menu->FindItem(XRCID(id)) && menu->IsChecked(XRCID(id))) {
                        found = id;
                    }
                }
                open = true;
            }
        };
        bar_->Bind(wxEVT_MENU_OPEN, onOpen);
        std::thread user([&] {
            while (!open) {
                std::this_thread::yield();
            }
            display_.Key("Escape");
        });
        wxMouseEvent click(wxEVT_RIGHT_UP);
        indicator->ProcessWindowEvent(click);
        user.join();
        bar_->Unbind(wxEVT_MENU_OPEN, onOpen);
        return found;
    };
    EXPECT_EQ("ID_MENU_TRANSFER_TYPE_BINARY",
              ticked(bar_->GetTransferTypeIndicator(),
                     {"ID_MENU_TRANSFER_TYPE_ASCII", "ID_MENU_TRANSFER_TYPE_BINARY", "ID_MENU_TRANSFER_TYPE_AUTO"}));
    SetOption(OPTION_ASCIIBINARY, 0);
    EXPECT_EQ("ID_MENU_TRANSFER_TYPE_AUTO",
              ticked(bar_->GetTransferTypeIndicator(),
                     {"ID_MENU_TRANSFER_TYPE_ASCII", "ID_MENU_TRANSFER_TYPE_BINARY", "ID_MENU_TRANSFER_TYPE_AUTO"}));
    EXPECT_EQ("ID_SPEEDLIMITCONTEXT_ENABLE", ticked(bar_->GetSpeedLimitIndicator(), {"ID_SPEEDLIMITCONTEXT_ENABLE"}));
    SetOption(OPTION_SPEEDLIMIT_INBOUND, 0);
    // With no limit left, the enable item is not ticked even though the enable option is still 1.
    EXPECT_EQ("", ticked(bar_->GetSpeedLimitIndicator(), {"ID_SPEEDLIMITCONTEXT_ENABLE"}));
}

TEST_F(StatusBarGui, LockWithoutDetailsSaysSo)
{
    MakeBar();
    // An FTPS tab that never connected has no certificate or session data.
    Tab(FTPS);
    ks::test::MessageBoxRecorder boxes;
    CIndicator* lock = bar_->GetEncryptionIndicator();
    ASSERT_NE(nullptr, lock);
    // A real click on the lock.
    const wxPoint at = lock->GetScreenPosition() + wxPoint(4, 4);
    display_.Xdotool({"mousemove", std::to_string(at.x), std::to_string(at.y)});
    display_.Xdotool({"click", "1"});
    ASSERT_TRUE(Until([&] { return !boxes.boxes.empty(); }));
    EXPECT_EQ("Security information", boxes.boxes[0].caption);
    EXPECT_EQ("Certificate and session data are not available yet.", boxes.boxes[0].text);
}

}  // namespace
