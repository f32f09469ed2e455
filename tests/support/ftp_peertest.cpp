/*
 * Checks the two FTP peers the tests run against: one backed by ProFTPD and one scripted. Each
 * test sets a peer's options or script before Start(), then drives it, mostly through the Python
 * probe. Probe turns the probe's output into a map from step to result. Both peers are also driven
 * over raw TCP sockets, where PassivePort reads the data port out of a PASV reply. Results are
 * matched by prefix (rfind at 0) or substring, so only the reply code or a key word is pinned.
 */
#include "support/http_peer.h"
#include "support/proftpd_peer.h"
#include "support/scripted_ftp_peer.h"
#include "support/tcp_client.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ks::test::FtpTls;
using ks::test::ProftpdPeer;
using ks::test::ScriptedFtpPeer;

// Runs peers/ftp_probe.py: "<step>" -> "<result>" (plus "WELCOME", "LOGIN").
std::map<std::string, std::string> Probe(const std::string& mode, int port, const std::string& user,
                                         const std::string& password, const std::vector<std::string>& steps,
                                         const std::string& cafile = {})
{
    // The optional "--cafile" pair goes ahead of the positional mode, port, user and password; the
    // steps follow last, one argument each.
    std::vector<std::string> argv{ks::test::PeerPython(), ks::test::PeerScript("ftp_probe.py")};
    if (!cafile.empty()) {
        argv.insert(argv.end(), {"--cafile", cafile});
    }
    argv.insert(argv.end(), {mode, std::to_string(port), user, password});
    argv.insert(argv.end(), steps.begin(), steps.end());
    auto r = ks::test::RunProgram(argv);
    std::map<std::string, std::string> out;
    std::istringstream lines(r.out);
    std::string line;
    // Each output line is split at its first ": ", so "LIST: error 425 x: y" maps "LIST" to "error
    // 425 x: y". Lines without ": " are dropped, and a repeated key keeps its last value.
    while (std::getline(lines, line)) {
        const auto colon = line.find(": ");
        if (colon != std::string::npos) {
            out[line.substr(0, colon)] = line.substr(colon + 2);
        }
    }
    // Only when nothing was parsed does the probe's standard error land under "ERROR". Otherwise
    // `out["ERROR"]` in the failure messages reads as an empty string.
    if (out.empty()) {
        out["ERROR"] = r.err;
    }
    return out;
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The port of a "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)." reply.
int PassivePort(const std::string& reply)
{
    // For "227 Entering Passive Mode (127,0,0,1,195,80)." the six numbers read 127, 0, 0, 1, 195
    // and 80, with `comma` swallowing each separator; the port is 195*256+80 = 50000.
    const auto open = reply.find('(');
    std::istringstream fields(reply.substr(open + 1));
    int n[6] = {};
    char comma;
    fields >> n[0] >> comma >> n[1] >> comma >> n[2] >> comma >> n[3] >> comma >> n[4] >> comma >> n[5];
    return n[4] * 256 + n[5];
}

TEST(ProftpdPeer, PlainExplicitAndImplicitTlsWithSessionReuseRequired)
{
    ProftpdPeer ftp;
    ftp.Start();
    std::ofstream(ftp.HomeDir() + "/present.txt") << "hello";
    const auto [first, last] = ftp.PassivePorts();
    // The range is inclusive at both ends, so a difference of 9 means ten passive ports.
    ASSERT_EQ(last - first, 9);

    // "RAW PASV" yields the server's reply text as is, which PassivePort parses to check that it
    // falls within the configured range.
    auto plain = Probe("plain", ftp.Port(), ftp.User(), ftp.Password(),
                       {"FEAT", "PWD", "LIST", "STOR up.bin 5000", "RAW PASV"});
    EXPECT_EQ(plain["LOGIN"], "ok") << plain["ERROR"];
    EXPECT_TRUE(Has(plain["FEAT"], "MLST ")) << plain["FEAT"];
    EXPECT_TRUE(Has(plain["FEAT"], "AUTH TLS")) << plain["FEAT"];
    EXPECT_EQ(plain["PWD"], "/") << "chrooted into the home folder";
    EXPECT_TRUE(Has(plain["LIST"], "present.txt")) << plain["LIST"];
    const int pasv = PassivePort(plain["RAW PASV"]);
    EXPECT_GE(pasv, first);
    EXPECT_LE(pasv, last);

    // The certificate verifies against the peer's CA for "localhost".
    auto tls = Probe("explicit", ftp.Port(), ftp.User(), ftp.Password(), {"LIST", "RETR up.bin 4000"}, ftp.CaFile());
    // up.bin is the 5000 bytes the plain session just stored, so this session sees the same home
    // folder. Reading it with 4000 leaves the last 1000 bytes.
    EXPECT_TRUE(Has(tls["LIST"], "up.bin")) << tls["LIST"] << tls["ERROR"];
    EXPECT_EQ(tls["RETR up.bin 4000"], "1000 bytes");
    auto implicit = Probe("implicit", ftp.ImplicitPort(), ftp.User(), ftp.Password(), {"MLSD"}, ftp.CaFile());
    EXPECT_TRUE(Has(implicit["MLSD"], "type=file")) << implicit["MLSD"] << implicit["ERROR"];

    // Without a CA file and without reusing the control connection's TLS session on the data
    // connection, the server answers LIST with 425.
    auto noreuse = Probe("explicit-noreuse", ftp.Port(), ftp.User(), ftp.Password(), {"LIST"});
    EXPECT_EQ(noreuse["LIST"].rfind("error 425", 0), 0u) << noreuse["LIST"];
    // No steps are given, so only the login runs; a wrong password must come back as 530.
    auto wrong = Probe("plain", ftp.Port(), ftp.User(), "not the password", {});
    EXPECT_EQ(wrong["LOGIN"].rfind("error 530", 0), 0u) << wrong["LOGIN"];
}

TEST(ProftpdPeer, SessionReuseOffMlstHiddenTlsRequired)
{
    ProftpdPeer::Options options;
    options.require_session_reuse = false;
    options.advertise_mlst = false;
    options.require_tls = true;
    // A passive_ports of 0 leaves the range unset, which PassivePorts reports as (0, 0).
    options.passive_ports = 0;
    ProftpdPeer ftp(options);
    ftp.Start();
    EXPECT_EQ(ftp.PassivePorts(), std::make_pair(0, 0));

    auto noreuse = Probe("explicit-noreuse", ftp.Port(), ftp.User(), ftp.Password(), {"FEAT", "LIST", "MLSD"});
    // With session reuse no longer required, the same mode that got 425 above must now get a LIST
    // without an error.
    EXPECT_EQ(noreuse["LIST"], "") << "accepted without session reuse";
    EXPECT_FALSE(Has(noreuse["FEAT"], "MLST")) << noreuse["FEAT"];
    // MLST is missing from FEAT, yet MLSD must still be answered rather than refused.
    EXPECT_FALSE(Has(noreuse["MLSD"], "error")) << "MLSD still answers: " << noreuse["MLSD"];
    auto implicit = Probe("explicit-noreuse", ftp.Port(), ftp.User(), ftp.Password(), {"LIST"});
    EXPECT_EQ(implicit["LOGIN"], "ok");

    // With TLS required, a plain login is refused with 550.
    auto plain = Probe("plain", ftp.Port(), ftp.User(), ftp.Password(), {});
    EXPECT_TRUE(Has(plain["LOGIN"], "error 550")) << plain["LOGIN"];
}

TEST(ScriptedFtpPeer, RawListingScriptedRepliesAndRemovedCommands)
{
    ScriptedFtpPeer ftp;
    const std::string listing = "12-01-20  03:04PM       <DIR>          Folder One\r\n"
                                "12-01-20  03:05PM                 1234 r\xe9sum\xe9.txt\r\n";
    // Everything is scripted before Start(). Disabled commands get 500 and vanish from FEAT. Reply
    // replaces a reply line, while RawReply sends the bytes unchanged. Delay holds the reply for
    // 0.3 s, and HangUpOn drops the connection.
    ftp.SetListing(listing);
    ftp.Disable("MLSD");
    ftp.Disable("MLST");
    ftp.Reply("SYST", "215 Windows_NT");
    ftp.RawReply("HELP", "214-first\r\n214 last\r\n");
    ftp.Delay("NOOP", 0.3);
    ftp.HangUpOn("SITE");
    ftp.SetBanner("Microsoft FTP Service");
    ftp.Start();

    // Raw bytes, so read the listing over our own sockets.
    ks::test::TcpClient control;
    ASSERT_TRUE(control.Connect(ftp.Port()));
    EXPECT_EQ(control.ReadFtpReply(), "220 Microsoft FTP Service");
    control.SendLine("USER " + ftp.User());
    EXPECT_EQ(control.ReadFtpReply().substr(0, 3), "331");
    control.SendLine("PASS " + ftp.Password());
    EXPECT_EQ(control.ReadFtpReply().substr(0, 3), "230");
    control.SendLine("SYST");
    EXPECT_EQ(control.ReadFtpReply(), "215 Windows_NT");
    control.SendLine("HELP");
    // The two raw reply lines come back joined by "\n", without their CRLFs.
    EXPECT_EQ(control.ReadFtpReply(), "214-first\n214 last");
    control.SendLine("FEAT");
    const std::string feat = control.ReadFtpReply();
    EXPECT_FALSE(Has(feat, "MLST")) << feat;
    control.SendLine("MLSD");
    EXPECT_EQ(control.ReadFtpReply().substr(0, 3), "500");
    control.SendLine("PASV");
    const std::string pasv = control.ReadFtpReply();
    // The data connection is opened after PASV and before LIST, so the listing can be read in full
    // and compared byte for byte.
    ks::test::TcpClient data;
    ASSERT_TRUE(data.Connect(PassivePort(pasv))) << pasv;
    control.SendLine("LIST");
    EXPECT_EQ(control.ReadFtpReply().substr(0, 1), "1");  // 125 or 150: whether the server accepted yet
    EXPECT_EQ(data.ReadAll(), listing);
    EXPECT_EQ(control.ReadFtpReply().substr(0, 3), "226");
    control.SendLine("NOOP");
    // The first read gives up after 100 ms and gets nothing, since NOOP is held for 0.3 s. The
    // next read, with the default wait, gets the 200.
    EXPECT_EQ(control.ReadFtpReply(std::chrono::milliseconds(100)), "") << "delayed";
    EXPECT_EQ(control.ReadFtpReply().substr(0, 3), "200");
    control.SendLine("SITE CHMOD 644 x");
    // The peer closes on SITE, so reading to the end returns nothing.
    EXPECT_EQ(control.ReadAll(), "") << "hung up";

    // Every received command is recorded in order, including the SITE the peer hung up on.
    const auto commands = ftp.Commands();
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0], "USER " + ftp.User());
    EXPECT_EQ(commands.back(), "SITE CHMOD 644 x");
}

