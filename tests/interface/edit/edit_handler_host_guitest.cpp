// A remote file opened for editing with real transfers in the test host: the
// queue downloads it from proftpd into the private folder, the editor gets
// the copy, a save is noticed and the queue uploads the changed file; a
// refused upload and a save during a slow upload are offered again.

#include "host_session.h"

#include "edit_test_support.h"
#include "interface_test_support.h"
#include "transfer_tree.h"

#include "engine/option_index.h"
#include "engine/server.h"
#include "engine/server_path.h"
#include "interface/app/options.h"
#include "interface/edit/edit_handler.h"
#include "interface/queue/queue.h"
#include "interface/queue/queue_view.h"
#include "interface/queue/queue_view_failed.h"
#include "support/proftpd_peer.h"
#include "support/server_account.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using ks::test::ClickControl;
using ks::test::WhileShown;

class EditHandlerHost : public ::testing::Test
{
protected:
    EditHandlerHost()
    {
        records = ks::test::MakeTempDir("edit-records");
        ks::test::StartHostGui([&](ks::test::PrivateEnvironment& env) { env.Set("KS_RECORDER_DIR", records); });
        host = std::make_unique<ks::test::TestHost>();
        // Text files open in the recording editor.
        ks::test::SetEditOptions(wxS("0"), 0, 1, wxS("txt ") + wxString::FromUTF8(ks::test::RecordingEditor()));
        handler = CEditHandler::Create();
        handler->SetQueue(&host->QueueView());
    }

    ~EditHandlerHost() override
    {
        if (CEditHandler::Get()) {
            CEditHandler::Get()->Release();
        }
    }

    // The arguments of every start of the editor so far.
    std::vector<std::vector<std::string>> Records() const
    {
        std::vector<std::vector<std::string>> all;
        for (const auto& entry : fs::directory_iterator(records)) {
            if (entry.path().extension() != ".args") {
                continue;
            }
            const std::string text = ks::test::ReadFile(entry.path().string());
            std::vector<std::string> args;
            for (size_t start = 0; start < text.size();) {
                const size_t end = text.find('\0', start);
                args.push_back(text.substr(start, end - start));
                start = end + 1;
            }
            all.push_back(args);
        }
        return all;
    }

    void StartServer(const std::string& extraConfig = "")
    {
        ks::test::ProftpdPeer::Options options;
        options.extra_config = extraConfig;
        ftp = std::make_unique<ks::test::ProftpdPeer>(options);
        remoteFile = fs::path(ftp->HomeDir()) / "pub" / "doc.txt";
        fs::create_directories(remoteFile.parent_path());
        ks::test::WriteFile(remoteFile.string(), "original text\n");
        ks::test::GiveToServers(remoteFile.parent_path().string());
        ftp->Start();

        server.SetProtocol(INSECURE_FTP);
        server.SetHost(wxS("127.0.0.1"), static_cast<unsigned int>(ftp->Port()));
        server.SetLogonType(NORMAL);
        server.SetUser(wxString::FromUTF8(ftp->User()), wxString::FromUTF8(ftp->Password()));
    }

    // "/pub/doc.txt" opened for editing: downloaded through the queue into
    // the private folder, the editor started with the copy, whose path is
    // returned.
    std::string OpenForEditing()
    {
        EXPECT_TRUE(handler->EditFile(CEditHandler::remote, wxS("doc.txt"), pub, server, 14, &host->Frame()));
        EXPECT_TRUE(host->RunUntil([&] { return !Records().empty() && QueueIdle(); }));
        const std::vector<std::vector<std::string>> started = Records();
        if (started.size() != 1 || started[0].size() != 1) {
            ADD_FAILURE() << "the editor was not started once with one argument";
            return std::string();
        }
        const std::string copy = started[0][0];
        EXPECT_EQ(fs::path(copy).parent_path().string() + "/", handler->GetLocalDirectory().utf8_string());
        EXPECT_EQ(ks::test::ReadFile(copy), "original text\n");
        EXPECT_EQ(handler->GetFileState(wxS("doc.txt"), pub, server), CEditHandler::edit);
        return copy;
    }

    // A save by the editor: new contents and a later time.
    static void SaveInEditor(const std::string& copy, const std::string& text)
    {
        ks::test::WriteFile(copy, text);
        struct stat st{};
        ASSERT_EQ(stat(copy.c_str(), &st), 0);
        const timeval later[2] = {{st.st_mtime + 10, 0}, {st.st_mtime + 10, 0}};
        ASSERT_EQ(utimes(copy.c_str(), later), 0);
    }

    // Runs a check, which must ask about the changed file, and answers it.
    std::string AnswerChange(const std::string& button)
    {
        return WhileShown([&] { handler->CheckForModifications(); }, [&] {
            const std::string window = ks::test::GuiSession::Get().Display().FindWindow("^File has changed$");
            ClickControl(window, button);
        });
    }

