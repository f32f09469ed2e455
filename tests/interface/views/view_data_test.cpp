// The stored column layouts of the lists, the drop targets' scrolling
// zones and steps, the drag document of remote entries, and the file-list
// status texts.

#include "engine/server.h"
#include "engine/server_path.h"
#include "interface/app/option_table.h"
#include "interface/app/size_format.h"
#include "interface/views/column_settings.h"
#include "interface/views/drag_drop_manager.h"
#include "interface/views/drop_scroll_schedule.h"
#include "interface/views/filelist_status.h"
#include "interface/views/remote_data_object.h"
#include "queue_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Checks the pure helpers behind the list views: column_settings reading and writing stored
// widths, shown flags and order texts; the drop targets' scrolling zone height and step timing;
// CRemoteDataObject writing and reading the XML drag document; CDragDropManager deciding whether a
// received document belongs to the running drag; and CFilelistStatus building the status line. The
// column tests start each case from fresh columns made by Columns and read the result back with
// Widths or Order. The two fixtures hold options_, through which tests set kiosk mode and the size
// format before the code under test runs.
std::vector<t_columnEntry> Columns(int count, bool firstFixed = true)
{
    std::vector<t_columnEntry> columns;
    for (int i = 0; i < count; ++i) {
        t_columnEntry c;
        c.name = wxString::Format("c%d", i);
        // Default widths of 100, 101, 102… differ per column, so a case that must change nothing
        // expects exactly this sequence.
        c.width = 100 + i;
        c.order = static_cast<unsigned int>(i);
        // Only column 0 is fixed by default, which the shown and order tests rely on.
        c.fixed = firstFixed && i == 0;
        columns.push_back(c);
    }
    return columns;
}

std::vector<int> Widths(const std::vector<t_columnEntry>& columns)
{
    std::vector<int> w;
    for (const auto& c : columns) {
        w.push_back(c.width);
    }
    return w;
}

std::vector<unsigned int> Order(const std::vector<t_columnEntry>& columns)
{
    std::vector<unsigned int> o;
    for (const auto& c : columns) {
        o.push_back(c.order);
    }
    return o;
}

TEST(ColumnSettings, StoredWidths)
{
    struct Case
    {
        const char* text;
        std::vector<int> expected;
    } cases[] = {
        {"5 80 120", {12, 80, 120}},
        {"0 9000 80", {100, 101, 102}},        // above 5000: nothing changes
        {"150  80   120 7 7", {150, 80, 120}},  // empty pieces skipped, extra ones ignored
        {"150 80", {100, 101, 102}},           // too few
        {"150 -80 120", {100, 101, 102}},      // no unsigned number
        {"150 8x 120", {100, 101, 102}},
        {"5000 12 11", {5000, 12, 12}},
        {"", {100, 101, 102}},
    };
    // Taken together the cases expect widths under 12 to be raised to 12, 5000 to be kept, and any
    // value above 5000, a missing value or a piece that is not an unsigned number to leave every
    // width at its default.
    for (const Case& c : cases) {
        auto columns = Columns(3);
        column_settings::ApplyWidths(columns, c.text);
        EXPECT_EQ(Widths(columns), c.expected) << '"' << c.text << '"';
    }
}

TEST(ColumnSettings, DescribedWidthsGrowWithTheFontNeverShrink)
{
    const struct
    {
        int width;
        int lettersWidth;
        int expected;
    } cases[] = {
        {80, column_settings::kDescribedLettersWidth, 80},  // the font described
        {80, 416, 107},                                     // 8 instead of 6 pixels a letter, rounded up
        {75, 364, 88},
        {80, 260, 80},                                      // a narrower font keeps the described width
        {100, 0, 100},                                      // nothing measured
        {4000, 624, column_settings::kMaxWidth},
    };
    // The cases fit a described letters width of 312: 80 × 416 / 312 ≈ 106.7 rounds up to 107, 75
    // × 364 / 312 = 87.5 gives 88, and 4000 × 624 / 312 = 8000 is cut to kMaxWidth.
    for (const auto& c : cases) {
        EXPECT_EQ(column_settings::ScaledDefaultWidth(c.width, c.lettersWidth), c.expected)
            << c.width << " " << c.lettersWidth;
    }
}

