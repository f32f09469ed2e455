// zovozo's commands after logon, against OpenSSH's sshd: listings that give
// names back exactly, transfers with resume and quota, and the commands on
// single names. The server's folder is on this machine, so the tests check
// its files directly.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/peer_process.h"
#include "support/root_cases.h"
#include "zovozo_session.h"

namespace ks::zovozo::test {
namespace {

using ks::test::SshdPeer;

// Wraps s in double quotes and doubles each quote inside, the form zovozo's argument reader takes
// back; for example a"b becomes "a""b".
std::string Quote(const std::string& s)
{
    std::string q = "\"";
    for (char c : s) {
        q += c;
        if (c == '"') {
            q += '"';
        }
    }
    return q + "\"";
}

// Puts a backslash before each *, ?, [, ] and backslash so a command that takes escaped names
// reads them literally; run on an already quoted argument, the quote marks pass unchanged, e.g.
// "a*b" becomes "a\*b".
std::string Escape(const std::string& quoted)
{
    std::string e;
    for (char c : quoted) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
            e += '\\';
        }
        e += c;
    }
    return e;
}

// A Mersenne Twister with a fixed seed gives the same bytes on every run; char(rng()) keeps the
// low eight bits of each draw.
std::string RandomBytes(size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string data(size, '\0');
    for (char& c : data) {
        c = char(rng());
    }
    return data;
}

void WriteFile(const std::string& path, const std::string& data)
{
    // The temporary stream is closed, and so flushed, at the end of this statement, before any
    // later check reads the file.
    std::ofstream(path, std::ios::binary) << data;
}

