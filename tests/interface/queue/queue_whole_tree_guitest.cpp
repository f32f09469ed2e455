// Whole trees through the transfer queue of the test host program against
// proftpd, interrupted twice: a remote tree of 1,000 files walked and
// downloaded by four engines while a local tree is scanned and uploaded;
// the window closed while transfers run (the close refused, then done by
// the queue itself, the queue saved), the next run killed, and the run
// after that completing every item. Both sides end byte-exact.

#include "transfer_tree.h"

#include "engine/notification.h"
#include "engine/option_index.h"
#include "engine/server.h"
#include "interface/app/option_table.h"
#include "support/host/test_host_process.h"
#include "support/proftpd_peer.h"
#include "support/server_account.h"
#include "support/test_environment.h"
#include "support/xvfb_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ks::test::Pattern;

void Write(const fs::path& file, const std::string& content)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

std::string Read(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every regular file below `root` (links not followed), relative name to
// content, and every directory without entries.
struct Tree
{
    std::map<std::string, std::string> files;
    std::set<std::string> emptyDirs;
    std::set<std::string> links;
};

Tree Scan(const fs::path& root)
{
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        if (entry.is_symlink()) {
            tree.links.insert(name);
        }
        else if (entry.is_regular_file()) {
            tree.files[name] = Read(entry.path());
        }
        else if (entry.is_directory() && fs::is_empty(entry.path())) {
            tree.emptyDirs.insert(name);
        }
    }
    return tree;
}

// The counts of the host's "queue" answer.
struct QueueState
{
    int queued{-1};
    int active{-1};
    int successful{-1};
    int failed{-1};
    int saves{-1};
};

QueueState State(ks::test::TestHostProcess& host)
{
    std::istringstream line(host.Ask("queue"));
    std::string word;
    QueueState s;
    line >> word >> s.queued >> s.active >> s.successful >> s.failed >> s.saves;
    return s;
}

bool Walking(ks::test::TestHostProcess& host)
{
    return host.Ask("walks") != "walks 0 0";
}

int Number(const std::string& answer)
{
    return std::stoi(answer.substr(answer.rfind(' ') + 1));
}

void Option(ks::test::TestHostProcess& host, int option, int value)
{
    host.Ask("option " + std::to_string(option) + " " + std::to_string(value));
}

// What every run sets: four transfers, a file that exists is resumed (the
// one-time answer of a run is not stored with the items), and a speed
// limit in KiB/s (0: none).
void RunOptions(ks::test::TestHostProcess& host, int speedLimit)
{
    Option(host, OPTION_NUMTRANSFERS, 4);
    Option(host, OPTION_FILEEXISTS_DOWNLOAD, CFileExistsNotification::action_resume);
    Option(host, OPTION_FILEEXISTS_UPLOAD, CFileExistsNotification::action_resume);
    Option(host, OPTION_SPEEDLIMIT_INBOUND, speedLimit);
    Option(host, OPTION_SPEEDLIMIT_OUTBOUND, speedLimit);
    Option(host, OPTION_SPEEDLIMIT_ENABLE, speedLimit > 0 ? 1 : 0);
}