TEST(ColumnSettings, StoredShownFlags)
{
    struct Case
    {
        const char* text;
        std::vector<bool> expected;
    } cases[] = {
        {"0111", {true, true, true, true}},    // the fixed first column stays
        {"1010", {true, false, true, false}},
        {"10100", {true, false, true, false}},  // longer is fine
        {"101", {true, true, true, true}},      // too short: nothing changes
        {"1x1 ", {true, false, true, false}},   // anything but "1" hides
    };
    // One character per column is read: a text shorter than the column count changes nothing, a
    // fixed column stays shown even on '0', and in "1x1 " both the 'x' and the trailing space hide
    // their columns.
    for (const Case& c : cases) {
        auto columns = Columns(4);
        column_settings::ApplyShown(columns, c.text);
        std::vector<bool> shown;
        for (const auto& col : columns) {
            shown.push_back(col.shown);
        }
        EXPECT_EQ(shown, c.expected) << '"' << c.text << '"';
    }
}

TEST(ColumnSettings, StoredOrder)
{
    const std::vector<unsigned int> unchanged{0, 1, 2, 3};
    struct Case
    {
        const char* text;
        std::vector<unsigned int> expected;
    } cases[] = {
        {"0,2,1,3", {0, 2, 1, 3}},
        {"1,0,2,3", unchanged},    // the fixed column would move
        {"0,1,2", unchanged},      // wrong count
        {"0,1,2,3,4", unchanged},
        {"0,1,1,3", unchanged},    // repeated
        {"0,1,2,4", unchanged},    // out of range
        {"0,1,x,3", unchanged},
        {"0,1,,3", unchanged},
        {"0,3,1,2", {0, 3, 1, 2}},
    };
    // The text must list each index from 0 to count − 1 exactly once, with the fixed column first;
    // any failure keeps the whole default order.
    for (const Case& c : cases) {
        auto columns = Columns(4);
        column_settings::ApplyOrder(columns, c.text);
        EXPECT_EQ(Order(columns), c.expected) << '"' << c.text << '"';
    }
}

TEST(ColumnSettings, SavedForms)
{
    auto columns = Columns(4);
    columns[2].shown = false;
    columns[1].order = 2;
    columns[2].order = 1;
    // WidthsText takes plain widths, while ShownText and OrderText read the columns; the order
    // text lists each column's order field by column index, giving "0,2,1,3" after the swap above.
    EXPECT_EQ(column_settings::WidthsText({150, 80, 120, 100}), wxString("150 80 120 100"));
    EXPECT_EQ(column_settings::ShownText(columns), wxString("1101"));
    EXPECT_EQ(column_settings::OrderText(columns), wxString("0,2,1,3"));

    // What is saved reads back the same.
    auto restored = Columns(4);
    column_settings::ApplyShown(restored, column_settings::ShownText(columns));
    column_settings::ApplyOrder(restored, column_settings::OrderText(columns));
    EXPECT_EQ(Order(restored), Order(columns));
    EXPECT_FALSE(restored[2].shown);
}

// The first argument is the zone height unless the second is small: 40 gives 10 and 20 gives 8,
// while 400 leaves both 5 and 17 unchanged.
TEST(DropScroll, ZoneHeights)
{
    EXPECT_EQ(DropScrollZoneHeight(17, 40), 10);
    EXPECT_EQ(DropScrollZoneHeight(17, 20), 8);
    EXPECT_EQ(DropScrollZoneHeight(5, 400), 5);
    EXPECT_EQ(DropScrollZoneHeight(17, 400), 17);
}