TEST(ScriptedFtpPeer, TransfersCutShortOnDemand)
{
    struct Case
    {
        bool hang_up;
        const char* retr;  // what the probe saw
        const char* noop;  // whether the session survived
    };
    // Cutting the transfer after 1000 bytes gives 426 and leaves the session alive (NOOP gets
    // 200). Hanging up after 1000 bytes ends the control connection too, so both steps fail.
    const Case cases[] = {{false, "error 426", "200"}, {true, "error", "error"}};
    for (const auto& c : cases) {
        ScriptedFtpPeer ftp;
        if (c.hang_up) {
            ftp.HangUpAfter(1000);
        } else {
            ftp.AbortTransfersAfter(1000);
        }
        ftp.Start();
        // A fresh peer per case; the 100000-byte file is far past the 1000-byte cut.
        std::ofstream(ftp.RootDir() + "/big.bin") << std::string(100000, 'b');
        auto r = Probe("plain", ftp.Port(), ftp.User(), ftp.Password(), {"RETR big.bin", "RAW NOOP"});
        EXPECT_EQ(r["RETR big.bin"].rfind(c.retr, 0), 0u) << r["RETR big.bin"];
        EXPECT_EQ(r["RAW NOOP"].rfind(c.noop, 0), 0u) << r["RAW NOOP"];
    }
}

