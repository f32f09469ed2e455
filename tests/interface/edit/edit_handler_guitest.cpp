// Files opened in other programs, with a real queue on a real display: the
// entries' states through uploads and the ends of transfers (a failed
// upload is offered again), the questions of opening (already open,
// dangerous, no program, many files), the changed-file question and the
// status dialog with its buttons.

#include "interface/edit/edit_handler.h"

#include "engine/local/local_path.h"
#include "engine/server_path.h"
#include "interface/app/options.h"
#include "interface/app/settings_locations.h"
#include "interface/app/size_format.h"
#include "interface/app/theme_provider.h"
#include "interface/edit/changed_file_dialog.h"
#include "interface/edit/edit_handler_status_dialog.h"
#include "interface/frame/status_bar.h"
#include "interface/queue/file_item.h"
#include "interface/queue/queue.h"
#include "interface/queue/queue_view.h"
#include "interface/queue/queue_view_failed.h"
#include "interface/queue/server_item.h"
#include "interface/tab/context_manager.h"

#include "dialog_driver.h"
#include "edit_test_support.h"
#include "gui_session.h"
#include "host_session.h"
#include "interface_test_support.h"
#include "message_box_recorder.h"

#include <gtest/gtest.h>

#include <wx/artprov.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <string>
#include <vector>

namespace {

using ks::test::AskGui;
using ks::test::ClickControl;
using ks::test::ControlEnabled;
using ks::test::ControlLabel;
using ks::test::ControlShown;
using ks::test::GuiSession;
using ks::test::OnGuiThread;
using ks::test::RunUntil;
using ks::test::WhileShown;
using ks::test::WriteTextFile;

// Every entry the tests look up later is keyed by a fresh Server(host), so two calls with the same
// host have to name the same entry for the handler; the fixed user shows up as "user@host" in the
// dialogs.
CServer Server(const wxString& host)
{
    CServer server;
    server.SetProtocol(FTP);
    server.SetHost(host, 21);
    server.SetLogonType(NORMAL);
    server.SetUser(wxS("user"), wxS("secret"));
    return server;
}

// A bare top-level window that holds only a queue, so the handler can be given a real CQueueView
// without the client's main frame.
class QueueFrame final : public wxFrame
{
public:
    QueueFrame()
        : wxFrame(nullptr, wxID_ANY, wxS("Editing"), wxPoint(0, 0), wxSize(800, 300))
    {
        SetStatusBar(new CStatusBar(this));
        // The queue is a wx child of the frame, so it is destroyed with the frame in TearDown and
        // is never deleted on its own.
        queue = new CQueue(this, this, nullptr);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(queue, 1, wxEXPAND);
        SetSizer(sizer);
        // The frame is shown so it is mapped on the test display; SetUp waits for that before the
        // handler uses it.
        Show();
    }
    // The pointer is owned by the wx window tree and stays valid until frame_ is destroyed.
    CQueue* queue;
};

// Moves a file's modification time, as a save by its program does.
void Touch(const std::string& path, int secondsAhead)
{
    // Neither call's result is checked; for a missing path utimes fails and nothing changes.
    struct stat st{};
    stat(path.c_str(), &st);
    // Both access and modification times become the old mtime plus secondsAhead. For example, an
    // mtime of 1000 with 10 gives 1010 for both. Moving the time forward from the file's own time,
    // instead of setting it to now, makes it differ from what the handler recorded even when the
    // test runs within the same second.
    const timeval times[2] = {{st.st_mtime + secondsAhead, 0}, {st.st_mtime + secondsAhead, 0}};
    utimes(path.c_str(), times);
}

// Each test gets fresh options, settings locations, a theme provider, a frame with a queue and a
// new handler. TearDown takes them down in about the reverse order.
class EditGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The settings folder and the desktop's associations are read once
        // GTK runs: set up first.
        const std::string root = ks::test::MakeTempDir("edit-gui");
        // This has to be set before GuiSession::Get() below, because the session is what brings
        // GTK up.
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        // The desktop whose associations and editor starts the tests read back through
        // WaitForRecords.
        desktop_ = std::make_unique<ks::test::EditDesktop>("%f");
        session_ = &GuiSession::Get();
        // The GUI session lives on across tests, so the XRC files are loaded only by the first
        // SetUp in the process.
        static bool loaded = false;
        if (!loaded) {
            for (const char* file : {"edit.xrc", "queue.xrc", "panes.xrc", "dialogs.xrc"}) {
                GuiSession::LoadResources(ks::test::SourceDir() + "/resources/xrc/" + file);
            }
            loaded = true;
        }
        const wxString dir = wxString::FromUTF8(root + "/config/kestrelon/");
        COptions::Create(CLocalPath());
        // Every settings kind K maps to dir + K + ".xml" under the temporary config root. The
        // previous locations are kept so TearDown can restore them.
        previousLocations_ =
            SetSettingsLocations({[dir](const wxString& kind) { return dir + kind + wxS(".xml"); }, {}});
        CThemeProvider::SetResourceDirSource(
            [] { return CLocalPath(wxString::FromUTF8(ks::test::SourceDir() + "/resources/")); });
        // A raw pointer, handed back through wxArtProvider::Delete in TearDown.
        provider_ = new CThemeProvider;
        CSizeFormatBase::SetSeparators(",", ".");
        // Local files open in the recording editor through the user's own
        // association, whatever the desktop says.
        ks::test::SetEditOptions(wxS("0"), 0, 1,
                                 wxS("txt ") + wxString::FromUTF8(ks::test::RecordingEditor()) + wxS(" --edit"));

