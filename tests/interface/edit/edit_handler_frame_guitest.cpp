// Editing a remote file in the client's main window against the harness's
// proftpd: an upload-and-remove that the server refuses leaves the file as
// "Upload failed", the frame's command opens the status dialog, and its
// upload button sends the file again, after which the copy is removed.

#include "dialog_driver.h"
#include "edit_test_support.h"
#include "main_frame_fixture.h"

#include "engine/server_path.h"
#include "interface/edit/edit_handler.h"
#include "interface/queue/queue_view.h"

#include <wx/listctrl.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

using ks::test::AskGui;
using ks::test::ClickControl;
using ks::test::GuiSession;

class EditHandlerFrame : public ks::test::MainFrameFixture
{
protected:
    EditHandlerFrame()
    {
        records_ = ks::test::MakeTempDir("edit-records");
        setenv("KS_RECORDER_DIR", records_.c_str(), 1);
        // Text files open in the recording editor.
        ks::test::SetEditOptions(wxS("0"), 0, 1, wxS("txt ") + wxString::FromUTF8(ks::test::RecordingEditor()));
    }

    static ks::test::XvfbDisplay& Display() { return GuiSession::Get().Display(); }

    // The copy's path from the editor's one start; empty until it started.
    std::string EditorArgument() const
    {
        for (const auto& entry : fs::directory_iterator(records_)) {
            if (entry.path().extension() == ".args") {
                const std::string text = ks::test::ReadFile(entry.path().string());
                return text.substr(0, text.find('\0'));
            }
        }
        return std::string();
    }

    bool QueueIdle()
    {
        CQueueView* queue = frame_->GetQueueView();
        return !queue->IsActive() && queue->GetActiveCount() == 0 && queue->GetServers().empty();
    }

    // The text of a cell of the status dialog's list (user thread).
    static std::string Cell(long row, int column)
    {
        return AskGui<std::string>([row, column] {
            auto* list = static_cast<wxListCtrl*>(ks::test::TopControl("ID_FILES"));
            return row < list->GetItemCount() ? list->GetItemText(row, column).utf8_string() : std::string();
        });
    }

    // Clicks a row of the status dialog's list with the pointer (user thread).
    static void ClickRow(const std::string& window, long row)
    {
        const wxPoint at = AskGui<wxPoint>([row] {
            auto* list = static_cast<wxListCtrl*>(ks::test::TopControl("ID_FILES"));
            wxRect rect;
            list->GetItemRect(row, rect);
            return list->GetScreenPosition() + rect.GetPosition() + wxPoint(10, rect.height / 2) -
                   ks::test::TopModalDialog()->GetScreenPosition();
        });
        Display().Click(window, at.x, at.y);
    }

    std::string records_;
    const CServerPath pub_{wxS("/pub"), UNIX};
};

TEST_F(EditHandlerFrame, FailedUploadIsShownAndSentAgainFromTheStatusDialog)
{
    // The server's sessions run as another user: a file it may not write
    // refuses the upload until the test opens it.
    const fs::path remoteFile = fs::path(ftp_.HomeDir()) / "pub" / "doc.txt";
    fs::create_directories(remoteFile.parent_path());
    ks::test::WriteFile(remoteFile.string(), "original text\n");
    fs::permissions(remoteFile, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::others_read);
    StartFrame();
    CEditHandler* handler = CEditHandler::Get();
    ASSERT_NE(handler, nullptr);
    const CServer server = Server();

    ASSERT_TRUE(handler->EditFile(CEditHandler::remote, wxS("doc.txt"), pub_, server, 14, frame_));
    ASSERT_TRUE(ks::test::RunUntil([&] { return !EditorArgument().empty() && QueueIdle(); })) << LogText();
    const std::string copy = EditorArgument();
    ASSERT_EQ(ks::test::ReadFile(copy), "original text\n");

    // The editor saves; Yes with "remove" ticked uploads, which fails.
    ks::test::WriteFile(copy, "the edited text\n");
    struct stat st{};
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    const timeval later[2] = {{st.st_mtime + 10, 0}, {st.st_mtime + 10, 0}};
    ASSERT_EQ(utimes(copy.c_str(), later), 0);
    std::string failure = ks::test::WhileShown([&] { handler->CheckForModifications(); }, [&] {
        const std::string window = Display().FindWindow("^File has changed$");
        ClickControl(window, "ID_DELETE");
        ASSERT_TRUE(ks::test::WaitChecked("ID_DELETE", true));
        Display().Screenshot(window, "changed-file-remove");
        ClickControl(window, "wxID_YES");
    });
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(ks::test::RunUntil([&] {
        return QueueIdle() &&
               handler->GetFileState(wxS("doc.txt"), pub_, server) == CEditHandler::upload_and_remove_failed;
    })) << LogText();
    EXPECT_EQ(ks::test::ReadFile(remoteFile.string()), "original text\n");
    EXPECT_TRUE(fs::exists(copy)) << "the copy stays while its upload failed";

    // The status dialog, as the frame's command opens it: the failed row,
    // what its selection enables, and the upload sent again.
    fs::permissions(remoteFile, fs::perms::all);
    failure = ks::test::WhileShown(
        [&] {
            wxCommandEvent command(wxEVT_MENU, XRCID("ID_MENU_FILE_EDITED"));
            frame_->GetEventHandler()->ProcessEvent(command);
        },
        [&] {
            const std::string window = Display().FindWindow("^Files currently being edited$");
            EXPECT_EQ(Cell(0, 0), "doc.txt");
            EXPECT_EQ(Cell(0, 3), "Upload failed");
            EXPECT_FALSE(ks::test::ControlEnabled("ID_UPLOAD"));
            ClickRow(window, 0);
            ASSERT_TRUE(ks::test::PollUntil([] { return ks::test::ControlEnabled("ID_UPLOAD"); },
                                            std::chrono::seconds(10)));
            EXPECT_FALSE(ks::test::ControlEnabled("ID_EDIT"));
            EXPECT_TRUE(ks::test::ControlEnabled("ID_UNEDIT"));
            EXPECT_TRUE(ks::test::ControlEnabled("ID_UPLOADANDUNEDIT"));
            Display().Screenshot(window, "edit-status-upload-failed");
            ClickControl(window, "ID_UPLOAD");
            ASSERT_TRUE(ks::test::PollUntil([] { return Cell(0, 3) == "Uploading and pending removal"; },
                                            std::chrono::seconds(10)));
            ClickControl(window, "wxID_CANCEL");
        });
    ASSERT_EQ(failure, "");

    // The upload arrives, and the entry and its copy go.
    ASSERT_TRUE(ks::test::RunUntil([&] {
        return QueueIdle() && handler->GetFileCount(CEditHandler::none, CEditHandler::unknown) == 0;
    })) << LogText();
    EXPECT_EQ(ks::test::ReadFile(remoteFile.string()), "the edited text\n");
    EXPECT_FALSE(fs::exists(copy));
}

}  // namespace
