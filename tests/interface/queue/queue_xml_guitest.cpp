// The queue's XML form through the reader the client imports with
// (CQueueView::LoadQueueFromXml, for the settings import and the older queue
// file): what is written is read back, older files' transfer modes, secrets
// that never leave, rejected elements skipped one by one, a server's files
// before its folders, and servers that bring no item leaving no row.

#include "host_session.h"

#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/app/xml_helpers.h"
#include "interface/queue/queue_view.h"
#include "queue_test_support.h"

#include <tinyxml.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ks::test::MakeServer;

// Fixture for the import done by the window itself: each test builds a fresh host, and what it
// checks are the queue view's server rows and their child items after CQueueView::LoadQueueFromXml
// has run, not a parsed list.
class QueueXml : public ::testing::Test
{
protected:
    // The host GUI is started before the TestHost is made, and Queue() is called on it once, so
    // that View() has a host to get its queue view from in every test.
    QueueXml()
    {
        ks::test::StartHostGui();
        host_ = std::make_unique<ks::test::TestHost>();
        host_->Queue();
    }

    // The reference belongs to host_ and is valid only while the fixture lives.
    CQueueView& View() { return host_->QueueView(); }

    // The queue written into a "Queue" element and imported into an empty
    // queue.
    const std::vector<CServerItem*>& RoundTrip(const std::vector<CServerItem*>& servers)
    {
        // Each call replaces queue_ and text_, so text_ always holds the XML of the latest round
        // trip; the secrets test searches it right after the call.
        queue_ = std::make_unique<TiXmlElement>("Queue");
        // Servers are appended to the one Queue element in the order given, which is the order
        // they come back in, so servers[0] is the first argument.
        for (CServerItem* server : servers) {
            server->SaveItem(queue_.get());
        }
        // The element is printed to text and parsed again, so the import reads serialised XML just
        // as it would from a file.
        TiXmlPrinter printer;
        queue_->Accept(&printer);
        text_ = printer.CStr();
        // A reference into the view's list: the next Read or RoundTrip clears the view, so its
        // contents change with that call.
        return Read(text_);
    }

    // The queue after importing `xml` into an empty one.
    const std::vector<CServerItem*>& Read(const std::string& xml, bool updateSelections = true)
    {
        // Clearing first makes each import start from an empty queue, so sizes and GetItemCount
        // count only what this XML brought.
        View().RemoveAllItems();
        TiXmlDocument doc;
        doc.Parse(xml.c_str());
        // EXPECT rather than ASSERT: a parse error is recorded with the input text, and the import
        // below still runs.
        EXPECT_FALSE(doc.Error()) << xml;
        // updateSelections chooses between the two ways in; the last test runs true as the
        // settings import and false as the older queue file.
        View().LoadQueueFromXml(doc.FirstChildElement("Queue"), updateSelections);
        return View().GetServers();
    }

    // Direct children of a server row, cast to CFileItem even when they are folders; callers tell
    // folders apart with GetType.
    static std::vector<CFileItem*> Items(const CServerItem* server)
    {
        std::vector<CFileItem*> items;
        for (int i = 0; i < server->ChildCount(false); ++i) {
            items.push_back(static_cast<CFileItem*>(server->ChildAt(i, false)));
        }
        return items;
    }

    std::unique_ptr<ks::test::TestHost> host_;
    // Holds the last written Queue element; replaced by each RoundTrip.
    std::unique_ptr<TiXmlElement> queue_;
    std::string text_;
};