        frame_ = new QueueFrame;
        // The test waits until the frame is on screen, so later clicks and screenshots on the
        // display find it.
        RunUntil([&] { return frame_->IsShownOnScreen(); });
        handler_ = CEditHandler::Create();
        // Every upload and download the handler starts goes into this frame's queue view. Queued()
        // reads them back from there.
        handler_->SetQueue(frame_->queue->GetQueueView());
        files_ = ks::test::MakeTempDir("files");
    }
    // The handler is released before the frame is destroyed, so it never refers to a queue view
    // that is already gone.
    void TearDown() override
    {
        // Get() is checked because a test may already have released the handler.
        if (CEditHandler::Get()) {
            CEditHandler::Get()->Release();
        }
        frame_->Destroy();
        // Destroy() is deferred in wx, so the test runs the loop until the frame has left the
        // top-level window list.
        RunUntil([&] { return !wxTopLevelWindows.Find(frame_); });
        wxArtProvider::Delete(provider_);
        CThemeProvider::SetResourceDirSource({});
        SetSettingsLocations(std::move(previousLocations_));
        CContextManager::Get()->DestroyAllStates();
        // The options go last, after everything that was set up with them.
        COptions::Destroy();
    }

    ks::test::XvfbDisplay& Display() { return session_->Display(); }

    // A local file opened for editing, tracked.
    wxString OpenLocal(const std::string& name, const std::string& text = "text")
    {
        // Each local entry is registered with the remote path /up and the server "h", and starts
        // in the edit state. EXPECT rather than ASSERT lets the caller go on with the path it gets
        // back.
        const std::string path = files_ + "/" + name;
        WriteTextFile(path, text);
        wxString file = wxString::FromUTF8(path);
        EXPECT_TRUE(handler_->AddFile(CEditHandler::local, file, CServerPath(wxS("/up"), UNIX), Server(wxS("h"))));
        return file;
    }

    // A remote file whose download ended: its copy holds `text`.
    wxString OpenRemote(const wxString& name, const CServer& server, const std::string& text = "remote")
    {
        // AddFile rewrites `copy` to the local copy's path; a second file of the same name becomes
        // "report 2.txt" in ChangedRemoteFileNamesItsCopyAndServer. The text is written before
        // FinishTransfer reports the download done, so the finished entry has a copy on disk and
        // is left in the edit state.
        wxString copy = name;
        EXPECT_TRUE(handler_->AddFile(CEditHandler::remote, copy, remotePath_, server));
        WriteTextFile(copy.utf8_string(), text);
        handler_->FinishTransfer(true, name, remotePath_, server);
        return copy;
    }

    // The queued edit transfers: "up name prio kind" / "down ...".
    std::vector<std::string> Queued() const
    {
        // The walk goes over every server item's children in the queue view and skips children
        // that are not CFileItem. A line reads, for example, "up file1.txt as file1.txt prio 3
        // kind 1": the direction, the remote name, the local name, the priority and m_editKind.
        std::vector<std::string> items;
        for (CServerItem* server : frame_->queue->GetQueueView()->GetServers()) {
            for (int i = 0; i < server->ChildCount(false); ++i) {
                auto* item = dynamic_cast<CFileItem*>(server->ChildAt(i, false));
                if (!item) {
                    continue;
                }
                items.push_back(std::string(item->Download() ? "down " : "up ") + item->GetRemoteFile().utf8_string() +
                                " as " + item->GetLocalFile().utf8_string() + " prio " +
                                std::to_string(item->GetPriority()) + " kind " + std::to_string(item->m_editKind));
            }
        }
        return items;
    }

    // Answers the changed-file question shown by a check.
    std::string AnswerChange(const std::string& button, bool finish, const std::string& shot = "")
    {
        // The check runs under WhileShown, so the modal question is driven from the user side. The
        // answer clicks `button`, after ticking ID_DELETE when `finish` is set. The dialog's file
        // label is returned; it stays empty if the question never appeared. The failure text is ""
        // on success.
        std::string label;
        const std::string failure = WhileShown([&] { handler_->CheckForModifications(); }, [&] {
            const std::string window = Display().FindWindow("^File has changed$");
            label = ControlLabel("ID_FILENAME");
            if (!shot.empty()) {
                Display().Screenshot(window, shot);
            }
            if (finish) {
                ClickControl(window, "ID_DELETE");
                ks::test::WaitChecked("ID_DELETE", true);
            }
            ClickControl(window, button);
        });
        EXPECT_EQ(failure, "");
        return label;
    }

    ks::test::GuiSession* session_{};
    std::unique_ptr<ks::test::EditDesktop> desktop_;
    SettingsLocations previousLocations_;
    CThemeProvider* provider_{};
    QueueFrame* frame_{};
    CEditHandler* handler_{};
    std::string files_;
    // This is the remote folder of every remote entry. It appears as "/pub/docs" in the
    // changed-file dialog and as "user@host/pub/docs" in the status list.
    const CServerPath remotePath_{wxS("/pub/docs"), UNIX};
};

