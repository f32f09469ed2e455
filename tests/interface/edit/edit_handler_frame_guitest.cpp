// Editing a remote file in the client's main window against the harness's
// proftpd: an upload-and-remove that the server refuses leaves the file as
// "Upload failed", the frame's command opens the status dialog, and its
// upload button sends the file again, after which the copy is removed. A
// local file's failed upload-and-unedit ends through the list of failed
// transfers, requeued or removed; the list of successful transfers leaves
// such files alone.

#include "dialog_driver.h"
#include "edit_test_support.h"
#include "main_frame_fixture.h"
#include "message_box_recorder.h"

#include "engine/server_path.h"
#include "interface/edit/edit_handler.h"
#include "interface/queue/queue.h"
#include "interface/queue/queue_view.h"
#include "interface/queue/queue_view_failed.h"
#include "interface/queue/queue_view_successful.h"
#include "support/confined_files.h"
#include "support/server_account.h"

#include <wx/listctrl.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using ks::test::AskGui;
using ks::test::ClickControl;
using ks::test::GuiSession;

// The server's sessions' own file, read-only for everyone: they may not
// write it until AllowWrites().
void RefuseWrites(const fs::path& file)
{
    ks::test::GiveToServers(file.string());
    ASSERT_TRUE(ks::test::ChangeMode(file.string(), 0444));
}

void AllowWrites(const fs::path& file)
{
    ASSERT_TRUE(ks::test::ChangeMode(file.string(), 0644));
}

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

    // Gives the file a later time, as a save does.
    static void Save(const std::string& path, const std::string& text)
    {
        ks::test::WriteFile(path, text);
        struct stat st{};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        const timeval later[2] = {{st.st_mtime + 10, 0}, {st.st_mtime + 10, 0}};
        ASSERT_EQ(utimes(path.c_str(), later), 0);
    }

    // Answers the changed-file question with Yes and "remove" ticked.
    static std::string UploadAndUnedit(CEditHandler& handler)
    {
        return ks::test::WhileShown([&] { handler.CheckForModifications(); }, [&] {
            const std::string window = Display().FindWindow("^File has changed$");
            ClickControl(window, "ID_DELETE");
            if (!ks::test::WaitChecked("ID_DELETE", true)) {
                throw std::runtime_error("remove stayed unticked");
            }
            ClickControl(window, "wxID_YES");
        });
    }

    // Runs a command of a list's menu on the rows given.
    static void OnListRows(CQueueViewFailed& list, const char* command, const std::vector<long>& rows)
    {
        for (long row : rows) {
            list.SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        }
        wxCommandEvent event(wxEVT_MENU, XRCID(command));
        event.SetEventObject(&list);
        list.GetEventHandler()->ProcessEvent(event);
    }

    // Runs a command of the failed list's menu on its one file row.
    void OnFailedFile(const char* command) { OnListRows(*frame_->GetQueuePane()->GetQueueView_Failed(), command, {1}); }

    // The copy of a remote file being edited; empty when it has none.
    static std::string CopyOf(const CEditHandler& handler, const wxString& name)
    {
        for (const CEditHandler::t_fileData& data : handler.GetFiles(CEditHandler::remote)) {
            if (data.name == name) {
                return data.file.utf8_string();
            }
        }
        return std::string();
    }

    std::string records_;
    const CServerPath pub_{wxS("/pub"), UNIX};
};

