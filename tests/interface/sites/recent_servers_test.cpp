/*
 * Tests the recent-servers history file. Each case writes a starting file through the XML server
 * writer, sets the kiosk mode on a fresh options object, runs at most one RecentServersFile call
 * and then compares what Load returns with what the file itself holds, decoded entry by entry.
 * Other tests check that a record which does not parse is dropped, that a new file gets mode 0600
 * with no password in clear, and that two forked processes adding at once both keep their servers.
 */
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/app/xml_file.h"
#include "interface/app/xml_helpers.h"
#include "interface/sites/recent_servers_file.h"
#include "sites_test_support.h"

#include <tinyxml.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Port 21 and user "user" are fixed, so two records differ only in host or password, which is what
// the duplicate and password-replacement cases rely on.
CServer Server(const std::string& host, const std::string& pass = "secret", LogonType logon = NORMAL)
{
    CServer server;
    server.SetHost(wxString::FromUTF8(host), 21);
    server.SetLogonType(logon);
    server.SetUser("user", wxString::FromUTF8(pass));
    return server;
}

// Hosts "hN.example" with passwords "pN" for N from first to first+count-1; e.g. Numbered(1, 3)
// gives h1/p1, h2/p2 and h3/p3.
std::vector<CServer> Numbered(int first, int count)
{
    std::vector<CServer> servers;
    for (int i = first; i < first + count; ++i) {
        servers.push_back(Server("h" + std::to_string(i) + ".example", "p" + std::to_string(i)));
    }
    return servers;
}

// "host:password" per entry, or "host:ask" for a record without one.
std::string Describe(const CServer& server)
{
    // For an ASK record the password field is never compared, so a kiosk mode 1 record reads
    // "k:ask" whatever it holds.
    const std::string pass = server.GetLogonType() == ASK ? "ask" : server.GetPass().utf8_string();
    return server.GetHost().utf8_string() + ":" + pass;
}

std::vector<std::string> Describe(const std::list<CServer>& servers)
{
    std::vector<std::string> out;
    for (const CServer& server : servers) {
        out.push_back(Describe(server));
    }
    return out;
}

class RecentServers : public ::testing::Test
{
protected:
    void SetUp() override { ks::test::EnsureWx(); }

    // Pending events run after the options are destroyed so nothing left by this test reaches the
    // next one.
    void TearDown() override
    {
        COptions::Destroy();
        ks::test::ProcessPendingEvents();
    }

    // Creates the options object anew; the case loop destroys it at the end of each case before
    // the next call.
    void SetKiosk(int mode) { COptions::Create(CLocalPath())->SetIntOption(OPTION_DEFAULT_KIOSKMODE, mode); }

    std::string File() const { return env_.SettingsDir() + "recentservers.xml"; }

    // The file as another client's writer left it: one record per server,
    // with the password whatever the kiosk mode.
    void Put(const std::vector<CServer>& servers)
    {
        CXmlFile file(wxString::FromUTF8(File()));
        // The list element goes under the root that CreateEmpty returns, the same place Stored
        // looks for it.
        TiXmlElement* list = file.CreateEmpty()->LinkEndChild(new TiXmlElement("RecentServers"))->ToElement();
        for (const CServer& server : servers) {
            SetServer(list->LinkEndChild(new TiXmlElement("Server"))->ToElement(), server);
        }
        ASSERT_TRUE(file.Save(false));
    }

    // The entries stored in the file, each decoded as "host:password";
    // "unreadable" for one that does not parse.
    std::vector<std::string> Stored() const
    {
        std::vector<std::string> out;
        TiXmlDocument doc;
        if (!doc.LoadFile(File().c_str())) {
            return {"no file"};
        }
        // A file with no RecentServers list yields an empty result, which is how a cleared file
        // compares equal to {}.
        TiXmlElement* list = doc.FirstChildElement("Kestrelon3")->FirstChildElement("RecentServers");
        for (TiXmlElement* e = list ? list->FirstChildElement("Server") : nullptr; e;
             e = e->NextSiblingElement("Server")) {
            CServer server;
            out.push_back(GetServer(e, server) ? Describe(server) : "unreadable");
        }
        return out;
    }

    static std::vector<std::string> Hosts(int first, int count)
    {
        std::vector<std::string> out;
        for (const CServer& server : Numbered(first, count)) {
            out.push_back(Describe(server));
        }
        return out;
    }

    ks::test::SitesTestEnvironment env_;
};

