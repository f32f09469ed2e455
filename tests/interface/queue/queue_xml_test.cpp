/*
 * Reads the queue's XML form through ReadQueueXml without any window. Servers written by
 * CServerItem::SaveItem, or built from literal strings, are parsed into CQueueXmlServer values,
 * each a server together with its items. The same cases are checked here on that plain result:
 * round trip, secrets never written, older transfer modes, and rejected elements skipped one by
 * one. No view is involved, so there are no row counts and no ordering of files before folders.
 */
#include "interface/app/xml_helpers.h"
#include "interface/queue/queue_xml.h"
#include "queue_test_support.h"

#include <tinyxml.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using ks::test::MakeServer;

// The fixture holds only options, the last written element and its text; there is no host or GUI
// to start.
class QueueXml : public ::testing::Test
{
protected:
    // The queue written into a "Queue" element and read back.
    std::vector<CQueueXmlServer> RoundTrip(const std::vector<CServerItem*>& servers)
    {
        // Replaced on each call, so text_ always holds the XML of the latest round trip for the
        // secrets test to search.
        queue_ = std::make_unique<TiXmlElement>("Queue");
        for (CServerItem* server : servers) {
            server->SaveItem(queue_.get());
        }
        TiXmlPrinter printer;
        queue_->Accept(&printer);
        text_ = printer.CStr();
        // The printed text is parsed again, so the reader sees serialised XML rather than the
        // element built in memory.
        TiXmlDocument doc;
        doc.Parse(text_.c_str());
        return ReadQueueXml(doc.FirstChildElement("Queue"));
    }

    // Unlike the GUI fixture, it does not check doc.Error(); the inputs are built by the helpers
    // below.
    std::vector<CQueueXmlServer> Read(const std::string& xml)
    {
        TiXmlDocument doc;
        doc.Parse(xml.c_str());
        return ReadQueueXml(doc.FirstChildElement("Queue"));
    }

    // Lives as long as the test; the secrets test sets kiosk mode through it.
    ks::test::QueueOptions options_;
    std::unique_ptr<TiXmlElement> queue_;
    std::string text_;
};

TEST_F(QueueXml, AGeneratedQueueRoundTrips)
{
    CServer account = MakeServer("files.example.com", 2121, ACCOUNT, "alice", "pw");
    account.SetAccount("acct");
    CServerItem first(account);
    CServerItem second(MakeServer("other.example.com", 21, ANONYMOUS));

    auto* ascii = new CFileItem(nullptr, true, true, "notes.txt", "", CLocalPath("/home/u/"), CServerPath("/pub/", UNIX), 10);
    ascii->SetAscii(true);
    ascii->m_errorCount = 3;
    first.AddChild(ascii);
    auto* renamed = new CFileItem(nullptr, true, true, "remote.bin", "local.bin", CLocalPath("/home/u/dl/"),
                                  CServerPath("/pub/sub/", UNIX), -1);
    renamed->SetPriority(QueuePriority_highest);
    renamed->m_defaultExistsAction = 5;
    first.AddChild(renamed);
    auto* upload = new CFileItem(nullptr, true, false, "we:ird?.txt", "weird.txt", CLocalPath("/home/u/"),
                                 CServerPath("/up/", UNIX), 7);
    upload->SetPriority(QueuePriority_lowest);
    first.AddChild(upload);
    auto* edited = new CFileItem(nullptr, true, true, "edit.txt", "", CLocalPath("/tmp/"), CServerPath("/", UNIX), 1);
    edited->m_editKind = CEditHandler::remote;
    first.AddChild(edited);
    first.AddChild(new CFolderItem(nullptr, true, CLocalPath("/home/u/newdir/")));
    second.AddChild(new CFolderItem(nullptr, true, CServerPath("/up/", UNIX), "made"));

    // Returned by value: each entry carries a server and its items directly, with no view in
    // between.
    const auto servers = RoundTrip({&first, &second});
    ASSERT_EQ(servers.size(), 2u) << text_;
    EXPECT_EQ(servers[0].server.GetHost(), "files.example.com");
    EXPECT_EQ(servers[0].server.GetPort(), 2121u);
    EXPECT_EQ(servers[0].server.GetUser(), "alice");
    // The account server comes back as ASK, since its secrets were not written.
    EXPECT_EQ(servers[0].server.GetLogonType(), ASK) << "written without its secrets";
    EXPECT_EQ(servers[1].server.GetLogonType(), ANONYMOUS);

    const auto& items = servers[0].items;
    // Five items were added, but the remote edit item is not written, so four come back.
    ASSERT_EQ(items.size(), 4u) << "the edit transfer is not written";
    EXPECT_EQ(items[0]->GetSourceFile(), "notes.txt");
    EXPECT_FALSE(items[0]->GetTargetFile());
    EXPECT_TRUE(items[0]->Ascii());
    EXPECT_EQ(items[0]->m_errorCount, 3);
    EXPECT_EQ(items[0]->GetSize(), 10);
    EXPECT_EQ(items[0]->GetLocalPath().GetPath(), "/home/u/");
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

    // The second server's upload folder keeps its remote path and its name "made".
    ASSERT_EQ(servers[1].items.size(), 1u);
    EXPECT_EQ(servers[1].items[0]->GetType(), QueueItemType_Folder);
    EXPECT_FALSE(servers[1].items[0]->Download());
    EXPECT_EQ(servers[1].items[0]->GetRemoteFile(), "made");
    EXPECT_EQ(servers[1].items[0]->GetRemotePath(), CServerPath("/up/", UNIX));
}