TEST_F(EditHandlerFrame, FailedUploadIsShownAndSentAgainFromTheStatusDialog)
{
    // A file the server may not write refuses the upload until the test
    // opens it.
    const fs::path remoteFile = fs::path(ftp_.HomeDir()) / "pub" / "doc.txt";
    fs::create_directories(remoteFile.parent_path());
    ks::test::WriteFile(remoteFile.string(), "original text\n");
    RefuseWrites(remoteFile);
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
    AllowWrites(remoteFile);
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

// A local file uploaded with "remove" to a file the server may not write:
// the upload waits in the failed list and the file as "Upload failed".
// Requeued once the server takes it, the upload ends the editing as a first
// successful one does. Its row removed instead, the file is edited again:
// the status dialog shows it so and uploads it anew, which then succeeds.
TEST_F(EditHandlerFrame, FailedLocalUploadAndUneditEndsThroughTheFailedList)
{
    const struct
    {
        const char* name;
        const char* command;  // on the failed row
    } cases[] = {
        {"requeued.txt", "ID_REQUEUE"},
        {"removed.txt", "ID_REMOVE"},
    };
    const std::string localDir = ks::test::MakeTempDir("edit-local");
    fs::create_directories(fs::path(ftp_.HomeDir()) / "pub");
    StartFrame();
    CEditHandler* handler = CEditHandler::Get();
    ASSERT_NE(handler, nullptr);
    CQueueViewFailed* failed = frame_->GetQueuePane()->GetQueueView_Failed();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path remoteFile = fs::path(ftp_.HomeDir()) / "pub" / c.name;
        ks::test::WriteFile(remoteFile.string(), "original text\n");
        RefuseWrites(remoteFile);
        const std::string path = localDir + "/" + c.name;
        ks::test::WriteFile(path, "local text\n");
        const wxString file = wxString::FromUTF8(path);
        ASSERT_TRUE(handler->EditFile(CEditHandler::local, file, pub_, Server(), 11, frame_));
        ASSERT_EQ(handler->GetFileState(file), CEditHandler::edit);

        Save(path, "the edited text\n");
        ASSERT_EQ(UploadAndUnedit(*handler), "");
        ASSERT_TRUE(ks::test::RunUntil([&] {
            return QueueIdle() && handler->GetFileState(file) == CEditHandler::upload_and_remove_failed;
        })) << LogText();
        ASSERT_EQ(failed->GetFileCount(), 1);
        EXPECT_EQ(ks::test::ReadFile(remoteFile.string()), "original text\n");

        AllowWrites(remoteFile);
        std::string dialog = ks::test::WithoutDialog([&] { OnFailedFile(c.command); });
        EXPECT_EQ(dialog, "");
        EXPECT_EQ(failed->GetFileCount(), 0);
        if (std::string(c.command) == "ID_REMOVE") {
            ASSERT_EQ(handler->GetFileState(file), CEditHandler::edit);
            const std::string failure = ks::test::WhileShown(
                [&] {
                    wxCommandEvent command(wxEVT_MENU, XRCID("ID_MENU_FILE_EDITED"));
                    frame_->GetEventHandler()->ProcessEvent(command);
                },
                [&] {
                    const std::string window = Display().FindWindow("^Files currently being edited$");
                    EXPECT_EQ(Cell(0, 0), path);
                    EXPECT_EQ(Cell(0, 3), "Being edited");
                    ClickRow(window, 0);
                    ASSERT_TRUE(ks::test::PollUntil([] { return ks::test::ControlEnabled("ID_UPLOADANDUNEDIT"); },
                                                    std::chrono::seconds(10)));
                    EXPECT_TRUE(ks::test::ControlEnabled("ID_UNEDIT"));
                    ClickControl(window, "ID_UPLOADANDUNEDIT");
                    ASSERT_TRUE(ks::test::PollUntil([] { return Cell(0, 3) == "Uploading and unediting"; },
                                                    std::chrono::seconds(10)));
                    ClickControl(window, "wxID_CANCEL");
                });
            ASSERT_EQ(failure, "");
        }
        else {
            // The queue runs what the list sent back.
            frame_->GetQueueView()->SetActive(true);
        }
        dialog = ks::test::WithoutDialog([&] {
            ks::test::RunUntil([&] { return QueueIdle() && handler->GetFileState(file) == CEditHandler::unknown; });
        });
        EXPECT_EQ(dialog, "");
        EXPECT_EQ(handler->GetFileState(file), CEditHandler::unknown);
        EXPECT_EQ(ks::test::ReadFile(remoteFile.string()), "the edited text\n");
        EXPECT_EQ(ks::test::ReadFile(path), "the edited text\n") << "a local file stays";
        EXPECT_EQ(failed->GetFileCount(), 0);
    }

    // Nothing is left in the status dialog.
    ks::test::MessageBoxRecorder boxes;
    wxCommandEvent command(wxEVT_MENU, XRCID("ID_MENU_FILE_EDITED"));
    frame_->GetEventHandler()->ProcessEvent(command);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "No files are currently being edited.");
}