TEST(QueueWholeTrees, TreesBothWaysSurviveACloseAndAKill)
{
    ks::test::XvfbDisplay display(1024, 768);
    display.Start();
    ks::test::ProftpdPeer::Options o;
    o.tls = false;
    ks::test::ProftpdPeer ftp(o);
    const fs::path home(ftp.HomeDir());

    // The remote tree: three levels, 1,000 files, empty directories, a link
    // back to its parent, a name the local side cannot take as it is.
    const size_t sizes[] = {0, 1, 777, 4096, 20000, 65543};
    int n = 0;
    for (int a = 0; a < 5; ++a) {
        for (int b = 0; b < 5; ++b) {
            for (int c = 0; c < 40; ++c, ++n) {
                const std::string name = (a == 2 && c == 7 ? "x:y" : "f" + std::to_string(c)) + ".bin";
                Write(home / "tree" / ("t" + std::to_string(a)) / ("u" + std::to_string(b)) / name,
                      Pattern(sizes[n % 6], static_cast<unsigned>(n)));
            }
        }
    }
    fs::create_directories(home / "tree" / "hollow");
    fs::create_directories(home / "tree" / "t3" / "u1" / "empty");
    fs::create_directory_symlink("..", home / "tree" / "t2" / "loop");
    // The server's sessions write here.
    fs::create_directories(home / "up");
    ks::test::GiveToServers(home / "up");
    ftp.Start();

    // The local tree: files, empty directories, links to a file and to a
    // directory (neither uploaded).
    const fs::path local = ks::test::MakeTempDir("whole-trees");
    const fs::path src = local / "src";
    for (int i = 0; i < 150; ++i) {
        Write(src / ("a" + std::to_string(i % 3)) / (i % 2 ? "b" : "") / ("g" + std::to_string(i) + ".bin"),
              Pattern(sizes[(i + 3) % 6], static_cast<unsigned>(5000 + i)));
    }
    fs::create_directories(src / "e1");
    fs::create_directories(src / "a0" / "e2");
    fs::create_symlink("g0.bin", src / "a0" / "link.bin");
    fs::create_directory_symlink("a1", src / "dirlink");
    const fs::path down = local / "down";
    fs::create_directories(down);

    ks::test::PrivateEnvironment env;
    env.UseDisplay(display);
    ks::test::TestHostProcess host(env);
    const auto pollUntil = [](const std::function<bool()>& done, int seconds = 300) {
        return ks::test::PollUntil(done, std::chrono::seconds(seconds));
    };

    // The first run: both trees queued, then the window closed while the
    // queue transfers. Slowed down, so that the walk ends long before its
    // transfers.
    host.Start();
    ASSERT_EQ(host.Ask("queueview"), "queueview 0");
    RunOptions(host, 400);
    host.Send("connect 0 " + std::to_string(static_cast<int>(INSECURE_FTP)) + " 127.0.0.1 " +
              std::to_string(ftp.Port()) + " " + ftp.User() + " " + ftp.Password());
    host.WaitFor("connected 0");
    ASSERT_EQ(host.Ask("recursive 0 1 / tree " + down.string() + "/tree/"), "recursive 0");
    ASSERT_EQ(host.Ask("folder 0 " + src.string() + "/ /up/src/"), "folder 1");
    int mostActive = 0;
    QueueState before;
    ASSERT_TRUE(pollUntil([&] {
        before = State(host);
        mostActive = std::max(mostActive, before.active);
        return before.successful >= 100 && !Walking(host);
    }));
    ASSERT_GT(before.queued, 0) << "the queue ended before the close";
    host.Send("close");
    EXPECT_EQ(host.WaitFor("close"), "close refused");
    const int savedAtClose = Number(host.WaitFor("closed", std::chrono::seconds(120)));
    EXPECT_GT(savedAtClose, 0);
    ASSERT_TRUE(pollUntil([&] { return !host.Running(); }, 60));
    EXPECT_EQ(host.Process().Stop(), 0);

    // The second run has every item the first left and is killed while it
    // transfers.
    host.Start();
    EXPECT_EQ(Number(host.Ask("queueview")), savedAtClose);
    RunOptions(host, 0);
    host.Ask("process");
    ASSERT_TRUE(pollUntil([&] {
        const QueueState now = State(host);
        mostActive = std::max(mostActive, now.active);
        return now.successful >= 100;
    }));
    ASSERT_GT(State(host).queued, 0) << "the queue ended before the kill";
    host.Kill();

    // The third run completes the rest.
    host.Start();
    EXPECT_GT(Number(host.Ask("queueview")), 0);
    RunOptions(host, 0);
    host.Ask("process");
    QueueState last;
    ASSERT_TRUE(pollUntil([&] {
        last = State(host);
        return last.queued == 0 && last.active == 0;
    }));
    EXPECT_EQ(last.failed, 0);
    EXPECT_EQ(host.Quit(), 0);
    EXPECT_EQ(mostActive, 4);

    // Downloaded: every file byte-exact (the name cleaned), the empty
    // directories, nothing through the link.
    Tree remote = Scan(home / "tree");
    ASSERT_EQ(remote.files.size(), 1000u);
    for (int b = 0; b < 5; ++b) {
        const std::string dir = "t2/u" + std::to_string(b) + "/";
        remote.files[dir + "x_y.bin"] = remote.files.at(dir + "x:y.bin");
        remote.files.erase(dir + "x:y.bin");
    }
    const Tree downloaded = Scan(down / "tree");
    EXPECT_TRUE(downloaded.files == remote.files) << downloaded.files.size() << " files downloaded";
    EXPECT_EQ(downloaded.emptyDirs, remote.emptyDirs);
    EXPECT_TRUE(downloaded.links.empty());

    // Uploaded: the same for the local tree, its links left out.
    const Tree source = Scan(src);
    const Tree uploaded = Scan(home / "up" / "src");
    EXPECT_TRUE(uploaded.files == source.files) << uploaded.files.size() << " files uploaded";
    EXPECT_EQ(uploaded.emptyDirs, (std::set<std::string>{"a0/e2", "e1"}));
    EXPECT_TRUE(uploaded.links.empty());
    EXPECT_FALSE(fs::exists(home / "up" / "src" / "a0" / "link.bin"));
    EXPECT_FALSE(fs::exists(home / "up" / "src" / "dirlink"));
}

}  // namespace