TEST(DropScroll, StepIntervalsShrinkTo10Ms)
{
    std::vector<int> started;
    // The callback records the interval in milliseconds each time the schedule starts its timer.
    CDropScrollSchedule schedule([&](int ms) { started.push_back(ms); });
    schedule.Begin();
    for (int i = 0; i < 95; ++i) {
        schedule.Stepped();
    }
    std::vector<int> expected;
    for (int ms = 100; ms >= 10; --ms) {
        expected.push_back(ms);
    }
    // Begin starts at 100 ms and each step starts one ms shorter: steps 1 to 90 give 99 down to
    // 10, and the last 5 of the 95 steps stay at 10, so 96 intervals are recorded.
    expected.insert(expected.end(), 5, 10);
    EXPECT_EQ(started, expected);

    // A new scrolling starts over.
    started.clear();
    schedule.Begin();
    schedule.Stepped();
    EXPECT_EQ(started, (std::vector<int>{100, 99}));
}

// ---- The drag document

class RemoteData : public ::testing::Test
{
protected:
    // Every logon gets the password "s3cret" so the document tests can check it is left out; only
    // ACCOUNT also gets an account.
    static CServer Server(LogonType logon)
    {
        CServer server;
        server.SetProtocol(FTP);
        server.SetHost("ftp.example.com", 21);
        server.SetLogonType(logon);
        server.SetUser("alice", "s3cret");
        if (logon == ACCOUNT) {
            server.SetAccount("acct");
        }
        return server;
    }

    // Finalize runs before GetDataSize and GetDataHere, so the size asked for is that of the
    // finished document.
    static std::string OneFileDocument(const CServer& server)
    {
        CRemoteDataObject data(server, CServerPath("/pub/dir", UNIX));
        data.AddFile("file.txt", false, 1234, false);
        data.Finalize();
        // The buffer is filled with 'x' so any byte GetDataHere leaves unwritten shows up in the
        // comparison.
        std::string bytes(data.GetDataSize(), 'x');
        EXPECT_TRUE(data.GetDataHere(bytes.data()));
        EXPECT_TRUE(data.DidSendData());
        return bytes;
    }

    ks::test::QueueOptions options_;
};

// The server element the document is expected to hold: the user and, for ACCOUNT, the account, but
// never a password element; logonType is written as a number.
std::string ServerXml(int logonType, bool account)
{
    return "<Server><Host>ftp.example.com</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type>"
           "<User>alice</User>" +
           std::string(account ? "<Account>acct</Account>" : "") + "<Logontype>" + std::to_string(logonType) +
           "</Logontype><TimezoneOffset>0</TimezoneOffset><PasvMode>MODE_DEFAULT</PasvMode>"
           "<MaximumMultipleConnections>0</MaximumMultipleConnections><EncodingType>Auto</EncodingType>"
           "<BypassProxy>0</BypassProxy></Server>";
}