// Every transition of an entry through uploads and ends of transfers.
TEST_F(EditGui, StatesThroughUploadsAndTransfers)
{
    enum Step
    {
        upload,
        upload_unedit,
        finish_ok,
        finish_failed,
        delete_file
    };
    // `state` is where the entry must end; unknown means it was dropped. `copyKept` says whether
    // the local path must still exist.
    const struct
    {
        const char* description;
        CEditHandler::fileType type;
        std::vector<Step> steps;
        CEditHandler::fileState state;  // unknown: dropped
        bool copyKept;
    } cases[] = {
        {"remote upload succeeded", CEditHandler::remote, {upload, finish_ok}, CEditHandler::edit, true},
        {"remote upload failed", CEditHandler::remote, {upload, finish_failed}, CEditHandler::edit, true},
        {"remote upload, copy gone", CEditHandler::remote, {upload, delete_file, finish_ok}, CEditHandler::unknown,
         false},
        {"remote upload and remove succeeded", CEditHandler::remote, {upload_unedit, finish_ok},
         CEditHandler::unknown, false},
        {"remote upload and remove failed", CEditHandler::remote, {upload_unedit, finish_failed},
         CEditHandler::upload_and_remove_failed, true},
        {"remote failed upload again", CEditHandler::remote, {upload_unedit, finish_failed, upload_unedit, finish_ok},
         CEditHandler::unknown, false},
        {"local upload succeeded", CEditHandler::local, {upload, finish_ok}, CEditHandler::edit, true},
        {"local upload failed", CEditHandler::local, {upload, finish_failed}, CEditHandler::edit, true},
        {"local upload, file gone", CEditHandler::local, {upload, delete_file, finish_ok}, CEditHandler::unknown,
         false},
        {"local upload and unedit succeeded", CEditHandler::local, {upload_unedit, finish_ok}, CEditHandler::unknown,
         true},
        {"local upload and unedit failed", CEditHandler::local, {upload_unedit, finish_failed},
         CEditHandler::upload_and_remove_failed, true},
    };
    // `n` numbers the files file1 to file11, so every case works on an entry of its own.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        const bool isRemote = c.type == CEditHandler::remote;
        const wxString name = wxString::Format(wxS("file%d.txt"), ++n);
        const CServer server = Server(wxS("host"));
        const wxString path = isRemote ? OpenRemote(name, server) : OpenLocal(name.utf8_string());
        // A remote entry is found by its name, remote path and server, while a local one is found
        // only by its path.
        const auto state = [&] {
            return isRemote ? handler_->GetFileState(name, remotePath_, server) : handler_->GetFileState(path);
        };
        ASSERT_EQ(state(), CEditHandler::edit);
        bool unedit = false;
        for (const Step step : c.steps) {
            switch (step) {
            case upload:
            case upload_unedit:
                // Each upload step sets `unedit` on its own, so the failed-then-retried case can
                // send two uploads with remove.
                unedit = step == upload_unedit;
                ASSERT_TRUE(isRemote ? handler_->UploadFile(name, remotePath_, server, unedit)
                                     : handler_->UploadFile(path, unedit));
                break;
            case finish_ok:
            case finish_failed:
                if (isRemote) {
                    handler_->FinishTransfer(step == finish_ok, name, remotePath_, server);
                }
                else {
                    handler_->FinishTransfer(step == finish_ok, path);
                }
                break;
            case delete_file:
                // The copy is deleted between the upload and its finish. The "gone" cases show
                // that a finish then drops the entry, even a successful one.
                wxRemoveFile(path);
                break;
            }
        }
        EXPECT_EQ(state(), c.state);
        EXPECT_EQ(wxFileExists(path), c.copyKept);
    }
    // Files in edit are watched; with none left the watch stops.
    EXPECT_TRUE(handler_->IsCheckTimerRunning());
    // Emptying the handler in this way ends every entry left in edit, after which the timer has
    // nothing to watch.
    handler_->RemoveAll(true);
    EXPECT_FALSE(handler_->IsCheckTimerRunning());

    // Every upload went to the queue at priority 3 as an edit transfer, to
    // the recorded path under the entry's name.
    const std::vector<std::string> queued = Queued();
    // The handler's FinishTransfer was called directly, so the queue still holds the loop's
    // uploads: the first is file1, a remote entry (kind 1), and the last is file11, a local one
    // (kind 0).
    ASSERT_FALSE(queued.empty());
    EXPECT_EQ(queued.front(), "up file1.txt as file1.txt prio 3 kind 1");
    EXPECT_EQ(queued.back(), "up file11.txt as file11.txt prio 3 kind 0");
}

// The mended fault: a failed upload keeps the change, and a save during the
// upload is offered after it.
TEST_F(EditGui, AFailedUploadIsOfferedAgain)
{
    const wxString file = OpenLocal("notes.txt");
    const std::string path = file.utf8_string();
    // The save moves the mtime, so the next check sees a change.
    Touch(path, 10);
    EXPECT_EQ(AnswerChange("wxID_YES", false, "changed-local-file"), "notes.txt");
    // Yes without remove ticked puts the entry into the upload state until the transfer ends.
    EXPECT_EQ(handler_->GetFileState(file), CEditHandler::upload);

    handler_->FinishTransfer(false, file);
    ASSERT_EQ(handler_->GetFileState(file), CEditHandler::edit);
    // The file was not touched again, yet the check asks once more, because the failed upload did
    // not send the change.
    EXPECT_EQ(AnswerChange("wxID_YES", false), "notes.txt") << "asked again after the failure";

    Touch(path, 10);  // saved while the upload runs
    // The upload succeeds, but the save made during it is newer than what was sent.
    handler_->FinishTransfer(true, file);
    EXPECT_EQ(AnswerChange("wxID_NO", false), "notes.txt") << "the later save is offered";

    // Declined: not asked again until the next save.
    ks::test::MessageBoxRecorder boxes;
    // Right after a No, a check neither asks nor shows any box while the file is unchanged.
    EXPECT_EQ(ks::test::WithoutDialog([&] { handler_->CheckForModifications(); }), "");
    Touch(path, 10);
    EXPECT_EQ(AnswerChange("wxID_NO", true), "notes.txt");
    // For a local entry, No with remove ticked ends the editing and leaves the file itself on
    // disk.
    EXPECT_EQ(handler_->GetFileState(file), CEditHandler::unknown) << "No with finish drops a local entry";
    EXPECT_TRUE(wxFileExists(file));
}

