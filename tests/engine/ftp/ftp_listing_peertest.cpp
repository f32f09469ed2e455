// Directory listings through the whole FTP engine against proftpd: explicit
// TLS with resumed sessions on every data connection, in passive and active
// mode, through SOCKS 5 and HTTP CONNECT proxies and on ::1; the directory
// cache and the path cache; MLSD against LIST (with the "LIST -a" probe and
// the time-offset probe); and the directory change with CWD, CDUP and PWD.

#include "engine/capabilities.h"
#include "engine/commands.h"
#include "engine/listing/directory_listing.h"
#include "engine/net/proxy_socket.h"
#include "engine/option_index.h"
#include "engine/reply_codes.h"

#include "engine/support/ftp_client_session.h"
#include "engine/support/ftp_listing_checks.h"
#include "support/microsocks_peer.h"
#include "support/proftpd_peer.h"
#include "support/test_environment.h"
#include "support/tinyproxy_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <sys/stat.h>
#include <utime.h>

namespace {

using ks::test::CFtpClientSession;
using ks::test::Entries;
using ks::test::Entry;
using ks::test::kListingVerbs;
using ks::test::LastListingNotice;
using ks::test::Lines;
using ks::test::Sent;

// What FillHome puts in a server's home, sorted by name; dot files only
// when asked.
std::vector<Entry> HomeEntries(bool withHidden = false)
{
    std::vector<Entry> entries{{"alpha.txt", 5, false},
                               {"beta.bin", 1000, false},
                               {"gr\xC3\xBC\xC3\x9F" "e.txt", 4, false},
                               {"sub", 0, true},
                               {"with space.txt", 14, false}};
    if (withHidden) {
        entries.insert(entries.begin(), Entry{".hidden", 7, false});
    }
    return entries;
}

void FillHome(const std::string& home, time_t mtime)
{
    const auto put = [&](const std::string& name, const std::string& data) {
        const std::string path = home + "/" + name;
        ks::test::WriteWholeFile(path, data);
        struct utimbuf times{mtime, mtime};
        ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
    };
    put("alpha.txt", "alpha");
    put("beta.bin", std::string(1000, 'b'));
    put("gr\xC3\xBC\xC3\x9F" "e.txt", "gr\xC3\xBC");
    put("with space.txt", "with space txt");
    put(".hidden", "hidden!");
    ASSERT_EQ(::mkdir((home + "/sub").c_str(), 0755), 0);
    put("sub/inner.txt", "in");
    struct utimbuf times{mtime, mtime};
    ASSERT_EQ(utime((home + "/sub").c_str(), &times), 0);
}

// ---------------------------------------------------------------------------
// The same listing over every way to the server.

struct Route
{
    const char* name;
    PasvMode mode;
    CProxySocket::ProxyType proxy;
    bool ipv6;
    const char* modeCommand;  // the one data-connection command expected
};

[[maybe_unused]] void PrintTo(const Route& route, std::ostream* out)
{
    *out << route.name;
}

const Route kRoutes[] = {
    {"Passive", MODE_PASSIVE, CProxySocket::unknown, false, "PASV"},
    {"Active", MODE_ACTIVE, CProxySocket::unknown, false, "PORT"},
    // proftpd announces EPSV: through a proxy the data connection goes to
    // the server's name, so EPSV serves.
    {"Socks5", MODE_PASSIVE, CProxySocket::SOCKS5, false, "EPSV"},
    {"HttpConnect", MODE_PASSIVE, CProxySocket::HTTP, false, "EPSV"},
    // No proxy takes an incoming connection: active mode is not used.
    {"Socks5WithActiveModeSet", MODE_ACTIVE, CProxySocket::SOCKS5, false, "EPSV"},
    {"Ipv6Passive", MODE_PASSIVE, CProxySocket::unknown, true, "EPSV"},
    {"Ipv6Active", MODE_ACTIVE, CProxySocket::unknown, true, "EPRT"},
};

class FtpListingRoutes : public ::testing::TestWithParam<Route>
{
};

TEST_P(FtpListingRoutes, ListsOverExplicitTlsWithResumedSessions)
{
    const Route& route = GetParam();
    ks::test::ProftpdPeer::Options o;
    o.require_session_reuse = true;
    o.ipv6 = route.ipv6;
    ks::test::ProftpdPeer proftpd(o);
    proftpd.Start();
    setenv("SSL_CERT_FILE", proftpd.CaFile().c_str(), 1);
    FillHome(proftpd.HomeDir(), time(nullptr) - 86400);

    std::unique_ptr<ks::test::MicrosocksPeer> socks;
    std::unique_ptr<ks::test::TinyproxyPeer> http;
    CFtpClientSession session;
    int proxyPort = 0;
    if (route.proxy == CProxySocket::SOCKS5) {
        socks = std::make_unique<ks::test::MicrosocksPeer>("tester", "pw-1");
        socks->Start();
        proxyPort = socks->Port();
    }
    else if (route.proxy == CProxySocket::HTTP) {
        http = std::make_unique<ks::test::TinyproxyPeer>();
        http->Start();
        proxyPort = http->Port();
    }
    if (proxyPort) {
        session.options.SetIntOption(OPTION_PROXY_TYPE, route.proxy);
        session.options.SetStringOption(OPTION_PROXY_HOST, "127.0.0.1");
        session.options.SetIntOption(OPTION_PROXY_PORT, proxyPort);
        if (socks) {
            session.options.SetStringOption(OPTION_PROXY_USER, "tester");
            session.options.SetStringOption(OPTION_PROXY_PASS, "pw-1");
        }
    }
    session.server.SetPasvMode(route.mode);
    session.Connect(FTPES, proftpd.Port(), proftpd.User(), proftpd.Password(), proftpd.Address());
    EXPECT_EQ(!session.LogLinesStartingWith(wxString::Format("Connecting to 127.0.0.1:%d through proxy", proftpd.Port()))
                   .empty(),
              proxyPort != 0);

    // Two directories, each over a data connection of its own.
    ASSERT_EQ(session.Run(CListCommand(CServerPath("/"))), KS_REPLY_OK);
    auto root = session.Cached("/");
    ASSERT_TRUE(root);
    EXPECT_EQ(Entries(*root), HomeEntries(true));
    ASSERT_EQ(session.Run(CListCommand(CServerPath("/sub"))), KS_REPLY_OK);
    auto sub = session.Cached("/sub");
    ASSERT_TRUE(sub);
    EXPECT_EQ(Entries(*sub), (std::vector<Entry>{{"inner.txt", 2, false}}));

    for (const char* command : {"PASV", "EPSV", "PORT", "EPRT"}) {
        const size_t expected = std::string(command) == route.modeCommand ? 2 : 0;
        EXPECT_EQ(session.LogLinesStartingWith(command).size(), expected) << command;
    }
    EXPECT_EQ(session.LogLinesStartingWith("MLSD").size(), 2u);
    // The type stays in force from one listing to the next.
    EXPECT_EQ(session.LogLinesStartingWith("TYPE"), Lines{"TYPE I"});
}

INSTANTIATE_TEST_SUITE_P(Proftpd, FtpListingRoutes, ::testing::ValuesIn(kRoutes),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

class FtpListingProftpd : public ::testing::Test
{
protected:
    void Start(ks::test::ProftpdPeer::Options o = {})
    {
        o.tls = false;
        proftpd = std::make_unique<ks::test::ProftpdPeer>(o);
        proftpd->Start();
        home = proftpd->HomeDir();
    }

    int List(const wxString& path, const wxString& subDir = wxString(), int flags = 0)
    {
        return session.Run(CListCommand(CServerPath(path), subDir, flags));
    }

    std::unique_ptr<ks::test::ProftpdPeer> proftpd;
    std::string home;
    CFtpClientSession session;
};

// A listing the cache holds is not fetched again; a refresh fetches it.
TEST_F(FtpListingProftpd, SecondListingComesFromTheCache)
{
    Start();
    FillHome(home, time(nullptr) - 86400);
    session.Connect(FTP, proftpd->Port(), proftpd->User(), proftpd->Password());
    ASSERT_EQ(List("/"), KS_REPLY_OK);
    ASSERT_EQ(List("/sub"), KS_REPLY_OK);
    ASSERT_EQ(List("/"), KS_REPLY_OK);
    Sent(session, {});
    LastListingNotice(session);

    // A file appears on the server: the cached listing does not know it.
    ks::test::WriteWholeFile(home + "/late.txt", "late");
    ASSERT_EQ(List("/"), KS_REPLY_OK);
    EXPECT_TRUE(Sent(session, kListingVerbs).empty()) << "no command at all";
    auto notice = LastListingNotice(session);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->GetPath().GetPath(), "/");
    EXPECT_FALSE(notice->Failed());
    EXPECT_FALSE(notice->Modified());
    EXPECT_FALSE(session.CachedEntry("/", "late.txt"));

    // The engine answers from the cache without asking the connection, from
    // wherever the connection stands.
    ASSERT_EQ(List("/sub"), KS_REPLY_OK);
    EXPECT_TRUE(Sent(session, kListingVerbs).empty());
    ASSERT_TRUE(LastListingNotice(session));

    // A refresh lists again, where the connection still stands without a
    // CWD, elsewhere with a CWD but no PWD: the path cache knows the path.
    ASSERT_EQ(List("/sub", wxString(), LIST_FLAG_REFRESH), KS_REPLY_OK);
    EXPECT_EQ(Sent(session, kListingVerbs), Lines{"MLSD"});
    ASSERT_EQ(List("/", wxString(), LIST_FLAG_REFRESH), KS_REPLY_OK);
    EXPECT_EQ(Sent(session, kListingVerbs), (Lines{"CWD /", "MLSD"}));
    auto late = session.CachedEntry("/", "late.txt");
    ASSERT_TRUE(late);
    EXPECT_EQ(late->size, 4);
    notice = LastListingNotice(session);
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->Failed());
}

