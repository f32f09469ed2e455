// Real downloads over existing local files in the test host: proftpd holds
// the file, the tab's engine asks what to do, the request queue shows the
// dialog, and the answer given with the mouse decides what lies on disk.

#include "dialog_driver.h"
#include "host_session.h"
#include "message_box_recorder.h"

#include "engine/commands.h"
#include "engine/kestrelon_engine.h"
#include "engine/server.h"
#include "interface/app/options.h"
#include "interface/tab/async_request_queue.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/default_file_exists_dialog.h"
#include "interface/tab/state.h"
#include "support/proftpd_peer.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/radiobut.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <utime.h>

namespace {

using ks::test::AskGui;
using ks::test::ClickControl;
using ks::test::ControlLabel;
using ks::test::GuiSession;

// Downloads data.txt from a local proftpd server over an existing local file, and checks what ends
// up on disk. The checks cover each answer clicked in the file-exists dialog, the rename prompt's
// refusals, and each mix of the run's default with the options. The fixture starts the host GUI,
// then an FTP peer without TLS holding data.txt dated kRemoteTime, then makes a temporary download
// folder. Download runs a transfer in the tab while the user callback runs on its own thread, and
// Choose and Rename act through mouse clicks and typed keys.
const std::string kRemote = "remote content 123456\n";
// The server's file was last changed at this time; local files are dated
// a day before or after it.
constexpr time_t kRemoteTime = 1704067200;  // 2024-01-01 00:00 UTC
constexpr time_t kDay = 24 * 3600;

// Reads the whole file as binary; a file that cannot be opened yields an empty string.
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const std::string& path, const std::string& data, time_t modified)
{
    // The temporary stream closes at the end of this statement, so its content is flushed before
    // utime sets the dates.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
    // Access and modification times are both set to `modified`. A failed ASSERT here returns from
    // Write only, not from the calling test.
    const utimbuf times{modified, modified};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

class FileExistsHost : public ::testing::Test
{
protected:
    FileExistsHost()
    {
        ks::test::ProftpdPeer::Options o;
        o.tls = false;
        ftp = std::make_unique<ks::test::ProftpdPeer>(o);
        // The server's file is written and dated before the server starts.
        Write(ftp->HomeDir() + "/data.txt", kRemote, kRemoteTime);
        ftp->Start();
        server.SetProtocol(INSECURE_FTP);
        server.SetHost(wxS("127.0.0.1"), static_cast<unsigned int>(ftp->Port()));
        server.SetLogonType(NORMAL);
        server.SetUser(wxString::FromUTF8(ftp->User()), wxString::FromUTF8(ftp->Password()));
        local = ks::test::MakeTempDir("downloads");
    }

    // Downloads data.txt into `local` and runs until the tab is idle.
    void DownloadNow(bool binary = true)
    {
        t_transferSettings settings;
        settings.binary = binary;
        tab.GetCommandQueue()->ProcessCommand(std::make_unique<CFileTransferCommand>(
            wxString::FromUTF8(local + "/data.txt"), CServerPath(wxS("/")), wxS("data.txt"), true, settings));
        // A tab that never goes idle makes RunUntil return false and fails the expectation.
        EXPECT_TRUE(host.RunUntil([this] { return tab.IsRemoteIdle(); }));
    }

    // The same while `user` answers (own thread); returns what the user
    // thread threw.
    std::string Download(const std::function<void()>& user)
    {
        const std::string failure = ks::test::WhileShown([&] { DownloadNow(); }, user);
        // Once the transfer is done, the request queue must have no request left pending.
        EXPECT_EQ(host.RequestQueue().PendingCount(), 0u);
        return failure;
    }

    static ks::test::XvfbDisplay& Display() { return GuiSession::Get().Display(); }

    // Picks the action's radio button with the mouse and confirms.
    static void Choose(const std::string& window, const std::string& radio)
    {
        ClickControl(window, radio);
        // The click goes through the display, so selection is polled on the GUI thread for up to
        // 10 seconds before OK is clicked. The throw ends the user thread, and Download returns
        // the failure.
        const bool chosen = ks::test::PollUntil(
            [&] {
                return AskGui<bool>([radio] {
                    auto* button = dynamic_cast<wxRadioButton*>(ks::test::TopControl(radio));
                    return button && button->GetValue();
                });
            },
            std::chrono::seconds(10));
        if (!chosen) {
            throw std::runtime_error(radio + " stays unchosen");
        }
        ClickControl(window, "wxID_OK");
    }

    // Types `name` into the rename prompt after `previous` and confirms.
    static std::string Rename(const std::string& name, const std::string& previous = std::string())
    {
        const std::string window = Display().FindNextWindow("^Rename file$", previous);
        // The name is typed with keystrokes rather than set on the dialog.
        ks::test::TypeInto("", name);
        ClickControl(window, "wxID_OK");
        return window;
    }

    // The comma expression starts the host GUI during member initialisation, before host and tab
    // are built, because members initialise in declaration order.
    bool gui{(ks::test::StartHostGui(), true)};
    ks::test::TestHost host;
    CState& tab{host.NewTab()};
    std::unique_ptr<ks::test::ProftpdPeer> ftp;
    CServer server;
    std::string local;
};

TEST_F(FileExistsHost, EachActionLeavesItsFileOnDisk)
{
    struct Case
    {
        const char* what;
        const char* radio;
        std::string before;
        time_t modified;
        std::string after;
    };
    // "Same size" uses local text as long as kRemote, so the file is left as it was. For resume,
    // the 6 local bytes "REMOTE" are kept and the server's file is appended from offset 6, giving
    // "REMOTE content 123456\n".
    const Case cases[] = {
        {"overwrite", "ID_ACTION1", "old", kRemoteTime + kDay, kRemote},
        {"if newer, the local file newer", "ID_ACTION2", "old", kRemoteTime + kDay, "old"},
        {"if newer, the local file older", "ID_ACTION2", "old", kRemoteTime - kDay, kRemote},
        {"if the size differs, same size", "ID_ACTION7", "REMOTE CONTENT 654321\n", kRemoteTime - kDay,
         "REMOTE CONTENT 654321\n"},
        {"if the size differs, other size", "ID_ACTION7", "old", kRemoteTime + kDay, kRemote},
        {"resume", "ID_ACTION3", "REMOTE", kRemoteTime - kDay, "REMOTE content 123456\n"},
        {"skip", "ID_ACTION5", "old", kRemoteTime - kDay, "old"},
    };
    ASSERT_TRUE(host.Connect(tab, server));
    std::string previous;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(local + "/data.txt", c.before, c.modified);
        std::string file1;
        std::string file2;
        EXPECT_EQ(Download([&] {
                      // Each case's dialog is found after the previous case's window, so a dialog
                      // that is still closing is not picked again.
                      previous = Display().FindNextWindow("^Target file already exists$", previous);
                      file1 = ControlLabel("ID_FILE1_NAME");
                      file2 = ControlLabel("ID_FILE2_NAME");
                      Choose(previous, c.radio);
                  }),
                  "");
        // A download: the local file is the target, on the first side.
        EXPECT_NE(file1.find(local + "/data.txt"), std::string::npos) << file1;
        EXPECT_EQ(file2, "/data.txt");
        EXPECT_EQ(Read(local + "/data.txt"), c.after);
    }
}