TEST_F(RemoteData, OneFileByteForByteWithoutPassword)
{
    const std::string path = CServerPath("/pub/dir", UNIX).Serialize().utf8_string();
    // The document must not change with kiosk mode, for either logon type.
    for (int kiosk : {0, 1}) {
        options_->SetIntOption(OPTION_DEFAULT_KIOSKMODE, kiosk);
        for (LogonType logon : {NORMAL, ACCOUNT}) {
            const std::string expected =
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?><Kestrelon3><RemoteDataObject>"
                "<ProcessId>" + std::to_string(getpid()) + "</ProcessId>" + ServerXml(logon, logon == ACCOUNT) +
                "<Path>" + path + "</Path><Files><File><Name>file.txt</Name><Dir>0</Dir><Size>1234</Size>"
                "<Link>0</Link></File></Files></RemoteDataObject></Kestrelon3>";
            const std::string bytes = OneFileDocument(Server(logon));
            // The data size counts a terminating zero byte after the XML text.
            EXPECT_EQ(bytes, expected + std::string(1, '\0')) << "kiosk " << kiosk << ", logon " << logon;

            CRemoteDataObject received;
            ASSERT_TRUE(received.SetData(bytes.size(), bytes.data()));
            EXPECT_EQ(received.GetServer().GetLogonType(), logon);
            // Reading back gives every server field but the password, which is empty.
            EXPECT_EQ(received.GetServer().GetPass(), wxString());
            EXPECT_EQ(received.GetServer().GetAccount(), logon == ACCOUNT ? wxString("acct") : wxString());
            EXPECT_TRUE(received.GetServer().EqualsNoPass(Server(logon)));
            EXPECT_EQ(received.GetServerPath(), CServerPath("/pub/dir", UNIX));
            EXPECT_EQ(received.GetProcessId(), getpid());
            ASSERT_EQ(received.GetFiles().size(), 1u);
            EXPECT_EQ(received.GetFiles()[0].name, wxString("file.txt"));
            EXPECT_EQ(received.GetFiles()[0].size, 1234);
        }
    }
}

std::string Document(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?><Kestrelon3><RemoteDataObject>" + body +
           "</RemoteDataObject></Kestrelon3>";
}

// An empty path argument selects the serialized "/a"; the " " case is not empty, so that single
// space reaches the document.
std::string Head(const std::string& pid = "<ProcessId>42</ProcessId>", const std::string& path = "")
{
    const std::string p = path.empty() ? CServerPath("/a", UNIX).Serialize().utf8_string() : path;
    return pid + ServerXml(1, false) + "<Path>" + p + "</Path>";
}

// Each part is passed as a whole element, so a case can leave one out by passing "".
std::string FileXml(const std::string& name, const std::string& dir, const std::string& size, const std::string& link)
{
    return "<File>" + name + dir + size + link + "</File>";
}

TEST_F(RemoteData, RefusedDocuments)
{
    const std::string good = FileXml("<Name>a</Name>", "<Dir>0</Dir>", "<Size>1</Size>", "<Link>1</Link>");
    struct Case
    {
        std::string what;
        std::string text;
        bool zeroByte;
        bool accepted;
        size_t files;
    } cases[] = {
        {"good", Document(Head() + "<Files>" + good + "</Files>"), true, true, 1},
        {"no zero byte", Document(Head() + "<Files>" + good + "</Files>"), false, false, 0},
        {"no ProcessId", Document(Head("") + "<Files>" + good + "</Files>"), true, false, 0},
        {"ProcessId -1", Document(Head("<ProcessId>-1</ProcessId>") + "<Files></Files>"), true, false, 0},
        {"empty Path", Document(Head("<ProcessId>42</ProcessId>", " ") + "<Files></Files>"), true, false, 0},
        {"bad Path", Document(Head("<ProcessId>42</ProcessId>", "x y z") + "<Files></Files>"), true, false, 0},
        {"no Files", Document(Head()), true, false, 0},
        {"no Server", Document("<ProcessId>42</ProcessId><Path>x</Path><Files/>"), true, false, 0},
        {"other root", "<Other><RemoteDataObject/></Other>", true, false, 0},
        {"Size -5 after a good one",
         Document(Head() + "<Files>" + good + FileXml("<Name>b</Name>", "<Dir>0</Dir>", "<Size>-5</Size>", "") +
                  good + "</Files>"),
         true, false, 1},
        {"no Name", Document(Head() + "<Files>" + FileXml("", "<Dir>0</Dir>", "<Size>1</Size>", "") + "</Files>"),
         true, false, 0},
        {"Dir no number",
         Document(Head() + "<Files>" + FileXml("<Name>a</Name>", "<Dir>x</Dir>", "<Size>1</Size>", "") + "</Files>"),
         true, false, 0},
        {"no Link, size -1, Dir 7",
         Document(Head() + "<Files>" + FileXml("<Name>a</Name>", "<Dir>7</Dir>", "<Size>-1</Size>", "") +
                  FileXml("<Name>d</Name>", "<Dir>1</Dir>", "<Size>-1</Size>", "") + "</Files>"),
         true, true, 2},
    };
    // Besides an accepted or refused result, each case gives the number of files kept; the "Size
    // -5" case is refused yet keeps the good file read before it, while the later good file is not
    // added.
    for (const Case& c : cases) {
        std::string bytes = c.text;
        // Without the zero byte after the XML text, the same good document is refused.
        if (c.zeroByte) {
            bytes += '\0';
        }
        CRemoteDataObject data;
        EXPECT_EQ(data.SetData(bytes.size(), bytes.data()), c.accepted) << c.what;
        EXPECT_EQ(data.GetFiles().size(), c.files) << c.what;
    }

    CRemoteDataObject data;
    const std::string text =
        Document(Head() + "<Files>" + FileXml("<Name>a</Name>", "<Dir>7</Dir>", "<Size>-1</Size>", "") +
                 FileXml("<Name>d</Name>", "<Dir>1</Dir>", "<Size>5</Size>", "<Link>1</Link>") + "</Files>") +
        std::string(1, '\0');
    ASSERT_TRUE(data.SetData(text.size(), text.data()));
    // A Dir value of 7 reads as not a directory, and a size of -1 is kept as it is.
    EXPECT_FALSE(data.GetFiles()[0].dir);
    EXPECT_FALSE(data.GetFiles()[0].link) << "a missing Link reads as false";
    EXPECT_EQ(data.GetFiles()[0].size, -1);
    EXPECT_TRUE(data.GetFiles()[1].dir);
    EXPECT_TRUE(data.GetFiles()[1].link);
}