// One home listed by a server that speaks MLSD and by one that only has
// LIST: the same entries, sizes, kinds and (to the minute) times. The LIST
// side probes "LIST -a" for the dot file and the offset of its listed times
// with MDTM: proftpd lists UTC, the client's zone is three hours east.
TEST_F(FtpListingProftpd, MlsdAndListAgree)
{
    const time_t mtime = (time(nullptr) - 2 * 86400) / 60 * 60 + 17;
    ks::test::ProftpdPeer::Options mlsdOptions;
    mlsdOptions.tls = false;
    ks::test::ProftpdPeer mlsd(mlsdOptions);
    mlsd.Start();
    FillHome(mlsd.HomeDir(), mtime);
    ks::test::ProftpdPeer::Options listOptions;
    listOptions.advertise_mlst = false;
    Start(listOptions);
    FillHome(home, mtime);

    setenv("TZ", "XXX-3", 1);
    tzset();

    CFtpClientSession mlsdSession;
    mlsdSession.Connect(FTP, mlsd.Port(), mlsd.User(), mlsd.Password());
    ASSERT_EQ(mlsdSession.Run(CListCommand(CServerPath("/"))), KS_REPLY_OK);
    EXPECT_EQ(Sent(mlsdSession, kListingVerbs), (Lines{"CWD /", "PWD", "MLSD"}));
    auto byMlsd = mlsdSession.Cached("/");
    ASSERT_TRUE(byMlsd);

    session.options.SetIntOption(OPTION_VIEW_HIDDEN_FILES, 1);
    session.Connect(FTP, proftpd->Port(), proftpd->User(), proftpd->Password());
    ASSERT_EQ(List("/"), KS_REPLY_OK);
    Lines sent = Sent(session, kListingVerbs);
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(Lines(sent.begin(), sent.begin() + 4), (Lines{"CWD /", "PWD", "LIST", "LIST -a"}));
    EXPECT_TRUE(sent[4].StartsWith("MDTM ")) << sent[4];
    EXPECT_EQ(CServerCapabilities::GetCapability(session.server, cap_list_hidden), yes);
    int offset = 0;
    EXPECT_EQ(CServerCapabilities::GetCapability(session.server, cap_timezone_offset, &offset), yes);
    EXPECT_EQ(offset, 3 * 3600);
    auto byList = session.Cached("/");
    ASSERT_TRUE(byList);

    EXPECT_EQ(Entries(*byMlsd), HomeEntries(true));
    EXPECT_EQ(Entries(*byList), HomeEntries(true));
    const auto times = [](const CDirectoryListing& listing) {
        std::vector<std::pair<std::string, int64_t>> minutes;
        for (unsigned int i = 0; i < listing.GetCount(); ++i) {
            EXPECT_TRUE(listing[i].HasTime()) << listing[i].name;
            minutes.emplace_back(listing[i].name.ToStdString(wxConvUTF8), listing[i].time.GetMilliseconds() / 60000);
        }
        std::sort(minutes.begin(), minutes.end());
        return minutes;
    };
    EXPECT_EQ(times(*byList), times(*byMlsd));
    ASSERT_GT(byMlsd->GetCount(), 0u);
    EXPECT_EQ((*byMlsd)[0].time.GetMilliseconds() / 1000, mtime);

    // Both probes are done: one command, and the times keep their offset.
    ASSERT_EQ(List("/", wxString(), LIST_FLAG_REFRESH), KS_REPLY_OK);
    EXPECT_EQ(Sent(session, kListingVerbs), Lines{"LIST -a"});
    byList = session.Cached("/");
    ASSERT_TRUE(byList);
    EXPECT_EQ(times(*byList), times(*byMlsd));
}