TEST_F(EditGui, ChangedRemoteFileNamesItsCopyAndServer)
{
    OpenRemote(wxS("report.txt"), Server(wxS("first")));
    // The same remote name on a second server gets a copy with a numbered name, so the two copies
    // do not collide.
    const wxString copy = OpenRemote(wxS("report.txt"), Server(wxS("second")));
    ASSERT_TRUE(copy.EndsWith(wxS("/report 2.txt")));
    Touch(copy.utf8_string(), 10);

    std::string openedAs;
    std::string server;
    bool localDescription = true;
    const std::string failure = WhileShown([&] { handler_->CheckForModifications(); }, [&] {
        const std::string window = Display().FindWindow("^File has changed$");
        // ID_OPENEDAS names the local copy, while ID_SERVER names the server that entry belongs
        // to.
        openedAs = ControlLabel("ID_OPENEDAS");
        server = ControlLabel("ID_SERVER");
        localDescription = ControlShown("ID_DESC_UPLOAD_LOCAL");
        EXPECT_TRUE(ControlShown("ID_DESC_UPLOAD_REMOTE"));
        EXPECT_EQ(ControlLabel("ID_REMOTEPATH"), "/pub/docs");
        Display().Screenshot(window, "changed-remote-file");
        ClickControl(window, "ID_DELETE");
        ks::test::WaitChecked("ID_DELETE", true);
        ClickControl(window, "wxID_YES");
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(openedAs, "report 2.txt");
    EXPECT_EQ(server, "user@second");
    EXPECT_FALSE(localDescription);
    // Yes with remove ticked moves the second server's entry to upload_and_remove; the first
    // server's entry is separate.
    EXPECT_EQ(handler_->GetFileState(wxS("report.txt"), remotePath_, Server(wxS("second"))),
              CEditHandler::upload_and_remove);
    // The upload goes to the remote name but reads the numbered local copy.
    EXPECT_EQ(Queued().back(), "up report.txt as report 2.txt prio 3 kind 1");

    // A successful finish of an upload-and-remove deletes the local copy along with the entry.
    handler_->FinishTransfer(true, wxS("report.txt"), remotePath_, Server(wxS("second")));
    EXPECT_FALSE(wxFileExists(copy)) << "the copy goes after its upload";
}

TEST_F(EditGui, NoQuestionWhileAMenuOrDialogIsOpen)
{
    const wxString file = OpenLocal("busy.txt");
    Touch(file.utf8_string(), 10);
    // A modal dialog of the client is open: the check waits and retries.
    std::string failure = WhileShown(
        [&] {
            // A modal dialog of the client that stays up while the check runs.
            wxDialog other(frame_, wxID_ANY, wxS("Other dialog"));
            // The count is raised for as long as this object lives. It is deleted only after
            // ShowModal returns, so the count covers the whole time the other dialog is up.
            auto* counted = new wxDialogEx::ShownDialogCount;
            // The check runs while the count says a dialog is shown, so it must not put its
            // question on top.
            OnGuiThread([&] { handler_->CheckForModifications(); });
            other.ShowModal();
            delete counted;
        },
        [&] {
            const std::string window = Display().FindWindow("^Other dialog$");
            // The top modal dialog is still the other one and not the changed-file question.
            EXPECT_FALSE(AskGui<bool>([] { return ks::test::TopModalDialog() &&
                                                  ks::test::TopModalDialog()->GetTitle() == wxS("File has changed"); }));
            OnGuiThread([] { ks::test::TopModalDialog()->EndModal(wxID_CANCEL); });
        });
    EXPECT_EQ(failure, "");
    // The retry asks once the dialog has gone.
    failure = ks::test::AsUser([&] {
        const std::string window = Display().FindWindow("^File has changed$");
        ClickControl(window, "wxID_NO");
    });
    EXPECT_EQ(failure, "");
}

TEST_F(EditGui, OpeningQuestions)
{
    // The recorder captures message boxes instead of showing them. Its `answer` field sets the
    // reply; it is set to wxNO below.
    ks::test::MessageBoxRecorder boxes;
    const CServer server = Server(wxS("host"));

    // A file still downloading cannot be opened again.
    const std::vector<CEditHandler::FileData> one{{wxS("data.txt"), 4}};
    // The first Edit of a remote file that is not held yet queues its download at priority 3 as
    // kind 1.
    ASSERT_TRUE(handler_->Edit(CEditHandler::remote, one, remotePath_, server, frame_));
    EXPECT_EQ(Queued().back(), "down data.txt as data.txt prio 3 kind 1");
    // A second Edit while that download is still queued is refused with one message box.
    EXPECT_FALSE(handler_->Edit(CEditHandler::remote, one, remotePath_, server, frame_));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "A file with that name is already being transferred.");
    EXPECT_EQ(boxes.boxes[0].caption, "Cannot view/edit selected file");

    // Downloaded: the editor gets the copy's path as one argument.
    const wxString copy = handler_->GetLocalDirectory() + wxS("data.txt");
    WriteTextFile(copy.utf8_string(), "data");
    // Reporting the download done starts the editor through the association set up in SetUp, hence
    // the leading "--edit" argument.
    handler_->FinishTransfer(true, wxS("data.txt"), remotePath_, server);
    const auto records = desktop_->WaitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], (std::vector<std::string>{"--edit", copy.utf8_string()}));

    // Open again: the already-open question; download again.
    COptions::Get()->SetIntOption(OPTION_PERSISTENT_CHOICES, 0);
    bool retransferChecked = true;
    std::string failure = WhileShown(
        [&] { EXPECT_TRUE(handler_->Edit(CEditHandler::remote, one, remotePath_, server, frame_)); }, [&] {
            const std::string window = Display().FindWindow("^File already being edited$");
            EXPECT_EQ(ControlLabel("ID_FILENAME"), "data.txt");
            EXPECT_FALSE(ControlShown("ID_ALWAYS")) << "one file";
            retransferChecked = AskGui<bool>([] {
                return static_cast<wxRadioButton*>(ks::test::TopControl("ID_RETRANSFER"))->GetValue();
            });
            Display().Screenshot(window, "edit-existing-remote");
            ClickControl(window, "ID_RETRANSFER");
            ClickControl(window, "wxID_OK");
        });
    EXPECT_EQ(failure, "");
    // The retransfer choice is not preselected; the test picks it before OK.
    EXPECT_FALSE(retransferChecked);
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_PERSISTENT_CHOICES), 1) << "download again remembered";
    // Choosing to download again puts the entry back into the download state.
    EXPECT_EQ(handler_->GetFileState(wxS("data.txt"), remotePath_, server), CEditHandler::download);

    // A dangerous local file: an executable.
    const std::string tool = files_ + "/tool.txt";
    WriteTextFile(tool, "#!/bin/sh\n");
    // The mode bits make the file executable, which the handler treats as dangerous. Because the
    // recorder answers No, Edit fails and no entry is added.
    chmod(tool.c_str(), 0755);
    boxes.answer = wxNO;
    boxes.boxes.clear();
    EXPECT_FALSE(handler_->Edit(CEditHandler::local, {{wxString::FromUTF8(tool), 10}}, CServerPath(), server, frame_));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Dangerous filetype");
    EXPECT_EQ(handler_->GetFileState(wxString::FromUTF8(tool)), CEditHandler::unknown);

    // A program that is missing is named.
    boxes.boxes.clear();
    // The association points at a program path that does not exist. The error text names both the
    // file and that program.
    COptions::Get()->SetStringOption(OPTION_EDIT_CUSTOMASSOCIATIONS, wxS("txt /nonexistent/editor"));
    EXPECT_FALSE(handler_->Edit(CEditHandler::local, {{wxString::FromUTF8(files_ + "/x.txt"), 1}}, CServerPath(),
                                server, frame_));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "The file '" + files_ + "/x.txt' cannot be opened:\nThe associated program "
                                   "(/nonexistent/editor) could not be found.\nPlease check your filetype "
                                   "associations.");
}