// Two hand-built servers with five items go out and come back. The account server returns as ASK,
// the edit item is missing, and the view shows one row per server and per item.
TEST_F(QueueXml, AGeneratedQueueRoundTrips)
{
    CServer account = MakeServer("files.example.com", 2121, ACCOUNT, "alice", "pw");
    account.SetAccount("acct");
    CServerItem first(account);
    CServerItem second(MakeServer("other.example.com", 21, ANONYMOUS));

    // Ascii flag, error count 3 and size 10 are set here so that each can be checked for surviving
    // the round trip.
    auto* ascii = new CFileItem(nullptr, true, true, "notes.txt", "", CLocalPath("/home/u/"), CServerPath("/pub/", UNIX), 10);
    ascii->SetAscii(true);
    ascii->m_errorCount = 3;
    first.AddChild(ascii);
    // A size of -1 and a target name differing from the source are both expected to come back
    // unchanged.
    auto* renamed = new CFileItem(nullptr, true, true, "remote.bin", "local.bin", CLocalPath("/home/u/dl/"),
                                  CServerPath("/pub/sub/", UNIX), -1);
    renamed->SetPriority(QueuePriority_highest);
    renamed->m_defaultExistsAction = 5;
    first.AddChild(renamed);
    auto* upload = new CFileItem(nullptr, true, false, "we:ird?.txt", "weird.txt", CLocalPath("/home/u/"),
                                 CServerPath("/up/", UNIX), 7);
    upload->SetPriority(QueuePriority_lowest);
    first.AddChild(upload);
    // Marked as a remote edit, this item is expected not to be written, which is why four items
    // return instead of five.
    auto* edited = new CFileItem(nullptr, true, true, "edit.txt", "", CLocalPath("/tmp/"), CServerPath("/", UNIX), 1);
    edited->m_editKind = CEditHandler::remote;
    first.AddChild(edited);
    // A folder with only a local path comes back as a download; the second server's folder, with a
    // remote path and name, comes back as an upload.
    first.AddChild(new CFolderItem(nullptr, true, CLocalPath("/home/u/newdir/")));
    second.AddChild(new CFolderItem(nullptr, true, CServerPath("/up/", UNIX), "made"));

    const auto& servers = RoundTrip({&first, &second});
    ASSERT_EQ(servers.size(), 2u) << text_;
    EXPECT_EQ(servers[0]->GetServer().GetHost(), "files.example.com");
    EXPECT_EQ(servers[0]->GetServer().GetPort(), 2121u);
    EXPECT_EQ(servers[0]->GetServer().GetUser(), "alice");
    EXPECT_EQ(servers[0]->GetServer().GetLogonType(), ASK) << "written without its secrets";
    EXPECT_EQ(servers[1]->GetServer().GetLogonType(), ANONYMOUS);

    const std::vector<CFileItem*> items = Items(servers[0]);
    // With the edit item gone, index 3 is the local folder added after it.
    ASSERT_EQ(items.size(), 4u) << "the edit transfer is not written";
    EXPECT_EQ(items[0]->GetSourceFile(), "notes.txt");
    EXPECT_FALSE(items[0]->GetTargetFile());
    EXPECT_TRUE(items[0]->Ascii());
    EXPECT_EQ(items[0]->m_errorCount, 3);
    EXPECT_EQ(items[0]->GetSize(), 10);
    EXPECT_EQ(items[0]->GetLocalPath().GetPath(), "/home/u/");
    // Imported items come back as queued.
    EXPECT_TRUE(items[0]->queued());

    EXPECT_EQ(items[1]->GetSourceFile(), "remote.bin");
    EXPECT_EQ(*items[1]->GetTargetFile(), "local.bin");
    EXPECT_EQ(items[1]->GetRemotePath(), CServerPath("/pub/sub/", UNIX));
    EXPECT_EQ(items[1]->GetSize(), -1);
    EXPECT_EQ(items[1]->GetPriority(), QueuePriority_highest);
    EXPECT_EQ(items[1]->m_defaultExistsAction, 5);
    EXPECT_FALSE(items[1]->Ascii());

    EXPECT_FALSE(items[2]->Download());
    EXPECT_EQ(items[2]->GetSourceFile(), "we:ird?.txt");
    EXPECT_EQ(*items[2]->GetTargetFile(), "weird.txt");
    EXPECT_EQ(items[2]->GetPriority(), QueuePriority_lowest);

    EXPECT_EQ(items[3]->GetType(), QueueItemType_Folder);
    EXPECT_TRUE(items[3]->Download());
    EXPECT_EQ(items[3]->GetLocalPath().GetPath(), "/home/u/newdir/");

    const std::vector<CFileItem*> made = Items(servers[1]);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->GetType(), QueueItemType_Folder);
    EXPECT_FALSE(made[0]->Download());
    EXPECT_EQ(made[0]->GetRemoteFile(), "made");
    EXPECT_EQ(made[0]->GetRemotePath(), CServerPath("/up/", UNIX));

    // 2 server rows plus 4 items of the first server plus 1 of the second gives 7.
    EXPECT_EQ(View().GetItemCount(), 2 + 4 + 1) << "a row per server and per item";
}

// Run with kiosk mode off and on. In both cases the written text must hold no Pass or Account
// element, while the user and the logon type are still written. The text is searched directly, so
// a secret the reader would ignore is still caught.
TEST_F(QueueXml, NoPasswordOrAccountLeavesThisProgram)
{
    for (int kiosk : {0, 1}) {
        COptions::Get()->SetIntOption(OPTION_DEFAULT_KIOSKMODE, kiosk);
        CServer normal = MakeServer("a.example.com", 21, NORMAL, "bob", "hunter2");
        CServer account = MakeServer("b.example.com", 21, ACCOUNT, "carol", "s3cret");
        account.SetAccount("ledger");
        CServerItem first(normal);
        CServerItem second(account);
        RoundTrip({&first, &second});
        EXPECT_EQ(text_.find("<Pass"), std::string::npos) << text_;
        EXPECT_EQ(text_.find("<Account"), std::string::npos) << text_;
        EXPECT_NE(text_.find("<User>bob</User>"), std::string::npos) << text_;
        // The same Logontype value is expected for both kiosk settings.
        EXPECT_NE(text_.find("<Logontype>2</Logontype>"), std::string::npos) << text_;
    }
}