TEST(ScriptedFtpPeer, ExplicitAndImplicitTlsWithOrWithoutSessionReuse)
{
    ScriptedFtpPeer explicit_ftp;
    explicit_ftp.UseTls(FtpTls::explicit_tls);
    explicit_ftp.RequireTls();
    explicit_ftp.RequireSessionReuse();
    explicit_ftp.Start();
    auto ok = Probe("explicit", explicit_ftp.Port(), explicit_ftp.User(), explicit_ftp.Password(),
                    {"STOR a.bin 3000", "RETR a.bin"}, explicit_ftp.CaFile());
    EXPECT_EQ(ok["RETR a.bin"], "3000 bytes") << ok["ERROR"];
    auto noreuse = Probe("explicit-noreuse", explicit_ftp.Port(), explicit_ftp.User(), explicit_ftp.Password(),
                         {"LIST"});
    // This peer refuses a data connection without session reuse with 522, where ProFTPD answered
    // 425.
    EXPECT_EQ(noreuse["LIST"].rfind("error 522", 0), 0u) << noreuse["LIST"];
    auto plain = Probe("plain", explicit_ftp.Port(), explicit_ftp.User(), explicit_ftp.Password(), {});
    EXPECT_NE(plain["LOGIN"], "ok") << "TLS required";

    ScriptedFtpPeer implicit_ftp;
    implicit_ftp.UseTls(FtpTls::implicit_tls);
    implicit_ftp.Start();
    auto implicit = Probe("implicit", implicit_ftp.Port(), implicit_ftp.User(), implicit_ftp.Password(), {"LIST"},
                          implicit_ftp.CaFile());
    EXPECT_EQ(implicit["LOGIN"], "ok") << implicit["ERROR"];
    // This mode expects a plain greeting first, but the implicit port starts with TLS, so the
    // login cannot succeed.
    auto implicit_noreuse = Probe("explicit-noreuse", implicit_ftp.Port(), implicit_ftp.User(),
                                  implicit_ftp.Password(), {});
    EXPECT_NE(implicit_noreuse["LOGIN"], "ok") << "no plain greeting on the implicit port";
}

}  // namespace