TEST_F(EditGui, AlreadyOpenAnswerForTheWholeBatch)
{
    const CServer server = Server(wxS("host"));
    std::vector<CEditHandler::FileData> batch;
    for (const wxString name : {wxS("a.txt"), wxS("b.txt"), wxS("c.txt")}) {
        // Each OpenRemote finishes a download, so each file is opened once in the editor.
        OpenRemote(name, server);
        batch.push_back({name, 6});
    }
    // The wait for the three first openings gives the later count of six a known base.
    desktop_->WaitForRecords(3);
    COptions::Get()->SetIntOption(OPTION_PERSISTENT_CHOICES, 0);
    int asked = 0;
    const std::string failure = WhileShown(
        [&] { EXPECT_TRUE(handler_->Edit(CEditHandler::remote, batch, remotePath_, server, frame_)); }, [&] {
            const std::string window = Display().FindWindow("^File already being edited$");
            ++asked;
            // The "always" box is shown here because the batch holds more than one file.
            EXPECT_TRUE(ControlShown("ID_ALWAYS"));
            ClickControl(window, "ID_ALWAYS");
            ks::test::WaitChecked("ID_ALWAYS", true);
            ClickControl(window, "wxID_OK");
        });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(asked, 1);
    // With "always" ticked, the answer is stored as 2, and the other two files of the batch are
    // not asked about.
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_PERSISTENT_CHOICES), 2);
    EXPECT_EQ(desktop_->WaitForRecords(6).size(), 6u) << "each file opened again, no download";
    EXPECT_TRUE(Queued().empty());
}

TEST_F(EditGui, ElevenFilesAskFirst)
{
    std::vector<CEditHandler::FileData> files;
    // The loop makes eleven files, one more than the ten that the second call below opens without
    // asking.
    for (int i = 0; i < 11; ++i) {
        files.push_back({wxString::Format(wxS("f%d.txt"), i), 1});
    }
    std::string title;
    const std::string failure = WhileShown(
        [&] { EXPECT_FALSE(handler_->Edit(CEditHandler::remote, files, remotePath_, Server(wxS("h")), frame_)); },
        [&] {
            const std::string window = Display().FindWindow("^Confirmation needed$");
            title = "Confirmation needed";
            Display().Screenshot(window, "edit-eleven-files");
            ClickControl(window, "wxID_NO");
        });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(title, "Confirmation needed");
    // When the confirmation is answered No, Edit returns false and adds no entries.
    EXPECT_EQ(handler_->GetFileCount(CEditHandler::none, CEditHandler::unknown), 0);

    files.pop_back();
    // With ten files there is no confirmation, and each file gets its own queued download.
    const std::string none = ks::test::WithoutDialog(
        [&] { EXPECT_TRUE(handler_->Edit(CEditHandler::remote, files, remotePath_, Server(wxS("h")), frame_)); });
    EXPECT_EQ(none, "");
    EXPECT_EQ(Queued().size(), 10u);
}

TEST_F(EditGui, NewAssociationStoresTheUsersChoice)
{
    const wxString recorder = wxString::FromUTF8(ks::test::RecordingEditor());
    const struct
    {
        const char* description;
        bool always;
        wxString option84;
        wxString option87;
    } cases[] = {
        {"for this type", false, wxS("0"), wxS("zzz ") + recorder + wxS(" -x")},
        {"always", true, wxS("2") + recorder + wxS(" -x"), wxString()},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // Each case starts with no associations, so the .zzz file always brings up the question.
        ks::test::SetEditOptions(wxS("0"), 0, 0, wxString());
        const std::string path = files_ + "/file" + std::to_string(++n) + ".zzz";
        WriteTextFile(path, "z");
        const std::string failure = WhileShown(
            [&] {
                EXPECT_TRUE(handler_->Edit(CEditHandler::local, {{wxString::FromUTF8(path), 1}}, CServerPath(),
                                           CServer(), frame_));
            },
            [&] {
                const std::string window = Display().FindWindow("^No program associated with filetype$");
                EXPECT_EQ(ControlLabel("ID_DESC"),
                          "No program has been associated to edit files with the extension \"zzz\".");
                // The desktop's editor for text files is the recording one.
                EXPECT_EQ(ControlLabel("ID_EDITOR_DESC"), "Default editor: " + recorder.utf8_string());
                EXPECT_FALSE(ControlShown("ID_EDITOR_DESC_NONE"));
                // The custom command field and its browse button stay disabled until "use custom"
                // is picked.
                EXPECT_FALSE(ControlEnabled("ID_CUSTOM"));
                EXPECT_FALSE(ControlEnabled("ID_BROWSE"));
                ClickControl(window, "ID_USE_CUSTOM");
                ks::test::PollUntil([] { return ControlEnabled("ID_CUSTOM"); }, std::chrono::seconds(10));
                EXPECT_TRUE(ControlEnabled("ID_BROWSE"));
                ks::test::TypeInto("ID_CUSTOM", (recorder + wxS(" -x")).utf8_string());
                if (c.always) {
                    ClickControl(window, "ID_ALWAYS");
                    ks::test::WaitChecked("ID_ALWAYS", true);
                }
                Display().Screenshot(window, std::string("new-association-") + (c.always ? "always" : "type"));
                ClickControl(window, "wxID_OK");
            });
        EXPECT_EQ(failure, "");
        // "For this type" keeps the default editor at "0" and adds a "zzz" association, while
        // "always" stores "2" followed by the command as the default editor and adds no
        // association.
        EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_EDIT_DEFAULTEDITOR), c.option84);
        EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_EDIT_CUSTOMASSOCIATIONS), c.option87);
        // The records add up across cases, so case n expects n editor starts in total.
        const auto records = desktop_->WaitForRecords(static_cast<size_t>(n));
        EXPECT_EQ(records.size(), static_cast<size_t>(n)) << "opened with the new choice";
    }
}