// A minimal server element with fixed port, protocol, type and logon fields; items is inserted
// verbatim before the closing tag.
std::string QueueServerXml(const std::string& items, const std::string& host = "h.example.com")
{
    return "<Server><Host>" + host +
           "</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><Logontype>0</Logontype>" + items + "</Server>";
}

std::string QueueXmlOf(const std::string& servers)
{
    return "<Queue>" + servers + "</Queue>";
}

// A file element with a fixed remote name and remote path; extra goes in before the closing tag,
// which is how tests add Download, TransferMode or DataType. Without a Download element the item
// reads as an upload, as the transfer-mode test shows for b.txt.
std::string QueueFileXml(const std::string& localFile, const std::string& extra = "")
{
    return "<File><LocalFile>" + localFile +
           "</LocalFile><RemoteFile>r.txt</RemoteFile><RemotePath>1 0 3 pub</RemotePath>" + extra + "</File>";
}

// A remote folder element marked Download 0, which has everything the reader needs; the last test
// relies on that.
std::string QueueFolderXml(const std::string& name)
{
    return "<Folder><RemoteFile>" + name + "</RemoteFile><RemotePath>1 0 3 pub</RemotePath><Download>0</Download>"
           "</Folder>";
}

// Trace: a has no DataType and TransferMode 0, so it is ASCII; b has TransferMode 1, so it is
// binary; c has DataType -1 and falls back to TransferMode 0, so it is ASCII; d has DataType 1,
// which wins over TransferMode 0, so it is binary; e has neither, so it is binary. a is a download
// whose source is r.txt and whose target is a.txt; b has no Download element, so it is an upload
// with source b.txt.
TEST_F(QueueXml, AnOlderTransferModeIsReadWhenThereIsNoDataType)
{
    const auto& servers =
        Read(QueueXmlOf(QueueServerXml(QueueFileXml("/l/a.txt", "<Download>1</Download><TransferMode>0</TransferMode>") +
                                       QueueFileXml("/l/b.txt", "<TransferMode>1</TransferMode>") +
                                       QueueFileXml("/l/c.txt", "<DataType>-1</DataType><TransferMode>0</TransferMode>") +
                                       QueueFileXml("/l/d.txt", "<DataType>1</DataType><TransferMode>0</TransferMode>") +
                                       QueueFileXml("/l/e.txt"))));
    ASSERT_EQ(servers.size(), 1u);
    const std::vector<CFileItem*> items = Items(servers[0]);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_TRUE(items[0]->Ascii());
    EXPECT_TRUE(items[0]->Download());
    EXPECT_EQ(items[0]->GetSourceFile(), "r.txt");
    EXPECT_EQ(*items[0]->GetTargetFile(), "a.txt");
    EXPECT_FALSE(items[1]->Ascii());
    EXPECT_FALSE(items[1]->Download());
    EXPECT_EQ(items[1]->GetSourceFile(), "b.txt");
    EXPECT_TRUE(items[2]->Ascii());
    EXPECT_FALSE(items[3]->Ascii());
    EXPECT_FALSE(items[4]->Ascii());
}