    bool QueueIdle()
    {
        return !host->QueueView().IsActive() && host->QueueView().GetActiveCount() == 0 &&
               host->QueueView().GetServers().empty();
    }

    std::string records;
    std::unique_ptr<ks::test::TestHost> host;
    CEditHandler* handler{};
    std::unique_ptr<ks::test::ProftpdPeer> ftp;
    fs::path remoteFile;
    CServer server;
    const CServerPath pub{wxS("/pub"), UNIX};
};

TEST_F(EditHandlerHost, RemoteFileDownloadedEditedAndUploaded)
{
    StartServer();
    const std::string copy = OpenForEditing();

    // The editor saves; the check asks, and Yes uploads through the queue.
    SaveInEditor(copy, "changed by the editor\n");
    ASSERT_EQ(AnswerChange("wxID_YES"), "");
    ASSERT_TRUE(host->RunUntil([&] {
        return ks::test::ReadFile(remoteFile.string()) == "changed by the editor\n" && QueueIdle() &&
               handler->GetFileState(wxS("doc.txt"), pub, server) == CEditHandler::edit;
    }));
    EXPECT_TRUE(host->Queue().GetQueueView_Failed()->GetServers().empty());
    // Nothing is offered again once the upload succeeded.
    EXPECT_EQ(ks::test::WithoutDialog([&] { handler->CheckForModifications(); }), "");
}

// The server refuses every upload: the edited file stays open for editing,
// and the next check offers the change again.
TEST_F(EditHandlerHost, RefusedUploadIsOfferedAgain)
{
    StartServer("<Limit STOR>\n  DenyAll\n</Limit>");
    const std::string copy = OpenForEditing();

    SaveInEditor(copy, "refused change\n");
    ASSERT_EQ(AnswerChange("wxID_YES"), "");
    ASSERT_TRUE(host->RunUntil([&] { return QueueIdle() && !host->Queue().GetQueueView_Failed()->GetServers().empty(); }));
    EXPECT_EQ(ks::test::ReadFile(remoteFile.string()), "original text\n");
    EXPECT_EQ(handler->GetFileState(wxS("doc.txt"), pub, server), CEditHandler::edit);
    EXPECT_EQ(AnswerChange("wxID_NO"), "");
}

// The editor saves again while the upload of its first save runs (slowly,
// through the speed limit). The upload sends what it started with; the
// later save is offered once the upload has ended, and then arrives.
TEST_F(EditHandlerHost, SaveDuringASlowUploadIsOfferedAfterIt)
{
    StartServer();
    const std::string copy = OpenForEditing();

    const std::string first = ks::test::Pattern(300 * 1024, 3);
    SaveInEditor(copy, first);
    COptions::Get()->SetIntOption(OPTION_SPEEDLIMIT_OUTBOUND, 100);
    COptions::Get()->SetIntOption(OPTION_SPEEDLIMIT_ENABLE, 1);
    ASSERT_EQ(AnswerChange("wxID_YES"), "");
    ASSERT_TRUE(host->RunUntil([&] {
        std::error_code error;
        const auto size = fs::file_size(remoteFile, error);
        return !error && size >= 16 * 1024 && size < first.size();
    }));
    EXPECT_EQ(handler->GetFileState(wxS("doc.txt"), pub, server), CEditHandler::upload);

    // Saved as editors do: a new file renamed over the copy, with a later time.
    const std::string second = "saved while uploading\n";
    SaveInEditor(copy + ".new", second);
    struct stat st{};
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    const timeval later[2] = {{st.st_mtime + 20, 0}, {st.st_mtime + 20, 0}};
    ASSERT_EQ(utimes((copy + ".new").c_str(), later), 0);
    ASSERT_EQ(rename((copy + ".new").c_str(), copy.c_str()), 0);

    // Once the upload has ended the later save is asked about (by the check,
    // or by the handler's own timer, should it come first).
    const std::string failure = WhileShown(
        [&] {
            ASSERT_TRUE(host->RunUntil([&] {
                return QueueIdle() && handler->GetFileState(wxS("doc.txt"), pub, server) != CEditHandler::upload;
            }));
            EXPECT_TRUE(ks::test::ReadFile(remoteFile.string()) == first) << "the first save arrived whole";
            COptions::Get()->SetIntOption(OPTION_SPEEDLIMIT_ENABLE, 0);
            handler->CheckForModifications();
        },
        [&] {
            const std::string window = ks::test::GuiSession::Get().Display().FindWindow("^File has changed$");
            ClickControl(window, "wxID_YES");
        });
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(host->RunUntil([&] {
        return ks::test::ReadFile(remoteFile.string()) == second && QueueIdle() &&
               handler->GetFileState(wxS("doc.txt"), pub, server) == CEditHandler::edit;
    }));
    EXPECT_TRUE(host->Queue().GetQueueView_Failed()->GetServers().empty());
    EXPECT_EQ(ks::test::WithoutDialog([&] { handler->CheckForModifications(); }), "");
}

}  // namespace