TEST_F(EditGui, StatusDialogRowsAndButtons)
{
    const CServer server = Server(wxS("host"));
    {
        ks::test::MessageBoxRecorder boxes;
        // An empty handler shows a message box instead of the list and ends the dialog with
        // wxID_CANCEL.
        CEditHandlerStatusDialog empty(frame_);
        EXPECT_EQ(empty.ShowModal(), wxID_CANCEL);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "No files are currently being edited.");
    }
    OpenRemote(wxS("edited.txt"), server);
    OpenRemote(wxS("failed.txt"), server);
    // Upload with remove that fails: the entry becomes upload_and_remove_failed and shows "Upload
    // failed".
    handler_->UploadFile(wxS("failed.txt"), remotePath_, server, true);
    handler_->FinishTransfer(false, wxS("failed.txt"), remotePath_, server);
    wxString downloading = wxString::FromUTF8("下载中.txt");
    // This entry is only added and never finished, so it stays in the Downloading state. Its name
    // also checks that non-ASCII text reaches the list.
    handler_->AddFile(CEditHandler::remote, downloading, remotePath_, server);
    const wxString local = OpenLocal("local.txt");

    // The listed rows become selected and every other row is deselected, so each selection case
    // starts clean.
    const auto select = [](std::vector<long> rows) {
        return AskGui<bool>([rows] {
            auto* list = static_cast<wxListCtrl*>(ks::test::TopControl("ID_FILES"));
            for (long row = 0; row < list->GetItemCount(); ++row) {
                const bool on = std::find(rows.begin(), rows.end(), row) != rows.end();
                list->SetItemState(row, on ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
            }
            return true;
        });
    };
    // The result is four digits, in the order edit, unedit, upload, upload and unedit; 1 means
    // enabled.
    const auto buttons = [] {
        std::string text;
        for (const char* name : {"ID_EDIT", "ID_UNEDIT", "ID_UPLOAD", "ID_UPLOADANDUNEDIT"}) {
            text += ControlEnabled(name) ? "1" : "0";
        }
        return text;
    };
    // Unlike the fixture's Cell, this does no bounds check, so it is only called on rows that
    // exist.
    const auto cell = [](long row, int column) {
        return AskGui<std::string>([row, column] {
            auto* list = static_cast<wxListCtrl*>(ks::test::TopControl("ID_FILES"));
            return list->GetItemText(row, column).utf8_string();
        });
    };

    std::string failure;
    {
    // The dialog lives in its own block, so it is destroyed before the size option is read below.
    CEditHandlerStatusDialog dialog(frame_);
    failure = WhileShown([&] { dialog.ShowModal(); }, [&] {
        const std::string window = Display().FindWindow("^Files currently being edited$");
        Display().Screenshot(window, "edit-status");
        // Remote rows first, then local ones.
        EXPECT_EQ(cell(0, 0), "edited.txt");
        EXPECT_EQ(cell(0, 1), "Remote");
        EXPECT_EQ(cell(0, 2), "user@host/pub/docs");
        EXPECT_EQ(cell(0, 3), "Being edited");
        EXPECT_EQ(cell(1, 3), "Upload failed");
        EXPECT_EQ(cell(2, 0), "下载中.txt");
        EXPECT_EQ(cell(2, 3), "Downloading");
        EXPECT_EQ(cell(3, 0), local.utf8_string());
        EXPECT_EQ(cell(3, 1), "Local");

        // Examples: row 0 alone (being edited) enables all four buttons; row 1 (failed) enables
        // all but edit; row 2 (downloading) enables none; and rows 0 and 1 together leave only
        // unedit.
        const struct
        {
            std::vector<long> rows;
            const char* enabled;  // edit, unedit, upload, upload and unedit
        } selections[] = {
            {{}, "0000"},  {{0}, "1111"},    {{1}, "0111"},       {{2}, "0000"},
            {{0, 1}, "0100"}, {{0, 3}, "1111"}, {{1, 2}, "0000"},
        };
        for (const auto& s : selections) {
            select(s.rows);
            EXPECT_EQ(buttons(), s.enabled) << "selection of " << s.rows.size();
        }

        // Upload the failed one again: it is uploaded to be removed.
        select({1});
        // For an entry whose upload and remove failed, a plain upload is sent as an upload with
        // removal.
        ClickControl(window, "ID_UPLOAD");
        ks::test::PollUntil([&] { return cell(1, 3) == "Uploading and pending removal"; }, std::chrono::seconds(10));
        EXPECT_EQ(cell(1, 3), "Uploading and pending removal");
        // Stop editing the local file: its row goes.
        select({3});
        ClickControl(window, "ID_UNEDIT");
        // The local row leaves at once, and the list shrinks from four rows to three.
        ks::test::PollUntil([&] { return AskGui<int>([] {
                                             return static_cast<wxListCtrl*>(ks::test::TopControl("ID_FILES"))
                                                 ->GetItemCount();
                                         }) == 3; },
                            std::chrono::seconds(10));
        Display().Screenshot(window, "edit-status-after");
        ClickControl(window, "wxID_CANCEL");
    });
    }
    EXPECT_EQ(failure, "");
    // Closing the dialog leaves the resent upload's state in place.
    EXPECT_EQ(handler_->GetFileState(wxS("failed.txt"), remotePath_, server), CEditHandler::upload_and_remove);
    EXPECT_EQ(handler_->GetFileState(local), CEditHandler::unknown);
    EXPECT_FALSE(COptions::Get()->GetStringOption(OPTION_EDITSTATUSDIALOG_SIZE).empty()) << "its size is kept";
}