// The directory change, step by step on one connection: what is sent for
// each listing, and how it ends.
TEST_F(FtpListingProftpd, ChangeDirWithCwdCdupAndPwd)
{
    Start();
    ASSERT_EQ(::mkdir((home + "/a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((home + "/a/b").c_str(), 0755), 0);
    ks::test::WriteWholeFile(home + "/a/f.txt", "f");
    session.Connect(FTP, proftpd->Port(), proftpd->User(), proftpd->Password());
    Sent(session, {});

    const int refresh = LIST_FLAG_REFRESH;
    const struct
    {
        const char* what;
        const char* path;
        const char* subDir;
        int flags;
        int result;
        bool refused;  // a CWD was refused
        Lines sent;
        const char* listed;  // the directory the last listing notice names; "" for none
    } steps[] = {
        {"a path", "/a/b", "", 0, KS_REPLY_OK, false, {"CWD /a/b", "PWD", "MLSD"}, "/a/b"},
        {"its parent", "/a/b", "..", 0, KS_REPLY_OK, false, {"CDUP", "PWD", "MLSD"}, "/a"},
        {"the parent again: the path cache knows it is there", "/a/b", "..", refresh, KS_REPLY_OK, false, {"MLSD"}, "/a"},
        {"a sub-directory of where it stands", "/a", "b", refresh, KS_REPLY_OK, false, {"CWD b", "PWD", "MLSD"}, "/a/b"},
        {"a path known only as a parent", "/a", "", refresh, KS_REPLY_OK, false, {"CWD /a", "PWD", "MLSD"}, "/a"},
        {"a known path needs no PWD", "/a/b", "", refresh, KS_REPLY_OK, false, {"CWD /a/b", "MLSD"}, "/a/b"},
        {"a missing directory", "/missing", "", 0, KS_REPLY_ERROR, true, {"CWD /missing"}, ""},
        {"a file is no directory", "/a", "f.txt", LIST_FLAG_LINK, KS_REPLY_LINKNOTDIR, true, {"CWD /a", "CWD f.txt"}, ""},
        {"a missing directory, falling back to where it stands", "/missing", "", LIST_FLAG_FALLBACK_CURRENT,
         KS_REPLY_OK, true, {"CWD /missing", "PWD"}, "/a"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        LastListingNotice(session);
        EXPECT_EQ(List(s.path, s.subDir, s.flags), s.result);
        // The server's refusal shows in the log.
        EXPECT_EQ(!session.LogLinesStartingWith("550 ").empty(), s.refused);
        EXPECT_EQ(Sent(session, kListingVerbs), s.sent);
        auto notice = LastListingNotice(session);
        if (*s.listed) {
            ASSERT_TRUE(notice);
            EXPECT_EQ(notice->GetPath().GetPath(), s.listed);
            EXPECT_FALSE(notice->Failed());
        }
        else {
            EXPECT_FALSE(notice);
        }
    }
    auto a = session.Cached("/a");
    ASSERT_TRUE(a);
    EXPECT_EQ(Entries(*a), (std::vector<Entry>{{"b", 0, true}, {"f.txt", 1, false}}));
}

}  // namespace