TEST_F(RecentServers, ReadingAddingAndClearing)
{
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case
    {
        const char* what;
        int kiosk;
        std::vector<CServer> file;
        std::function<void()> action;
        std::vector<std::string> list;    // Load() afterwards
        std::vector<std::string> stored;  // the file afterwards
    };
    // Twelve entries exceed the ten the history keeps; the first case shows that Load alone trims
    // the file to ten.
    const std::vector<CServer> twelve = Numbered(1, 12);
    std::vector<CServer> duplicates = Numbered(1, 3);
    // Gives h1, h1, h2, h3: the first server repeated right after itself.
    duplicates.insert(duplicates.begin() + 1, duplicates[0]);
    const Case cases[] = {
        {"twelve entries: ten read, the file rewritten with ten", 0, twelve, nullptr, Hosts(1, 10), Hosts(1, 10)},
        {"exact duplicates count once and stay in the file", 0, duplicates, nullptr, Hosts(1, 3),
         join({"h1.example:p1", "h1.example:p1"}, Hosts(2, 2))},
        {"equal but for the password: moved first with the new password", 0, Numbered(1, 5),
         [] { RecentServersFile::Add(Server("h4.example", "new")); },
         {"h4.example:new", "h1.example:p1", "h2.example:p2", "h3.example:p3", "h5.example:p5"},
         {"h4.example:new", "h1.example:p1", "h2.example:p2", "h3.example:p3", "h5.example:p5"}},
        {"an eleventh server drops the oldest", 0, Numbered(1, 10), [] { RecentServersFile::Add(Server("new")); },
         join({"new:secret"}, Hosts(1, 9)), join({"new:secret"}, Hosts(1, 9))},
        {"a duplicate pair is folded by the next write", 0, duplicates, [] { RecentServersFile::Add(Server("x")); },
         join({"x:secret"}, Hosts(1, 3)), join({"x:secret"}, Hosts(1, 3))},
        {"into a missing file", 0, {}, [] { RecentServersFile::Add(Server("first")); }, {"first:secret"},
         {"first:secret"}},
        {"kiosk mode 1 keeps no password", 1, {}, [] { RecentServersFile::Add(Server("k")); }, {"k:ask"}, {"k:ask"}},
        {"kiosk mode 2 writes nothing", 2, Numbered(1, 2), [] { RecentServersFile::Add(Server("k")); }, Hosts(1, 2),
         Hosts(1, 2)},
        {"clearing", 0, Numbered(1, 4), [] { RecentServersFile::Clear(); }, {}, {}},
        {"clearing in kiosk mode 2 still writes", 2, Numbered(1, 4), [] { RecentServersFile::Clear(); }, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts with no file; unlink failing when none exists is harmless.
        unlink(File().c_str());
        // An empty starting list means no file at all, which the "into a missing file" case needs.
        if (!c.file.empty()) {
            Put(c.file);
        }
        SetKiosk(c.kiosk);
        if (c.action) {
            c.action();
        }
        // Load runs after the action, so a case without one checks what reading alone does to the
        // file.
        EXPECT_EQ(Describe(RecentServersFile::Load()), c.list);
        EXPECT_EQ(Stored(), c.stored);
        // Destroyed here so the next case's SetKiosk builds options carrying its own kiosk mode.
        COptions::Destroy();
        ks::test::ProcessPendingEvents();
    }
    EXPECT_TRUE(env_.errorBoxes.boxes.empty());
}

TEST_F(RecentServers, UnreadableEntriesAreDroppedAndTheFileIsPrivate)
{
    ks::test::WriteFile(File(), R"(<?xml version="1.0" encoding="UTF-8"?>
<Kestrelon3><RecentServers>
<Server><Host>good.example</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><User>u</User><Logontype>1</Logontype><Pass encoding="base64">cHc=</Pass><TimezoneOffset>0</TimezoneOffset><PasvMode>MODE_DEFAULT</PasvMode><MaximumMultipleConnections>0</MaximumMultipleConnections><EncodingType>Auto</EncodingType><BypassProxy>0</BypassProxy></Server>
<Server><Port>21</Port></Server>
</RecentServers></Kestrelon3>
)");
    // The second record has only a port and no host; it leaves the list and, as the next check
    // shows, the rewritten file as well.
    const std::vector<std::string> list = Describe(RecentServersFile::Load());
    EXPECT_EQ(list, (std::vector<std::string>{"good.example:pw"}));
    EXPECT_EQ(Stored(), list);

    unlink(File().c_str());
    // Added into a missing file, so the mode checked is that of a freshly created one.
    RecentServersFile::Add(Server("a"));
    EXPECT_EQ(ks::test::Mode(File()), 0600u);
    // Stored Base64-encoded, never in clear.
    EXPECT_EQ(ks::test::ReadFile(File()).find("secret"), std::string::npos);
}

TEST_F(RecentServers, TwoProcessesAddingAtOnceBothKeepTheirServers)
{
    // The pipe is a start gate: each child blocks in read until the parent closes both ends, then
    // read returns end of file and both children begin adding at the same moment.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int first : {1, 6}) {
        const pid_t pid = fork();
        if (pid == 0) {
            // Without closing its own write end the child would hold the pipe open and its read
            // would never return.
            close(go[1]);
            char c;
            (void)!read(go[0], &c, 1);
            // First child adds h1 to h5, second h6 to h10; ten in all, exactly the history's size,
            // so none drops out.
            for (const CServer& server : Numbered(first, 5)) {
                RecentServersFile::Add(server);
            }
            // _exit leaves without running the exit handlers and static destructors copied from
            // the parent's test process.
            _exit(0);
        }
        children.push_back(pid);
    }
    close(go[0]);
    close(go[1]);  // both start together
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> list = Describe(RecentServersFile::Load());
    // Sorted because the interleaving of the two writers decides the order.
    std::sort(list.begin(), list.end());
    std::vector<std::string> expected = Hosts(1, 10);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(list, expected);
}

}  // namespace