// A transfer of an edited file that the user takes out of the queue before
// it started sent nothing: an upload, also one to unedit, leaves the file
// edited as before, its change offered again; a download to open the file
// ends as a failed one. Whether its row, its server row or everything goes.
TEST_F(EditGui, AWaitingTransferRemovedFromTheQueueEndsForTheHandler)
{
    // Each case queues one transfer that nothing runs. It then removes that transfer through a
    // queue command and checks where the entry ends up.
    enum Transfer
    {
        upload,
        upload_unedit,
        download
    };
    const struct
    {
        const char* description;
        CEditHandler::fileType type;
        Transfer transfer;
        const char* command;  // on the queue
        // Row 0 is the server row and row 1 its only file row, so removing row 0 takes the file
        // with it.
        long row;             // selected first, -1 none
        CEditHandler::fileState state;
    } cases[] = {
        {"local upload and unedit, its row", CEditHandler::local, upload_unedit, "ID_REMOVE", 1, CEditHandler::edit},
        {"remote upload and unedit, its row", CEditHandler::remote, upload_unedit, "ID_REMOVE", 1,
         CEditHandler::edit},
        {"remote upload and unedit, its server row", CEditHandler::remote, upload_unedit, "ID_REMOVE", 0,
         CEditHandler::edit},
        {"local upload and unedit, everything", CEditHandler::local, upload_unedit, "ID_REMOVEALL", -1,
         CEditHandler::edit},
        {"remote upload and unedit, everything", CEditHandler::remote, upload_unedit, "ID_REMOVEALL", -1,
         CEditHandler::edit},
        {"remote upload, its row", CEditHandler::remote, upload, "ID_REMOVE", 1, CEditHandler::edit},
        {"local upload, everything", CEditHandler::local, upload, "ID_REMOVEALL", -1, CEditHandler::edit},
        {"remote download, its row", CEditHandler::remote, download, "ID_REMOVE", 1, CEditHandler::unknown},
    };
    CQueueView* queue = frame_->queue->GetQueueView();
    const CServer server = Server(wxS("host"));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        const bool isRemote = c.type == CEditHandler::remote;
        const wxString name = wxString::Format(wxS("waiting%d.txt"), ++n);
        const wxString localFile = wxString::FromUTF8(files_ + "/") + name;
        const auto state = [&] {
            return isRemote ? handler_->GetFileState(name, remotePath_, server) : handler_->GetFileState(localFile);
        };
        if (c.transfer == download) {
            const std::vector<CEditHandler::FileData> files{{name, 4}};
            ASSERT_TRUE(handler_->Edit(CEditHandler::remote, files, remotePath_, server, frame_));
            ASSERT_EQ(state(), CEditHandler::download);
        }
        else {
            const wxString path = isRemote ? OpenRemote(name, server) : OpenLocal(name.utf8_string());
            // The save gives the upload a change to send, and lets the test check later that the
            // change is still offered.
            Touch(path.utf8_string(), 10);  // saved
            const bool unedit = c.transfer == upload_unedit;
            ASSERT_TRUE(isRemote ? handler_->UploadFile(name, remotePath_, server, unedit)
                                 : handler_->UploadFile(path, unedit));
        }
        // Nothing runs it here: it waits.
        ASSERT_EQ(Queued().size(), 1u);

        if (c.row != -1) {
            queue->SetItemState(c.row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        }
        // The command is sent as the queue's menu would send it, with the queue as the event's
        // source.
        wxCommandEvent event(wxEVT_MENU, XRCID(c.command));
        event.SetEventObject(queue);
        queue->GetEventHandler()->ProcessEvent(event);
        EXPECT_TRUE(Queued().empty());
        EXPECT_EQ(state(), c.state);
        if (c.state == CEditHandler::edit) {
            // The check asks again because nothing was sent. After No, Remove must still succeed
            // for the entry.
            EXPECT_EQ(AnswerChange("wxID_NO", false), name.utf8_string()) << "the unsent change is offered";
            EXPECT_TRUE(isRemote ? handler_->Remove(name, remotePath_, server) : handler_->Remove(localFile))
                << "the file can be given up";
        }
        // No entry is left, so the next case starts from an empty handler.
        EXPECT_EQ(handler_->GetFileCount(CEditHandler::none, CEditHandler::unknown), 0);
    }
}