// A remote file whose upload and unedit the server refused waits in the
// failed list, while the list of successful transfers holds its download,
// under the same server. Emptying that list, or removing its server row
// (with one of its files: a server row goes only with its last file),
// keeps the copy with its change and the failed row; requeued once the
// server takes it, the change arrives.
TEST_F(EditHandlerFrame, TheSuccessfulListLeavesFailedEditsAlone)
{
    const struct
    {
        const char* name;
        const char* command;     // on the successful list
        std::vector<long> rows;  // selected first
        int filesLeft;           // in the successful list
    } cases[] = {
        // The successful list: the download.
        {"all.txt", "ID_REMOVEALL", {}, 0},
        // The successful list: the first file's upload, this download.
        {"server-row.txt", "ID_REMOVE", {0, 1}, 1},
    };
    fs::create_directories(fs::path(ftp_.HomeDir()) / "pub");
    StartFrame();
    CEditHandler* handler = CEditHandler::Get();
    ASSERT_NE(handler, nullptr);
    const CServer server = Server();
    CQueueViewFailed* failed = frame_->GetQueuePane()->GetQueueView_Failed();
    CQueueViewSuccessful* successful = frame_->GetQueuePane()->GetQueueView_Successful();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const wxString name = wxString::FromUTF8(c.name);
        const fs::path remoteFile = fs::path(ftp_.HomeDir()) / "pub" / c.name;
        ks::test::WriteFile(remoteFile.string(), "original text\n");
        RefuseWrites(remoteFile);
        successful->SetItemState(-1, 0, wxLIST_STATE_SELECTED);

        ASSERT_TRUE(handler->EditFile(CEditHandler::remote, name, pub_, server, 14, frame_));
        ASSERT_TRUE(ks::test::RunUntil([&] {
            return QueueIdle() && handler->GetFileState(name, pub_, server) == CEditHandler::edit;
        })) << LogText();
        const std::string copy = CopyOf(*handler, name);
        ASSERT_EQ(ks::test::ReadFile(copy), "original text\n");
        Save(copy, "the edited text\n");
        ASSERT_EQ(UploadAndUnedit(*handler), "");
        ASSERT_TRUE(ks::test::RunUntil([&] {
            return QueueIdle() &&
                   handler->GetFileState(name, pub_, server) == CEditHandler::upload_and_remove_failed;
        })) << LogText();
        ASSERT_EQ(failed->GetFileCount(), 1);
        ASSERT_GE(successful->GetFileCount(), 1) << "the download";

        OnListRows(*successful, c.command, c.rows);
        EXPECT_EQ(successful->GetFileCount(), c.filesLeft);
        EXPECT_EQ(failed->GetFileCount(), 1);
        EXPECT_EQ(handler->GetFileState(name, pub_, server), CEditHandler::upload_and_remove_failed);
        EXPECT_EQ(ks::test::ReadFile(copy), "the edited text\n") << "the copy keeps the change";

        // The failed row sends the change once the server takes it.
        AllowWrites(remoteFile);
        ks::test::MessageBoxRecorder boxes;
        OnFailedFile("ID_REQUEUE");
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
        EXPECT_EQ(failed->GetFileCount(), 0);
        frame_->GetQueueView()->SetActive(true);
        ASSERT_TRUE(ks::test::RunUntil([&] {
            return QueueIdle() && handler->GetFileState(name, pub_, server) == CEditHandler::unknown;
        })) << LogText();
        EXPECT_EQ(ks::test::ReadFile(remoteFile.string()), "the edited text\n");
        EXPECT_FALSE(fs::exists(copy));
    }
}

}  // namespace
