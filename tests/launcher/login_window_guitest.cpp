// The login window inside the test process, on its own X display, talking to
// the harness's HTTP stand-in for the service.

#include "tessaline_dlg.h"

#include "launcher/launcher_fixture.h"
#include "support/http_peer.h"
#include "support/xvfb_display.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <thread>

#include <sys/stat.h>

using namespace ks::launcher;
using namespace ks::test::launcher;
using ks::test::HttpPeer;
using ks::test::HttpRoute;
using ks::test::XvfbDisplay;

namespace {

// Same endpoint path as in the flow tests; each route below appends the exact query its case
// sends.
const std::string kPath = "/ry/ryUserAction_userLoginBackFtpInfo.action";

// Converts wx strings to UTF-8 so they compare with the UTF-8 literals in this source.
std::string Utf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

class LoginWindowTest : public testing::Test
{
protected:
    // Runs once for the suite. The virtual display is started and made this process's display
    // before wxEntryStart opens it, and the wxApp instance must be set before wxEntryStart. argc
    // and argv are static so they outlive this call.
    static void SetUpTestSuite()
    {
        display_ = new XvfbDisplay(1024, 768);
        display_->Start();
        display_->UseInThisProcess();
        static int argc = 1;
        static char arg0[] = "launcher_gui_tests";
        static char* argv[] = {arg0, nullptr};
        wxApp::SetInstance(new wxApp);
        ASSERT_TRUE(wxEntryStart(argc, argv));
        wxImage::AddHandler(new wxPNGHandler);
        // Global curl setup once for the suite; TearDownTestSuite undoes these steps in reverse
        // order.
        curl_global_init(CURL_GLOBAL_DEFAULT);
    }

    static void TearDownTestSuite()
    {
        curl_global_cleanup();
        wxEntryCleanup();
        delete display_;
        display_ = nullptr;
    }

    void TearDown() override
    {
        // Deletes the dialog and pumps so its pending events are handled before the next test
        // opens a new one.
        delete dialog_;
        Pump();
    }

    void Open(const std::string& programDir)
    {
        dir_ = programDir;
        log_ = std::make_unique<CDailyLog>(dir_);
        dialog_ = new CTessalineDlg(nullptr, dir_, *log_);
        dialog_->Show();
        // Waits up to a minute for the window titled exactly "Tessaline", pumping wx events
        // meanwhile so the dialog can be mapped. window_ keeps its id for screenshots and xdotool.
        window_ = display_->FindWindow("^Tessaline$", std::chrono::seconds(60), &Pump);
    }

    // Passing true makes a nested Yield from inside an event handler return instead of failing.
    static void Pump() { wxTheApp->Yield(true); }