// A failed upload whose file is gone cannot go up again: requeueing its row
// says so, and its entry goes too, having nothing left to edit or send.
TEST_F(EditGui, RequeueingAFailedUploadWhoseFileIsGoneEndsItsEditing)
{
    const CServer server = Server(wxS("host"));
    CQueueViewFailed* failed = frame_->queue->GetQueueView_Failed();
    for (const CEditHandler::fileType type : {CEditHandler::local, CEditHandler::remote}) {
        const bool isRemote = type == CEditHandler::remote;
        SCOPED_TRACE(isRemote ? "remote" : "local");
        const wxString name = isRemote ? wxS("gone-remote.txt") : wxS("gone-local.txt");
        const wxString path = isRemote ? OpenRemote(name, server) : OpenLocal(name.utf8_string());
        const auto state = [&] {
            return isRemote ? handler_->GetFileState(name, remotePath_, server) : handler_->GetFileState(path);
        };
        // The upload and unedit fails for good: its row waits in the list.
        if (isRemote) {
            handler_->UploadFile(name, remotePath_, server, true);
            handler_->FinishTransfer(false, name, remotePath_, server);
        }
        else {
            handler_->UploadFile(path, true);
            handler_->FinishTransfer(false, path);
        }
        ASSERT_EQ(state(), CEditHandler::upload_and_remove_failed);
        // The failed row is built by hand in the shape the queue gives a failed edit upload: a
        // server row, then a file row carrying the entry's edit kind.
        CServerItem* serverItem = failed->CreateServerItem(server);
        auto* item = new CFileItem(serverItem, true, false, path.AfterLast('/'), name,
                                   CLocalPath(path.BeforeLast('/') + wxS("/")), remotePath_, 4);
        item->m_editKind = type;
        failed->InsertItem(serverItem, item);
        // Committing makes the rows visible in the list, so row 1 below is the file row.
        failed->CommitChanges();

        // The file is removed before the requeue, so the upload has nothing to send.
        ASSERT_TRUE(wxRemoveFile(path));
        ks::test::MessageBoxRecorder boxes;
        failed->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        wxCommandEvent event(wxEVT_MENU, XRCID("ID_REQUEUE"));
        event.SetEventObject(failed);
        failed->GetEventHandler()->ProcessEvent(event);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, "Not all items could be requeued for transfer.");
        EXPECT_EQ(failed->GetFileCount(), 0);
        // The requeue gives up on the row and also drops the entry, since there is nothing left to
        // edit or send.
        EXPECT_EQ(state(), CEditHandler::unknown);
    }
}

// The list of failed transfers sends edited files back only through the
// handler, and its removals drop the files whose upload failed for good.
TEST_F(EditGui, FailedListGoesThroughTheHandler)
{
    const CServer server = Server(wxS("host"));
    CQueueViewFailed* failed = frame_->queue->GetQueueView_Failed();
    // Each call adds a server row and one remote-edit file row whose status says it could not
    // start. The second argument chooses a download or an upload.
    const auto addFailed = [&](bool download, const wxString& source, const wxString& target,
                               const wxString& localDir) {
        CServerItem* serverItem = failed->CreateServerItem(server);
        auto* item = new CFileItem(serverItem, true, download, source, target, CLocalPath(localDir), remotePath_, 6);
        item->m_editKind = CEditHandler::remote;
        item->SetStatusMessage(QueueStatus_could_not_start);
        failed->InsertItem(serverItem, item);
        failed->CommitChanges();
    };
    const auto send = [&](const char* name) {
        wxCommandEvent event(wxEVT_MENU, XRCID(name));
        event.SetEventObject(failed);
        failed->GetEventHandler()->ProcessEvent(event);
    };
    // This leaves a remote entry in upload_and_remove_failed, and leaves its upload in the queue.
    const auto failUpload = [&](const wxString& name) {
        const wxString copy = OpenRemote(name, server);
        handler_->UploadFile(name, remotePath_, server, true);
        handler_->FinishTransfer(false, name, remotePath_, server);
        return copy;
    };

    // An upload that failed for good goes up again through the handler; a
    // download is registered again under the copy's name.
    const wxString copy = failUpload(wxS("up.txt"));
    const wxString dir = copy.BeforeLast('/') + wxS("/");
    // This entry takes the copy name "down.txt" in the shared folder, so the requeued download of
    // another server's file must use "down 2.txt".
    OpenRemote(wxS("down.txt"), Server(wxS("elsewhere")));  // takes the name "down.txt"
    addFailed(false, wxS("up.txt"), wxString(), dir);
    addFailed(true, wxS("down.txt"), wxString(), dir);
    ks::test::MessageBoxRecorder boxes;
    send("ID_REQUEUEALL");
    EXPECT_EQ(handler_->GetFileState(wxS("up.txt"), remotePath_, server), CEditHandler::upload_and_remove);
    EXPECT_EQ(handler_->GetFileState(wxS("down.txt"), remotePath_, server), CEditHandler::download);
    const std::vector<std::string> queued = Queued();
    // The first of the three is failUpload's own upload, which FinishTransfer alone does not take
    // out of the queue.
    ASSERT_EQ(queued.size(), 3u);
    // The failed upload row is not requeued as itself. The handler queues its own upload at its
    // usual priority.
    EXPECT_EQ(queued[1], "up up.txt as up.txt prio 3 kind 1") << "queued by the handler";
    EXPECT_EQ(queued[2], "down down.txt as down 2.txt prio 2 kind 1") << "requeued as it was, to the new copy";

    // Removing the row of a failed upload drops its file; others stay.
    failUpload(wxS("gone.txt"));
    addFailed(false, wxS("gone.txt"), wxString(), dir);
    // The list was emptied by the requeue, so row 1 is the new "gone.txt" file row under its
    // server row.
    failed->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    send("ID_REMOVE");
    EXPECT_EQ(handler_->GetFileState(wxS("gone.txt"), remotePath_, server), CEditHandler::unknown);
    // An entry whose row was not selected keeps its state.
    EXPECT_EQ(handler_->GetFileState(wxS("up.txt"), remotePath_, server), CEditHandler::upload_and_remove);

    // Remove all drops every failed upload.
    failUpload(wxS("last.txt"));
    send("ID_REMOVEALL");
    EXPECT_EQ(handler_->GetFileState(wxS("last.txt"), remotePath_, server), CEditHandler::unknown);
    EXPECT_EQ(handler_->GetFileCount(CEditHandler::remote, CEditHandler::upload_and_remove_failed), 0);
}

}  // namespace