TEST_F(RemoteData, OnlyTheRunningDragsOwnDocumentCountsAsThisProgram)
{
    CRemoteDataObject sent(Server(NORMAL), CServerPath("/pub", UNIX));
    sent.AddFile("a", false, 1, false);
    sent.Finalize();
    // The return value of GetDataHere is not checked here; the buffer starts as zero bytes.
    std::string bytes(sent.GetDataSize(), '\0');
    sent.GetDataHere(bytes.data());

    CRemoteDataObject received;
    ASSERT_TRUE(received.SetData(bytes.size(), bytes.data()));
    // With no drag manager present, a received document never counts as this drag's own.
    EXPECT_FALSE(received.IsFromThisDrag()) << "no drag runs";

    // Init creates the manager that Get returns; SetRemoteData copies the server and the parent
    // path from the sent document.
    CDragDropManager* manager = CDragDropManager::Init();
    manager->SetRemoteData(sent);
    EXPECT_EQ(manager->server, Server(NORMAL));
    EXPECT_EQ(manager->remoteParent, CServerPath("/pub", UNIX));
    EXPECT_TRUE(received.IsFromThisDrag());

    // Our process id, another document: another instance.
    CRemoteDataObject forged(Server(NORMAL), CServerPath("/pub", UNIX));
    forged.AddFile("b", false, 1, false);
    forged.Finalize();
    std::string other(forged.GetDataSize(), '\0');
    forged.GetDataHere(other.data());
    CRemoteDataObject receivedOther;
    ASSERT_TRUE(receivedOther.SetData(other.size(), other.data()));
    EXPECT_EQ(receivedOther.GetProcessId(), getpid());
    // Matching the process id is not enough: only the document given to SetRemoteData counts, so a
    // second document from this process does not.
    EXPECT_FALSE(receivedOther.IsFromThisDrag());

    // After Release, Get returns null and the first document no longer counts as this drag's; a
    // second Release with no manager is harmless.
    CDragDropManager::Release();
    EXPECT_EQ(CDragDropManager::Get(), nullptr);
    EXPECT_FALSE(received.IsFromThisDrag());
    CDragDropManager::Release();  // none: nothing happens
}