std::string ReadFile(const std::string& path)
{
    // A missing file reads back as an empty string, which the equality checks then reject against
    // the expected data.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The server's folder as the logged-in user sees it: files made here by the
// test (as root) are handed to that user.
void GiveToUser(const std::string& path)
{
    passwd* pw = getpwnam(SshdPeer::User().c_str());
    ASSERT_TRUE(pw);
    // lchown does not follow symbolic links, so a link passed here would be handed over itself and
    // not its target.
    ASSERT_EQ(lchown(path.c_str(), pw->pw_uid, pw->pw_gid), 0) << path;
}

// ZovozoInput.EndOfInputEndsTheProgram also ends a connected session.
KS_CASES_NEED_ROOT("ZovozoFiles.*:ZovozoInput.EndOfInputEndsTheProgram", ks::test::kSshdPeerNeedsRoot);

class ZovozoFiles : public ::testing::Test
{
protected:
    // Each test gets its own sshd and a logged-in session; Open answers the password prompt with
    // the one password given, and a failed logon stops SetUp, which skips the test body.
    void SetUp() override
    {
        peer_.Start();
        auto events = z_.Open(peer_, {peer_.Password()});
        ASSERT_TRUE(ZovozoSession::Succeeded(events));
        // home_ is the server's start folder on this machine, checked with stat and direct reads;
        // local_ is a fresh folder for the client's side of transfers.
        home_ = peer_.StartDir();
        local_ = ks::test::MakeTempDir("local");
    }

    SshdPeer peer_;
    ZovozoSession z_;
    std::string home_;
    std::string local_;
};

// name -> facts of each listing line ("<seconds> <facts> <name>").
std::map<std::string, std::string> ListingByName(const std::vector<Event>& events)
{
    std::map<std::string, std::string> entries;
    for (const auto& e : events) {
        if (e.kind != '9') {
            continue;
        }
        // The name starts after the second space, so names with leading, inner or trailing blanks
        // come through whole; " leading" keys as " leading".
        size_t first = e.text.find(' ');
        size_t second = e.text.find(' ', first + 1);
        EXPECT_NE(second, std::string::npos) << e.text;
        // Without a second space the EXPECT fails, and npos + 1 wraps to 0, so the whole line
        // becomes the key.
        entries[e.text.substr(second + 1)] = e.text.substr(0, second);
    }
    return entries;
}

TEST_F(ZovozoFiles, ListingKeepsOddNamesExact)
{
    // Each name holds a blank, a quote, a wildcard, separator-like text or non-ASCII letters that
    // a listing reader could split or mangle.
    const std::vector<std::string> names = {"plain.txt", "with blank", " leading", "trailing ", "q\"uote",
                                            "star*", "pipe|", "arrow -> x", "ünïcödé", "semi;colon=1"};
    for (const auto& name : names) {
        WriteFile(home_ + "/" + name, "abc");
        GiveToUser(home_ + "/" + name);
    }
    // mkdir accepts the trailing slash; the listing names the folder "dir".
    ASSERT_EQ(mkdir((home_ + "/dir/").c_str(), 0750), 0);
    ASSERT_EQ(symlink("plain.txt", (home_ + "/link -> y").c_str()), 0);
    std::vector<Event> events;
    ASSERT_TRUE(z_.Run("ls", &events));
    auto entries = ListingByName(events);
    // Ten files plus the folder and the link: the count also proves nothing else, such as "." or
    // "..", is listed.
    EXPECT_EQ(entries.size(), names.size() + 2);
    for (const auto& name : names) {
        ASSERT_TRUE(entries.count(name)) << "[" << name << "]";
        // The leading space ties type to the start of the facts, right after the seconds; the mode
        // is written in octal with a leading zero.
        EXPECT_NE(entries[name].find(" type=file;size=3;"), std::string::npos) << entries[name];
        EXPECT_NE(entries[name].find(";UNIX.mode=0"), std::string::npos) << entries[name];
    }
    EXPECT_NE(entries["dir"].find("type=dir;"), std::string::npos);
    EXPECT_NE(entries["dir"].find("UNIX.mode=0750;"), std::string::npos);
    // The link is reported as a link with its target, not followed to the file it points at.
    EXPECT_NE(entries["link -> y"].find("type=OS.unix=slink:plain.txt;"), std::string::npos) << entries["link -> y"];

    struct stat info {};
    ASSERT_EQ(stat((home_ + "/plain.txt").c_str(), &info), 0);
    // The first field of a listing line is the modification time in whole seconds, compared with
    // what stat sees on disk.
    EXPECT_EQ(entries["plain.txt"].substr(0, entries["plain.txt"].find(' ')), std::to_string(info.st_mtime));
}

TEST_F(ZovozoFiles, ServerNameWithLineBreakForgesNoEvent)
{
    // Copied raw, the line breaks and carriage return in this name would start extra event lines,
    // the second one shaped like a host-key question.
    const std::string evil = std::string("x\n81127.0.0.1\n22\nfake\rz");
    WriteFile(home_ + "/" + evil, "1");
    GiveToUser(home_ + "/" + evil);
    std::vector<Event> events;
    ASSERT_TRUE(z_.Run("ls", &events));
    // No host-key event and exactly one listing line: each line break and the carriage return
    // arrived as '?'.
    EXPECT_EQ(Count(events, '8'), 0);
    EXPECT_EQ(Count(events, '9'), 1);
    auto entries = ListingByName(events);
    EXPECT_TRUE(entries.count("x?81127.0.0.1?22?fake?z"));
}

TEST_F(ZovozoFiles, DirectoriesAndNames)
{
    // mkdir and cd take the name only quoted, so the star stays literal without escaping.
    const std::string dir = "new \"dir\" *";
    ASSERT_TRUE(z_.Run("mkdir " + Quote(dir)));
    struct stat info {};
    ASSERT_EQ(stat((home_ + "/" + dir).c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));

    std::vector<Event> events;
    ASSERT_TRUE(z_.Run("cd " + Quote(dir), &events));
    EXPECT_EQ(events.back().kind, '0');
    // The reply quotes the full path with the same doubled-quote rule as Quote.
    EXPECT_EQ(events.back().text, Quote(home_ + "/" + dir) + " is current directory");
    ASSERT_TRUE(z_.Run("pwd", &events));
    EXPECT_EQ(events.back().text, Quote(home_ + "/" + dir) + " is current directory");
    ASSERT_TRUE(z_.Run("cd \"..\"", &events));
    EXPECT_EQ(events.back().text, Quote(home_) + " is current directory");
    // A failing command returns false and leaves an event of kind '2' with the reason.
    EXPECT_FALSE(z_.Run("cd \"missing\"", &events));
    EXPECT_TRUE(Find(events, '2'));

    // rm, mv and chmod take escaped names (only mv's old name is escaped).
    const std::string file = "a*b?[c]\\d";
    WriteFile(home_ + "/" + file, "data");
    GiveToUser(home_ + "/" + file);
    // Escape runs on the quoted name, so the name's backslash is doubled and its brackets and
    // wildcards arrive literally.
    ASSERT_TRUE(z_.Run("chmod 640 " + Escape(Quote(file))));
    ASSERT_EQ(stat((home_ + "/" + file).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // A four-digit mode with a leading zero and an absolute path work the same way.
    ASSERT_TRUE(z_.Run("chmod 0604 " + Escape(Quote(home_ + "/" + file))));
    ASSERT_EQ(stat((home_ + "/" + file).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    // 99 holds a digit that is not octal, so the mode is refused.
    EXPECT_FALSE(z_.Run("chmod 99 " + Escape(Quote(file))));

    // The new name is only quoted, so "moved*" is created with a literal star.
    ASSERT_TRUE(z_.Run("mv " + Escape(Quote(file)) + " " + Quote(dir + "/moved*")));
    EXPECT_EQ(ReadFile(home_ + "/" + dir + "/moved*"), "data");
    EXPECT_FALSE(z_.Run("rmdir " + Escape(Quote(dir))));   // not empty
    ASSERT_TRUE(z_.Run("rm " + Escape(Quote(home_ + "/" + dir + "/moved*"))));
    // The file is already gone, so a second rm must fail.
    EXPECT_FALSE(z_.Run("rm " + Escape(Quote(dir + "/moved*"))));
    ASSERT_TRUE(z_.Run("rmdir " + Escape(Quote(dir))));
    // stat failing proves the folder was removed.
    EXPECT_NE(stat((home_ + "/" + dir).c_str(), &info), 0);
}

TEST_F(ZovozoFiles, ModificationTimes)
{
    WriteFile(home_ + "/t[1].txt", "x");
    GiveToUser(home_ + "/t[1].txt");
    struct stat info {};
    ASSERT_EQ(stat((home_ + "/t[1].txt").c_str(), &info), 0);
    std::vector<Event> events;
    // The brackets are escaped so they are not read as a character class.
    ASSERT_TRUE(z_.Run("mtime " + Escape(Quote("t[1].txt")), &events));
    EXPECT_EQ(events.back().kind, '0');
    EXPECT_EQ(events.back().text, std::to_string(info.st_mtime));

    // 3000000000 is past the largest signed 32-bit count, so times wider than 32 bits must survive
    // being set and read back.
    ASSERT_TRUE(z_.Run("chmtime 3000000000 " + Escape(Quote("t[1].txt"))));
    ASSERT_EQ(stat((home_ + "/t[1].txt").c_str(), &info), 0);
    EXPECT_EQ(int64_t(info.st_mtime), 3000000000);
    ASSERT_TRUE(z_.Run("mtime " + Escape(Quote("t[1].txt")), &events));
    EXPECT_EQ(events.back().text, "3000000000");
    // A negative time is refused.
    EXPECT_FALSE(z_.Run("chmtime -1 " + Escape(Quote("t[1].txt"))));
    EXPECT_FALSE(z_.Run("mtime \"missing\""));
}

TEST_F(ZovozoFiles, TransfersAreByteExactAndResume)
{
    // Over 3 MiB with an odd tail, so the data spans many reads and the last one is short.
    const std::string data = RandomBytes(3 * 1024 * 1024 + 12345, 7);
    const std::string source = local_ + "/source ü.bin";
    WriteFile(source, data);

    std::vector<Event> events;
    ASSERT_TRUE(z_.Run("put " + Quote(source) + " " + Quote("up \"1\".bin"), &events));
    EXPECT_EQ(ReadFile(home_ + "/up \"1\".bin"), data);
    uint64_t progress = 0;
    for (const auto& e : events) {
        if (e.kind == ':') {
            // Each ':' event carries a count of bytes moved; their sum must equal the file size
            // exactly.
            progress += std::stoull(e.text);
        }
    }
    EXPECT_EQ(progress, data.size());
    EXPECT_GE(Count(events, '6'), 1);
    // quotaRequests counts the quota questions the session answered; the put must have asked at
    // least one.
    EXPECT_GE(z_.quotaRequests, 1);

    ASSERT_TRUE(z_.Run("get " + Quote("up \"1\".bin") + " " + Quote(local_ + "/down.bin"), &events));
    EXPECT_EQ(ReadFile(local_ + "/down.bin"), data);
    EXPECT_GE(Count(events, '5'), 1);

    // reget continues the local file from its size.
    WriteFile(local_ + "/partial.bin", data.substr(0, 1000001));
    // The odd length puts the resume point at an uneven offset into the file.
    ASSERT_TRUE(z_.Run("reget " + Quote("up \"1\".bin") + " " + Quote(local_ + "/partial.bin")));
    EXPECT_EQ(ReadFile(local_ + "/partial.bin"), data);

    // reput continues the remote file from its size.
    WriteFile(home_ + "/half.bin", data.substr(0, 2000003));
    GiveToUser(home_ + "/half.bin");
    ASSERT_TRUE(z_.Run("reput " + Quote(source) + " " + Quote("half.bin")));
    EXPECT_EQ(ReadFile(home_ + "/half.bin"), data);

    // An empty file, and failures that leave the connection usable.
    WriteFile(local_ + "/empty", "");
    // An empty source must still create the remote file and come back empty.
    ASSERT_TRUE(z_.Run("put " + Quote(local_ + "/empty") + " \"empty\""));
    ASSERT_TRUE(z_.Run("get \"empty\" " + Quote(local_ + "/empty-back")));
    EXPECT_EQ(ReadFile(local_ + "/empty-back"), "");
    EXPECT_FALSE(z_.Run("get \"missing\" " + Quote(local_ + "/x"), &events));
    EXPECT_TRUE(Find(events, '2'));
    // A missing local source and a local target folder that does not exist each fail; the pwd
    // after them shows the session still answers.
    EXPECT_FALSE(z_.Run("put " + Quote(local_ + "/missing") + " \"x\""));
    EXPECT_FALSE(z_.Run("get \"half.bin\" " + Quote(local_ + "/no/such/dir/x")));
    EXPECT_TRUE(z_.Run("pwd"));

    // A folder opens like a file but its reads fail: the get fails with the
    // server's reason, and the answers still due are collected, so the
    // session stays in step for the next transfer.
    ASSERT_EQ(mkdir((home_ + "/folder").c_str(), 0755), 0);
    EXPECT_FALSE(z_.Run("get \"folder\" " + Quote(local_ + "/folder-copy"), &events));
    const Event* error = Find(events, '2');
    ASSERT_TRUE(error);
    // rfind at position 0 is a prefix test: the reason must start with the folder's path and the
    // server's "Failure" text.
    EXPECT_EQ(error->text.rfind("Cannot read " + home_ + "/folder: Failure", 0), 0u) << error->text;
    // A full download right after the failure shows that no answer left over from the failed get
    // is read as part of this one.
    ASSERT_TRUE(z_.Run("get " + Quote("up \"1\".bin") + " " + Quote(local_ + "/again.bin")));
    EXPECT_EQ(ReadFile(local_ + "/again.bin"), data);
}

TEST_F(ZovozoFiles, QuotaAnswersLimitTheBytesMoved)
{
    const std::string data = RandomBytes(1000000, 3);
    WriteFile(local_ + "/q.bin", data);
    const uint64_t grant = 50000;
    // Every quota question gets 50000 bytes for the direction asked, in the
    // -<direction><bytes>,<n> form that ParseQuotaAnswer reads.
    z_.quota = [&](int direction) { return "-" + std::to_string(direction) + std::to_string(grant) + ",10"; };

    ASSERT_TRUE(z_.Run("put " + Quote(local_ + "/q.bin") + " \"q.bin\""));
    // 1000000 / 50000 = 20, so moving the whole file needs at least 20 questions.
    EXPECT_GE(uint64_t(z_.quotaRequests), data.size() / grant);
    EXPECT_EQ(ReadFile(home_ + "/q.bin"), data);

    // Reset so the count covers only the download.
    z_.quotaRequests = 0;
    ASSERT_TRUE(z_.Run("get \"q.bin\" " + Quote(local_ + "/q-back.bin")));
    EXPECT_GE(uint64_t(z_.quotaRequests), data.size() / grant);
    EXPECT_EQ(ReadFile(local_ + "/q-back.bin"), data);
}

// A file that changes while it is downloaded: each quota answer lets one
// read of 50,000 bytes go out, and the file is cut short or grows before the
// second answer. A cut inside a read gets a short answer and then the end of
// the file; growth past the size seen at the start is read to its new end.
TEST_F(ZovozoFiles, DownloadFollowsAFileThatChangesMeanwhile)
{
    const std::string data = RandomBytes(200000, 5);
    const std::string extra = RandomBytes(30000, 6);
    struct Case
    {
        const char* name;
        std::function<void(const std::string& path)> change;
        std::string expected;
    };
    // 75000 bytes cuts inside the second 50000-byte read (bytes 50000 to 100000); growth adds
    // 30000 bytes after the 200000 seen at the start.
    const std::vector<Case> cases = {
        {"cut", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 75000), 0); }, data.substr(0, 75000)},
        {"grown", [&](const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::app) << extra; },
         data + extra},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string remote = home_ + "/" + c.name + ".bin";
        WriteFile(remote, data);
        int answers = 0;
        // answers is captured by reference and starts at 0 for each case; the change happens while
        // answering the second question, after the first read has gone out.
        z_.quota = [&](int direction) {
            if (++answers == 2) {
                c.change(remote);
            }
            return "-" + std::to_string(direction) + "50000,10";
        };
        ASSERT_TRUE(z_.Run("get " + Quote(c.name + std::string(".bin")) + " " + Quote(local_ + "/" + c.name)));
        // At least two answers show the change really happened during the transfer.
        EXPECT_GE(answers, 2);
        EXPECT_EQ(ReadFile(local_ + "/" + c.name), c.expected);
    }
}

TEST(ZovozoInput, EndOfInputEndsTheProgram)
{
    const std::string program = ks::test::ProgramDir() + "/zovozo";
    // The input ends after two commands, so the program must exit with 0 instead of waiting; each
    // failed command ends with the done event "10".
    auto r = ks::test::RunProgram({program, "-v"}, {}, "pwd\nnonsense\n", std::chrono::seconds(5));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "0zoVozo started, protocol_version=2\n2Not connected\n10\n2Unknown command: nonsense\n10\n");

    // Also while connected, and in the middle of a password prompt.
    SshdPeer peer;
    // The key file logs in without a prompt, and the file named by ZOVOZO_KNOWN_HOSTS already
    // holds the peer's key, so no host-key question is asked.
    const std::string key = peer.AddClientKey();
    peer.Start();
    const ks::test::EnvList env = {{"ZOVOZO_KNOWN_HOSTS", peer.WriteKnownHosts()}};
    const std::string open = "open \"" + SshdPeer::User() + "@127.0.0.1\" " + std::to_string(peer.Port()) + "\n";
    r = ks::test::RunProgram({program, "-v"}, env, "keyfile \"" + key + "\"\n" + open + "pwd\n",
                             std::chrono::seconds(10));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("\n0\"" + peer.StartDir() + "\" is current directory\n"), std::string::npos) << r.out;
    // This input stops right after open, while the password prompt waits for an answer; the end of
    // input must still end the program with 0.
    r = ks::test::RunProgram({program, "-v"}, env, open, std::chrono::seconds(10));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("80Password:\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace ks::zovozo::test