TEST_F(FileExistsHost, RenameAsksAgainForANameThatWouldLeaveTheFolder)
{
    ks::test::MessageBoxRecorder boxes;
    ASSERT_TRUE(host.Connect(tab, server));
    Write(local + "/data.txt", "old", kRemoteTime);
    EXPECT_EQ(Download([&] {
                  const std::string window = Display().FindWindow("^Target file already exists$");
                  Choose(window, "ID_ACTION4");
                  std::string prompt = Rename("..");
                  prompt = Rename("a/b", prompt);
                  prompt = Rename("", prompt);
                  const std::string last = Display().FindNextWindow("^Rename file$", prompt);
                  Display().Screenshot(last, "rename-prompt");
                  Rename("data 2.txt", prompt);
              }),
              "");
    // Three names are refused but only two boxes appear; the empty name reopens the prompt without
    // one.
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].text, "Filename invalid");
    EXPECT_EQ(boxes.boxes[1].text, "Filename invalid");
    EXPECT_EQ(Read(local + "/data.txt"), "old");
    EXPECT_EQ(Read(local + "/data 2.txt"), kRemote);
    // "a/b" was refused, so no folder named "a" was created in the download folder.
    EXPECT_FALSE(std::filesystem::exists(local + "/a"));
}

TEST_F(FileExistsHost, DefaultsAnswerAtOnce)
{
    using Action = CFileExistsNotification::OverwriteAction;
    struct Case
    {
        const char* what;
        Action runDefault;  // the run's download default
        int option60;       // "File exists action download"
        int option61;       // "File exists action upload"
        int option62;       // "Allow ascii resume"
        bool binary;
        std::string before;
        std::string after;
        const char* dialog;  // the title of a dialog that opened (and was cancelled: skip)
        // The answer was resume in ASCII mode, which the engine turns into
        // a whole transfer itself (ASCII line ends change the offsets).
        bool asciiResumeAnswered{};
    };
    // In the second case the run's default wins over option 60: if-size-differs keeps the
    // same-sized file, although option 60 is 1. In the two "ask" cases the dialog opens and is
    // cancelled, so the file is skipped.
    const Case cases[] = {
        {"the run's default", CFileExistsNotification::action_overwrite, 7, 0, 0, true, "old", kRemote, ""},
        {"the run's default before option 60", CFileExistsNotification::action_if_size_differs, 1, 0, 0, true,
         "REMOTE CONTENT 654321\n", "REMOTE CONTENT 654321\n", ""},
        {"option 60: skip", CFileExistsNotification::action_unset, 7, 0, 0, true, "old", "old", ""},
        {"option 60: resume", CFileExistsNotification::action_unset, 5, 0, 0, true, "REMOTE",
         "REMOTE content 123456\n", ""},
        {"an ASCII resume overwrites", CFileExistsNotification::action_unset, 5, 0, 0, false, "REMOTE", kRemote, ""},
        {"option 62 lets the answer be resume", CFileExistsNotification::action_unset, 5, 0, 1, false, "REMOTE",
         kRemote, "", true},
        {"option 61 is for uploads", CFileExistsNotification::action_unset, 0, 1, 0, true, "old", "old",
         "Target file already exists"},
        {"option 60: ask", CFileExistsNotification::action_unset, 0, 0, 0, true, "old", "old",
         "Target file already exists"},
    };
    ASSERT_TRUE(host.Connect(tab, server));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The run's download default and the three options are set again for every case, so no
        // case inherits the previous one's settings.
        CDefaultFileExistsDlg::StoreDefault(true, c.runDefault);
        COptions::Get()->SetIntOption(OPTION_FILEEXISTS_DOWNLOAD, c.option60);
        COptions::Get()->SetIntOption(OPTION_FILEEXISTS_UPLOAD, c.option61);
        COptions::Get()->SetIntOption(OPTION_ASCIIRESUME, c.option62);
        // Every local file is dated a day before the server's file.
        Write(local + "/data.txt", c.before, kRemoteTime - kDay);
        // Only log lines written during this case are counted below.
        const size_t logged = host.Log().size();
        // WithoutDialog returns the title of a dialog that opened, or an empty string if none
        // opened.
        EXPECT_EQ(ks::test::WithoutDialog([&] { DownloadNow(c.binary); }), c.dialog);
        EXPECT_EQ(Read(local + "/data.txt"), c.after);
        const std::vector<std::string> lines(host.Log().begin() + static_cast<std::ptrdiff_t>(logged), host.Log().end());
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "Resuming is not possible in ASCII mode, transferring the whole file."),
                  c.asciiResumeAnswered ? 1 : 0);
    }
    // The run's download default is reset so that it cannot answer requests after this test.
    CDefaultFileExistsDlg::StoreDefault(true, CFileExistsNotification::action_unset);
}

}  // namespace