// ---- Status texts

class StatusTexts : public ::testing::Test
{
protected:
    // The expected texts group thousands with ',' and use '.' as the decimal point, as in "3,000
    // bytes" and "1.5 MiB".
    void SetUp() override { CSizeFormatBase::SetSeparators(",", "."); }

    static std::string Text(const CFilelistStatus& s, bool connected = true)
    {
        // When not connected, the not-connected text is returned whatever the counts.
        return s.Text(connected, "Empty directory.", "Not connected.").utf8_string();
    }

    ks::test::QueueOptions options_;
};

TEST_F(StatusTexts, ThePartsExamples)
{
    CFilelistStatus s;
    s.AddFile(10);
    s.AddFile(20);
    // A size of -1 counts a file of unknown size, which turns the total into "At least";
    // RemoveFile(-1) takes it away again.
    s.AddFile(-1);
    EXPECT_EQ(Text(s), "3 files. Total size: At least 30 bytes");
    s.RemoveFile(-1);
    EXPECT_EQ(Text(s), "2 files. Total size: 30 bytes");
    s.RemoveFile(20);
    EXPECT_EQ(Text(s), "1 file. Total size: 10 bytes");

    CFilelistStatus dir;
    dir.directoryCount = 1;
    dir.hidden = 2;
    // With no files the text has no total size, and hidden entries are added in parentheses.
    EXPECT_EQ(Text(dir), "1 directory (2 objects filtered)");

    CFilelistStatus empty;
    empty.hidden = 1;
    EXPECT_EQ(Text(empty), "Empty directory. (1 object filtered)");

    CFilelistStatus sel;
    sel.AddFile(5);
    sel.directoryCount = 3;
    sel.hidden = 4;
    sel.SelectFile(5);
    sel.selectedDirectories = 2;
    // Once anything is selected, only the selection is described and the filtered count is left
    // out.
    EXPECT_EQ(Text(sel), "Selected 1 file and 2 directories. Total size: 5 bytes");
    EXPECT_EQ(Text(sel, false), "Not connected.");
}

TEST_F(StatusTexts, EveryCase)
{
    CFilelistStatus s;
    s.fileCount = 2;
    s.totalSize = 3000;
    s.directoryCount = 2;
    EXPECT_EQ(Text(s), "2 files and 2 directories. Total size: 3,000 bytes");
    // Any unknown size makes the total "At least", also for a selection taken over by SelectAll.
    s.unknownSizes = 1;
    s.hidden = 1;
    EXPECT_EQ(Text(s), "2 files and 2 directories. Total size: At least 3,000 bytes (1 object filtered)");
    s.SelectAll();
    EXPECT_EQ(Text(s), "Selected 2 files and 2 directories. Total size: At least 3,000 bytes");
    s.selectedFiles = 0;
    // With no files selected the text names only the directories and gives no size.
    EXPECT_EQ(Text(s), "Selected 2 directories.");
    s.selectedDirectories = 1;
    EXPECT_EQ(Text(s), "Selected 1 directory.");
    s.UnselectAll();
    s.SelectFile(-1);
    // A single selected file of unknown size adds nothing to the total, which reads "At least 0
    // bytes".
    EXPECT_EQ(Text(s), "Selected 1 file. Total size: At least 0 bytes");
    s.UnselectFile(-1);
    s.SelectFile(7);
    s.SelectFile(8);
    EXPECT_EQ(Text(s), "Selected 2 files. Total size: 15 bytes");

    options_->SetIntOption(OPTION_SIZE_FORMAT, CSizeFormatBase::SIZE_FORMAT_IEC);
    CFilelistStatus big;
    // 1536 × 1024 = 1,572,864 bytes, shown as 1.5 MiB once the IEC size format is set.
    big.AddFile(1536 * 1024);
    EXPECT_EQ(Text(big), "1 file. Total size: 1.5 MiB");
}

}  // namespace