TEST_F(QueueXml, NoPasswordOrAccountLeavesThisProgram)
{
    for (int kiosk : {0, 1}) {
        // Checked with kiosk mode off and on; in neither case may a Pass or Account element appear
        // in text_.
        options_->SetIntOption(OPTION_DEFAULT_KIOSKMODE, kiosk);
        CServer normal = MakeServer("a.example.com", 21, NORMAL, "bob", "hunter2");
        CServer account = MakeServer("b.example.com", 21, ACCOUNT, "carol", "s3cret");
        account.SetAccount("ledger");
        CServerItem first(normal);
        CServerItem second(account);
        RoundTrip({&first, &second});
        EXPECT_EQ(text_.find("<Pass"), std::string::npos) << text_;
        EXPECT_EQ(text_.find("<Account"), std::string::npos) << text_;
        EXPECT_NE(text_.find("<User>bob</User>"), std::string::npos) << text_;
        EXPECT_NE(text_.find("<Logontype>2</Logontype>"), std::string::npos) << text_;
    }
}

// Wraps items in a whole Queue holding a single fixed server. To put a second server after another
// one, the bad-server test strips the leading Queue tag from this string.
std::string ServerXml(const std::string& items)
{
    return "<Queue><Server><Host>h.example.com</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type>"
           "<Logontype>0</Logontype>" +
           items + "</Server></Queue>";
}

// Without a Download element the item reads as an upload; extra is inserted before the closing
// tag.
std::string FileXml(const std::string& localFile, const std::string& extra = "")
{
    return "<File><LocalFile>" + localFile +
           "</LocalFile><RemoteFile>r.txt</RemoteFile><RemotePath>1 0 3 pub</RemotePath>" + extra + "</File>";
}

// Trace: a (no DataType, TransferMode 0) reads as ASCII; b (TransferMode 1) reads as binary; c
// (DataType -1) falls back to TransferMode 0 and reads as ASCII; d (DataType 1) wins over
// TransferMode 0 and reads as binary; e has neither and reads as binary.
TEST_F(QueueXml, AnOlderTransferModeIsReadWhenThereIsNoDataType)
{
    const auto servers = Read(ServerXml(FileXml("/l/a.txt", "<Download>1</Download><TransferMode>0</TransferMode>") +
                                        FileXml("/l/b.txt", "<TransferMode>1</TransferMode>") +
                                        FileXml("/l/c.txt", "<DataType>-1</DataType><TransferMode>0</TransferMode>") +
                                        FileXml("/l/d.txt", "<DataType>1</DataType><TransferMode>0</TransferMode>") +
                                        FileXml("/l/e.txt")));
    ASSERT_EQ(servers.size(), 1u);
    const auto& items = servers[0].items;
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

TEST_F(QueueXml, RejectedElementsAreSkippedOneByOne)
{
    // Each case differs from a good file or folder in one point, such as priority, size, local
    // path form, remote name or remote path, or a missing local file.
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
    const std::string good = FileXml("/l/ok:?*|&quot;&lt;&gt;\\.txt");
    // Each rejected element sits between two good files; exactly 2 items back shows that only it
    // was skipped and that reading continued.
    for (const char* element : rejected) {
        const auto servers = Read(ServerXml(good + element + good));
        ASSERT_EQ(servers.size(), 1u);
        EXPECT_EQ(servers[0].items.size(), 2u) << element;
    }
    const auto servers = Read(ServerXml(good));
    ASSERT_EQ(servers[0].items.size(), 1u);
    // The XML entities in the good file's name arrive unescaped.
    EXPECT_EQ(servers[0].items[0]->GetLocalFile(), "ok:?*|\"<>\\.txt");

    // The first server has an empty host and is dropped together with its file; the substr removes
    // the Queue tag so the good server follows it in the same Queue element.
    const auto badServer =
        Read("<Queue><Server><Host></Host><Port>21</Port>" + FileXml("/l/a") + "</Server>" +
             ServerXml(good).substr(std::string("<Queue>").size()));
    ASSERT_EQ(badServer.size(), 1u) << "a server that does not read is skipped with its items";
    EXPECT_EQ(badServer[0].items.size(), 1u);
}

}  // namespace