    template <class Condition>
    static bool WaitFor(Condition done)
    {
        // Polls for at most 30 seconds, pumping events between checks so the dialog can handle
        // events while the test waits. It returns false on timeout, so callers ASSERT on it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    template <class T>
    T* Control(int id) const
    {
        // Gives nullptr if no child has this id or if it is of another type.
        return dynamic_cast<T*>(dialog_->FindWindow(id));
    }

    void Type(const std::string& user, const std::string& password)
    {
        Control<wxTextCtrl>(CTessalineDlg::ID_USER)->SetValue(wxString::FromUTF8(user));
        Control<wxTextCtrl>(CTessalineDlg::ID_PASSWORD)->SetValue(wxString::FromUTF8(password));
    }

    // What a click on the login button sends.
    void ClickLogin()
    {
        wxWindow* button = dialog_->FindWindow(CTessalineDlg::ID_LOGIN);
        wxCommandEvent click(wxEVT_BUTTON, CTessalineDlg::ID_LOGIN);
        click.SetEventObject(button);
        button->ProcessWindowEvent(click);
    }

    void PressKey(int key)
    {
        // A char-hook event reaches the dialog's key handling without going through a focused
        // control.
        wxKeyEvent press(wxEVT_CHAR_HOOK);
        press.m_keyCode = key;
        press.SetEventObject(dialog_);
        dialog_->ProcessWindowEvent(press);
    }

    bool LoginEnabled() const { return dialog_->FindWindow(CTessalineDlg::ID_LOGIN)->IsEnabled(); }
    std::string Status() const { return Utf8(Control<wxStaticText>(CTessalineDlg::ID_STATUS)->GetLabelText()); }

    // Shared by every test in the suite; created in SetUpTestSuite and deleted in
    // TearDownTestSuite.
    static XvfbDisplay* display_;
    std::string dir_;
    std::unique_ptr<CDailyLog> log_;
    CTessalineDlg* dialog_{nullptr};
    std::string window_;
};

XvfbDisplay* LoginWindowTest::display_ = nullptr;

TEST_F(LoginWindowTest, WindowAndControlsStandWhereTheSkinExpects)
{
    Open(MakeProgramDir({}));
    // The dialog is centred on the 1024x768 display: (1024-682)/2 = 171 and (768-388)/2 = 190.
    EXPECT_EQ(dialog_->GetRect(), wxRect(171, 190, 682, 388));
    const struct
    {
        int id;
        wxRect rect;
    } controls[] = {
        {CTessalineDlg::ID_CLOSE, {647, 12, 25, 14}},
        {CTessalineDlg::ID_USER, {400, 140, 227, 25}},
        {CTessalineDlg::ID_PASSWORD, {400, 208, 227, 25}},
        {CTessalineDlg::ID_STATUS, {363, 243, 266, 20}},
        {CTessalineDlg::ID_LOGIN, {355, 273, 274, 38}},
    };
    for (const auto& c : controls) {
        EXPECT_EQ(dialog_->FindWindow(c.id)->GetRect(), c.rect) << c.id;
    }
    EXPECT_TRUE(Control<wxTextCtrl>(CTessalineDlg::ID_PASSWORD)->HasFlag(wxTE_PASSWORD));
    EXPECT_EQ(Control<wxStaticText>(CTessalineDlg::ID_STATUS)->GetForegroundColour(), wxColour(255, 0, 0));
    const wxFont font = Control<wxTextCtrl>(CTessalineDlg::ID_USER)->GetFont();
    EXPECT_EQ(Utf8(font.GetFaceName()), CTessalineDlg::kEditFontFace);
    EXPECT_DOUBLE_EQ(font.GetFractionalPointSize(), 10.5);

    // The window as it stands on the screen.
    const auto size = ks::test::PngSize(display_->Screenshot(window_, "login-window", &Pump));
    // The screenshot has exactly the dialog's size, so nothing is drawn around it.
    EXPECT_EQ(size, std::make_pair(682, 388));
}

TEST_F(LoginWindowTest, EachAnswerShowsAndLogsItsStatus)
{
    HttpPeer peer;
    const struct
    {
        const char* user;
        int status;
        const char* body;
        // chunked sends the body in chunks; drop closes the connection without a reply, which
        // gives curl's "Empty reply from server".
        bool chunked;
        bool drop;
        std::string shown;
        std::string logged;
    } cases[] = {
        {"wrong", 200, "inputError_3", false, false, "密码错误，还有3次输入机会", "密码错误，还有3次输入机会"},
        {"nouser", 200, "noUser  \r\n", false, false, "没有用户名", "没有用户名"},
        {"locked", 200, "lo\nck\n", true, false, "用户被锁定", "用户被锁定"},
        {"expired", 200, "hasExpired", false, false, "账号已过期", "账号已过期"},
        {"capitals", 200, "NOUSER", false, false, "登录失败", "登录失败"},
        {"empty", 200, "", false, false, "登录失败", "登录失败"},
        {"notfound", 404, "noUser", false, false, "登录失败", "登录失败"},
        // An unknown keyword is logged; the status line keeps what it showed.
        {"unknown", 200, "error_7", false, false, "正在验证用户名和密码，请等待。。。", "error_7"},
        {"dropped", 200, "", false, true, "Empty reply from server", "Empty reply from server"},
    };
    for (const auto& c : cases) {
        // One route per user name, all ASCII so the query needs no encoding, and each answer can
        // be told apart.
        HttpRoute route(kPath + "?ryUserVB.loginName=" + c.user + "&ryUserVB.loginPassword=pw", c.status, c.body);
        route.chunked = c.chunked;
        route.drop = c.drop;
        peer.AddRoute(route);
    }
    peer.Start();
    Open(MakeProgramDir({ServerIni(peer.Address())}));

    // Every case reuses the same open dialog. The login button being enabled again marks the end
    // of each login.
    for (const auto& c : cases) {
        Type(c.user, "pw");
        ClickLogin();
        ASSERT_TRUE(WaitFor([&] { return LoginEnabled(); })) << c.user;
        EXPECT_EQ(Status(), c.shown) << c.user;
        EXPECT_EQ(LogTexts(dir_).back(), c.logged) << c.user;
    }
    // One request per case: none was repeated or skipped.
    EXPECT_EQ(peer.Requests().size(), std::size(cases));
}

TEST_F(LoginWindowTest, EmptyFieldsAndMissingServerIniSendNoRequest)
{
    HttpPeer peer;
    peer.Start();
    Open(MakeProgramDir({}));

    Type("user", "");
    ClickLogin();
    EXPECT_EQ(Status(), "用户名与密码不能为空");
    EXPECT_TRUE(LoginEnabled());

    Type("user", "pw");
    // Enter runs the same checks as a click.
    PressKey(WXK_RETURN);
    EXPECT_EQ(Status(), "无法获取服务器信息，请检查配置");
    EXPECT_TRUE(LoginEnabled());
    EXPECT_EQ(LogTexts(dir_), (std::vector<std::string>{
                                  "输入的用户名是：user   输入的密码是：",
                                  "输入的用户名是：user   输入的密码是：******",
                                  "无法获取服务器信息，请检查配置",
                              }));
    EXPECT_TRUE(peer.Requests().empty());
}

TEST_F(LoginWindowTest, AClientThatCannotStartIsShownAndTheWindowStays)
{
    HttpPeer peer;
    peer.AddRoute(HttpRoute(kPath, 200, "loginSuccess_127.0.0.1_2121"));
    peer.Start();
    ProgramDirOptions options{ServerIni(peer.Address())};
    // A folder without the client program, so each case below creates the file it needs.
    options.client = false;
    Open(MakeProgramDir(options));
    const std::string client = dir_ + "/TessalineConsole";

    const struct
    {
        const char* name;
        const char* content;  // nullptr: no file
        unsigned mode;
        // errno value whose generic message ends the detail text.
        int error;
        std::string shown;
    } cases[] = {
        {"missing", nullptr, 0, ENOENT, "无法启动客户端：程序文件不存在"},
        {"not executable", "#!/bin/sh\n", 0644, EACCES, "无法启动客户端：程序文件不可执行"},
        {"not a program", "\x01\x02 no program", 0755, ENOEXEC, "无法启动客户端：程序文件格式无效"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's file so each case starts from nothing.
        std::filesystem::remove(client);
        if (c.content) {
            std::ofstream(client, std::ios::binary) << c.content;
            chmod(client.c_str(), c.mode);
        }
        Type("user", "pw");
        ClickLogin();
        ASSERT_TRUE(WaitFor([&] { return LoginEnabled(); }));
        // The status line says why; its tooltip and the log also where.
        const std::string detail = "无法启动客户端 " + client + "：" + std::generic_category().message(c.error);
        EXPECT_EQ(Status(), c.shown);
        EXPECT_EQ(Utf8(Control<wxStaticText>(CTessalineDlg::ID_STATUS)->GetToolTipText()), detail);
        EXPECT_EQ(LogTexts(dir_).back(), detail);
        EXPECT_TRUE(dialog_->IsShown());
    }
    EXPECT_EQ(peer.Requests().size(), std::size(cases));

    // The next status stands alone.
    Type("user", "");
    ClickLogin();
    // This refusal is not logged, yet it still clears the tooltip left by the failed start.
    EXPECT_EQ(Control<wxStaticText>(CTessalineDlg::ID_STATUS)->GetToolTipText(), wxString());
}

TEST_F(LoginWindowTest, NoSecondLoginWhileOneRuns)
{
    HttpPeer peer;
    HttpRoute slow(kPath, 200, "noUser");
    // Two seconds hold the request open long enough for the extra Enter and click.
    slow.delay_seconds = 2;
    peer.AddRoute(slow);
    peer.Start();
    Open(MakeProgramDir({ServerIni(peer.Address())}));

    Type("user", "pw");
    ClickLogin();
    EXPECT_FALSE(LoginEnabled());
    EXPECT_EQ(Status(), "正在验证用户名和密码，请等待。。。");
    // Enter and another click while the request runs do nothing.
    PressKey(WXK_RETURN);
    ClickLogin();
    ASSERT_TRUE(WaitFor([&] { return LoginEnabled(); }));
    EXPECT_EQ(Status(), "没有用户名");
    EXPECT_EQ(peer.Requests().size(), 1u);
    const auto lines = LogTexts(dir_);
    // Exactly one answer is logged, so the extra Enter and click started no second login.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "没有用户名"), 1);
}

TEST_F(LoginWindowTest, DraggingTheBackgroundMovesTheWindow)
{
    Open(MakeProgramDir({}));
    const wxPoint start = dialog_->GetPosition();
    // Presses at (x, y) in window coordinates, moves 40,30, releases, then pumps twenty times over
    // about 200 ms so the motion is handled.
    auto drag = [&](int x, int y) {
        display_->Xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y)}, &Pump);
        display_->Xdotool({"mousedown", "1"}, &Pump);
        display_->Xdotool({"mousemove_relative", "--", "40", "30"}, &Pump);
        display_->Xdotool({"mouseup", "1"}, &Pump);
        for (int i = 0; i < 20; ++i) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };

    drag(410, 150);  // on the user-name field: no drag
    EXPECT_EQ(dialog_->GetPosition(), start);

    drag(100, 100);  // on the background
    ASSERT_TRUE(WaitFor([&] { return dialog_->GetPosition() != start; }));
    EXPECT_EQ(dialog_->GetPosition(), start + wxPoint(40, 30));

    drag(370, 250);  // on the status line
    ASSERT_TRUE(WaitFor([&] { return dialog_->GetPosition() != start + wxPoint(40, 30); }));
    // The moves add up: two background drags of 40,30 give 80,60 from the start.
    EXPECT_EQ(dialog_->GetPosition(), start + wxPoint(80, 60));
}

}  // namespace