// Each element to be rejected sits between two good files. Getting exactly 2 items back shows that
// only that element was dropped and that reading went on after it.
TEST_F(QueueXml, RejectedElementsAreSkippedOneByOne)
{
    const char* rejected[] = {
        "<File><LocalFile>/l/p.txt</LocalFile><RemoteFile>r</RemoteFile><RemotePath>1 0 3 pub</RemotePath>"
        "<Priority>5</Priority></File>",
        "<File><LocalFile>/l/s.txt</LocalFile><RemoteFile>r</RemoteFile><RemotePath>1 0 3 pub</RemotePath>"
        "<Size>-2</Size></File>",
        "<File><LocalFile>relative/r.txt</LocalFile><RemoteFile>r</RemoteFile><RemotePath>1 0 3 pub</RemotePath></File>",
        "<File><LocalFile>/l/../etc/passwd</LocalFile><RemoteFile>r</RemoteFile><RemotePath>1 0 3 pub</RemotePath></File>",
        "<File><LocalFile>/l/./x</LocalFile><RemoteFile>r</RemoteFile><RemotePath>1 0 3 pub</RemotePath></File>",
        "<File><LocalFile>/l//x</LocalFile><RemoteFile>r</RemoteFile><RemotePath>1 0 3 pub</RemotePath></File>",
        "<File><LocalFile>/l/</LocalFile><RemoteFile>r</RemoteFile><RemotePath>1 0 3 pub</RemotePath></File>",
        "<File><LocalFile>/l/x</LocalFile><RemoteFile></RemoteFile><RemotePath>1 0 3 pub</RemotePath></File>",
        "<File><LocalFile>/l/x</LocalFile><RemoteFile>r</RemoteFile><RemotePath>garbage</RemotePath></File>",
        "<File><RemoteFile>r</RemoteFile><RemotePath>1 0 3 pub</RemotePath></File>",
        "<Folder><LocalFile>/l/../x/</LocalFile><Download>1</Download></Folder>",
        "<Folder><LocalFile>/l/x</LocalFile><Download>1</Download></Folder>",
        "<Folder><RemoteFile>n</RemoteFile><Download>0</Download></Folder>",
        "<Folder><RemoteFile>n</RemoteFile><RemotePath>1 0 3 pub</RemotePath><Priority>-1</Priority></Folder>",
    };
    // The local name carries XML entities; the check after the loop shows they arrive unescaped
    // and that characters such as : ? * | are kept in the name.
    const std::string good = QueueFileXml("/l/ok:?*|&quot;&lt;&gt;\\.txt");
    for (const char* element : rejected) {
        const auto& servers = Read(QueueXmlOf(QueueServerXml(good + element + good)));
        ASSERT_EQ(servers.size(), 1u);
        EXPECT_EQ(Items(servers[0]).size(), 2u) << element;
    }
    const auto& servers = Read(QueueXmlOf(QueueServerXml(good)));
    ASSERT_EQ(servers.size(), 1u);
    ASSERT_EQ(Items(servers[0]).size(), 1u);
    EXPECT_EQ(Items(servers[0])[0]->GetLocalFile(), "ok:?*|\"<>\\.txt");

    // A server with an empty host is dropped together with its file, and the server after it still
    // reads, leaving one server with one item.
    const auto& badServer =
        Read(QueueXmlOf("<Server><Host></Host><Port>21</Port>" + QueueFileXml("/l/a") + "</Server>" +
                        QueueServerXml(good)));
    ASSERT_EQ(badServer.size(), 1u) << "a server that does not read is skipped with its items";
    EXPECT_EQ(Items(badServer[0]).size(), 1u);
}

// The settings import commits each server; the older queue file commits
// once at the end. Both queue a server's files before its folders and keep
// no row for a server that brought no item.
TEST_F(QueueXml, FilesComeBeforeFoldersAndServersWithoutItemsLeaveNoRow)
{
    // There are three servers. The first has no items. The second mixes folders and files. Every
    // item of the third is rejected: its local path ends in a slash, and its folder has no remote
    // path. Only the second should leave a row.
    const std::string xml =
        QueueXmlOf(QueueServerXml("", "empty.example.com") +
                   QueueServerXml(QueueFolderXml("a") + QueueFileXml("/l/1.txt") + QueueFolderXml("b") +
                                      QueueFileXml("/l/2.txt"),
                                  "mixed.example.com") +
                   QueueServerXml(QueueFileXml("/l/") + "<Folder><RemoteFile>n</RemoteFile><Download>0</Download></Folder>",
                                  "rejected.example.com"));
    // Both ways in must give the same result.
    for (bool updateSelections : {true, false}) {
        SCOPED_TRACE(updateSelections ? "settings import" : "older queue file");
        const auto& servers = Read(xml, updateSelections);
        ASSERT_EQ(servers.size(), 1u);
        EXPECT_EQ(servers[0]->GetServer().GetHost(), "mixed.example.com");
        std::vector<std::string> items;
        for (const CFileItem* item : Items(servers[0])) {
            items.push_back((item->GetType() == QueueItemType_Folder ? "folder " : "file ") +
                            (item->GetType() == QueueItemType_Folder ? item->GetRemoteFile() : item->GetSourceFile())
                                .utf8_string());
        }
        // Files come first in their written order, then folders in theirs, even though a folder
        // came first in the XML.
        EXPECT_EQ(items, (std::vector<std::string>{"file 1.txt", "file 2.txt", "folder a", "folder b"}));
        // One server row plus its four items; the empty and the all-rejected servers add none.
        EXPECT_EQ(View().GetItemCount(), 1 + 4);
    }
}

}  // namespace
