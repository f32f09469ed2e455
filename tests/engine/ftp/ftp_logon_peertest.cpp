// Logons of the FTP control connection against real servers: proftpd for
// plain FTP, explicit and implicit TLS with certificates that verify or not,
// and the scriptable server for what proftpd does not do on demand (odd
// replies, FTP-proxy login sequences, refused TLS, keep-alive). A real sshd
// stands for the SFTP server that an FTP logon must recognise.

#include "engine/capabilities.h"
#include "engine/ftp/ftp_keep_alive.h"
#include "engine/kestrelon_engine_context.h"
#include "engine/net/certificate.h"
#include "engine/option_index.h"
#include "engine/reply_codes.h"
#include "engine/support/engine_harness.h"
#include "engine/support/memory_options.h"
#include "support/proftpd_peer.h"
#include "support/root_cases.h"
#include "support/scripted_ftp_peer.h"
#include "support/sshd_peer.h"
#include "support/test_certificates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using ks::test::CEngineHarness;
using ks::test::CMemoryOptions;
using ks::test::ProftpdPeer;
using ks::test::ScriptedFtpPeer;

// Upper bound, in milliseconds, for Connect to wait for the connect's final reply.
constexpr int kReplyTimeoutMs = 20000;

struct LogLine
{
    LogMessageType type;
    std::string text;
};

// What the test said to the certificate questions, and what they carried.
struct CertificateQuestion
{
    // Taken from the notification before the test answers it. failures is a bit mask, checked
    // below against CERTVERIFY_UNKNOWN_ISSUER.
    bool verified;
    unsigned int failures;
};

// Set before the engine exists, which reads some of them once.
CMemoryOptions& Configure(CMemoryOptions& options)
{
    // No reconnect attempts and no delay, so a failed connect is not retried and its first reply
    // code is the one Connect returns.
    options.SetIntOption(OPTION_RECONNECTCOUNT, 0);
    options.SetIntOption(OPTION_RECONNECTDELAY, 0);
    // Every command and reply reaches the log, also of a logon that worked.
    options.SetIntOption(OPTION_LOGGING_SHOW_DETAILED_LOGS, 1);
    return options;
}

// Each test gets fresh options, an engine context built from them, and a harness on that context.
// Members are initialised in declaration order, so options must stay above context and context
// above h. log, questions and challenges collect what the logon produced, for the checks that
// follow.
class FtpLogon : public ::testing::Test
{
protected:
    // The collected log is printed only when the test has failed.
    void TearDown() override
    {
        if (HasFailure()) {
            CollectLog();
            for (const auto& l : log) {
                std::printf("log %d: %s\n", static_cast<int>(l.type), l.text.c_str());
            }
        }
    }

    // Always a NORMAL logon. The host defaults to the loopback address where the local peers
    // listen.
    static CServer MakeServer(ServerProtocol protocol, int port, const std::string& user, const std::string& pass,
                              const wxString& host = "127.0.0.1")
    {
        CServer server;
        server.SetProtocol(protocol);
        EXPECT_TRUE(server.SetHost(host, static_cast<unsigned int>(port)));
        server.SetLogonType(NORMAL);
        EXPECT_TRUE(server.SetUser(wxString::FromUTF8(user), wxString::FromUTF8(pass)));
        return server;
    }

    // Connects and answers every certificate question with `trust`; the
    // reply code of the connect, -1 when it did not end in time.
    int Connect(const CServer& server, bool trust = true)
    {
        // -2 stands for a connect that did not even start asynchronously, which is different from
        // -1, the timeout.
        if (h.engine.Execute(CConnectCommand(server, false)) != KS_REPLY_WOULDBLOCK) {
            return -2;
        }
        // Each pass answers at most one async request or returns on the operation notification.
        // Otherwise it waits for new events, at most 50 ms at a time, against the event count read
        // before this pass's drain.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
        for (;;) {
            const int seen = h.events.Count();
            h.Drain();
            for (auto it = h.backlog.begin(); it != h.backlog.end(); ++it) {
                if ((*it)->GetID() == NotificationId::asyncrequest) {
                    // The request is taken out of its backlog entry so it can be handed back to
                    // the engine. The loop breaks after the erase because the iterator is no
                    // longer valid, and the next pass scans from the start.
                    std::unique_ptr<CAsyncRequestNotification> request(
                        static_cast<CAsyncRequestNotification*>(it->release()));
                    h.backlog.erase(it);
                    Answer(request, trust);
                    break;
                }
                if ((*it)->GetID() == NotificationId::operation) {
                    // The operation notification ends the connect. Its reply code is read before
                    // the entry is erased, and the log is collected before returning so the checks
                    // see every line.
                    const int code = static_cast<COperationNotification&>(**it).nReplyCode;
                    h.backlog.erase(it);
                    CollectLog();
                    return code;
                }
            }
            // The deadline is checked only after a full scan, so a reply already in the backlog
            // wins over the timeout.
            if (std::chrono::steady_clock::now() >= deadline) {
                CollectLog();
                return -1;
            }
            h.events.WaitBeyond(seen, 50);
        }
    }

    void Answer(std::unique_ptr<CAsyncRequestNotification>& request, bool trust)
    {
        // Certificate questions are recorded with what they carried, then answered with trust.
        // Interactive logins record the challenge and mark a password as set only when
        // interactivePassword is not empty. Any other request goes back unchanged.
        if (request->GetRequestID() == RequestId::certificate) {
            auto& certificate = static_cast<CCertificateNotification&>(*request);
            questions.push_back({certificate.IsVerified(), certificate.GetVerifyFailures()});
            certificate.SetTrusted(trust);
        }
        else if (request->GetRequestID() == RequestId::interactiveLogin) {
            auto& login = static_cast<CInteractiveLoginNotification&>(*request);
            challenges.push_back(login.GetChallenge().ToStdString(wxConvUTF8));
            login.passwordSet = !interactivePassword.empty();
            // The user name is kept; only the password on the notification's server changes.
            login.server.SetUser(login.server.GetUser(), wxString::FromUTF8(interactivePassword));
        }
        EXPECT_TRUE(h.engine.SetAsyncRequestReply(request));
    }

    // Moves the log lines out of the backlog into `log`.
    void CollectLog()
    {
        // Only log messages are moved out. Operation and async request notifications stay in the
        // backlog for Connect, and it = erase(it) keeps the walk valid.
        h.Drain();
        for (auto it = h.backlog.begin(); it != h.backlog.end();) {
            if ((*it)->GetID() == NotificationId::logmsg) {
                const auto& line = static_cast<const CLogmsgNotification&>(**it);
                log.push_back({line.msgType, line.msg.ToStdString(wxConvUTF8)});
                it = h.backlog.erase(it);
            }
            else {
                ++it;
            }
        }
    }

    bool Logged(LogMessageType type, const std::string& text) const
    {
        return std::any_of(log.begin(), log.end(), [&](const LogLine& l) { return l.type == type && l.text == text; });
    }

    bool LoggedStart(LogMessageType type, const std::string& start) const
    {
        // rfind(start, 0) == 0 is a prefix test.
        return std::any_of(log.begin(), log.end(),
                           [&](const LogLine& l) { return l.type == type && l.text.rfind(start, 0) == 0; });
    }

    // Looks at lines of every type, so a secret showing up in any status, command or reply is
    // caught.
    bool LoggedAnywhere(const std::string& part) const
    {
        return std::any_of(log.begin(), log.end(), [&](const LogLine& l) { return l.text.find(part) != std::string::npos; });
    }

    // The commands sent, in order.
    std::vector<std::string> Commands() const
    {
        std::vector<std::string> out;
        for (const auto& l : log) {
            if (l.type == LogMessageType::Command) {
                out.push_back(l.text);
            }
        }
        return out;
    }

    static bool Has(const std::vector<std::string>& lines, const std::string& line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // setenv with overwrite set replaces any earlier value, and the variable stays set for the
    // rest of the process.
    void TrustCa(const std::string& caFile) { setenv("SSL_CERT_FILE", caFile.c_str(), 1); }

    CMemoryOptions options;
    CKestrelonEngineContext context{Configure(options)};
    CEngineHarness h{context};
    std::vector<LogLine> log;
    std::vector<CertificateQuestion> questions;
    std::vector<std::string> challenges;
    // Left empty, an interactive login is answered with no password set.
    std::string interactivePassword;
};

// proftpd

TEST_F(FtpLogon, ProftpdPlainAndExplicitAndImplicitTls)
{
    struct Case
    {
        const char* name;
        ServerProtocol protocol;
        bool implicitPort;
        bool tlsRefused;
    };
    const Case cases[] = {
        {"insecure FTP", INSECURE_FTP, false, false},
        {"FTP with explicit TLS if available", FTP, false, false},
        {"FTPES", FTPES, false, false},
        {"FTPS", FTPS, true, false},
    };
    // One proftpd serves all four cases. Its CA is trusted before the loop so each TLS certificate
    // verifies.
    ProftpdPeer ftp;
    ftp.Start();
    TrustCa(ftp.CaFile());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture lives across the cases, so each case starts with an empty log and no
        // recorded questions.
        log.clear();
        questions.clear();
        CServer server = MakeServer(c.protocol, c.implicitPort ? ftp.ImplicitPort() : ftp.Port(), ftp.User(),
                                    ftp.Password());
        // The SITE command works on a file that does not exist, so its failure must not keep NOOP
        // from being sent last.
        ASSERT_TRUE(server.SetPostLoginCommands({"SITE CHMOD 644 missing-file", "NOOP"}));
        ASSERT_EQ(Connect(server), KS_REPLY_OK);
        EXPECT_TRUE(h.engine.IsConnected());
        EXPECT_TRUE(Logged(LogMessageType::Status, "Connected"));

        const auto commands = Commands();
        const bool tls = c.protocol != INSECURE_FTP;
        // AUTH is sent only for explicit TLS. FTPS starts TLS on the implicit port, yet all three
        // TLS protocols send PBSZ and PROT.
        EXPECT_EQ(Has(commands, "AUTH TLS"), c.protocol == FTP || c.protocol == FTPES);
        EXPECT_EQ(Has(commands, "PBSZ 0"), tls);
        EXPECT_EQ(Has(commands, "PROT P"), tls);
        // The log shows the password only as "****", and its text appears nowhere.
        EXPECT_TRUE(Has(commands, "PASS ****"));
        EXPECT_FALSE(LoggedAnywhere(ftp.Password()));
        // Post-login commands go out whatever the server answers.
        EXPECT_TRUE(Has(commands, "SITE CHMOD 644 missing-file"));
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands.back(), "NOOP");
        if (tls) {
            // One certificate question per TLS connect, verified with no failures because the
            // peer's CA is trusted.
            ASSERT_EQ(questions.size(), 1u);
            EXPECT_TRUE(questions[0].verified);
            EXPECT_EQ(questions[0].failures, 0u);
        }
        else {
            EXPECT_TRUE(questions.empty());
        }

        // The features of proftpd's FEAT reply.
        wxString facts;
        // The capabilities are stored for the server and read after the connect. facts receives
        // the MLSD facts, compared in lower case.
        EXPECT_EQ(CServerCapabilities::GetCapability(server, cap_utf8), yes);
        EXPECT_EQ(CServerCapabilities::GetCapability(server, cap_mlsd, &facts), yes);
        EXPECT_NE(facts.Lower().Find("modify"), wxNOT_FOUND);
        EXPECT_TRUE(Has(commands, "OPTS UTF8 ON"));
        EXPECT_TRUE(Has(commands, "CLNT Kestrelon"));

        // The same engine is used for the next case, so this connect is closed and its reply
        // awaited first.
        h.engine.Execute(CDisconnectCommand());
        h.WaitForReply();
    }
}

TEST_F(FtpLogon, ProftpdSecondConnectionSkipsSystAndFeat)
{
    ProftpdPeer ftp;
    ftp.Start();
    const CServer server = MakeServer(INSECURE_FTP, ftp.Port(), ftp.User(), ftp.Password());
    ASSERT_EQ(Connect(server), KS_REPLY_OK);
    EXPECT_TRUE(Has(Commands(), "FEAT"));
    h.engine.Execute(CDisconnectCommand());
    h.WaitForReply();

    // Capabilities learned on the first connect are kept for the same server, so the second logon
    // skips SYST and FEAT but still turns on UTF-8.
    log.clear();
    ASSERT_EQ(Connect(server), KS_REPLY_OK);
    EXPECT_FALSE(Has(Commands(), "SYST"));
    EXPECT_FALSE(Has(Commands(), "FEAT"));
    EXPECT_TRUE(Has(Commands(), "OPTS UTF8 ON"));
}

TEST_F(FtpLogon, ProftpdUntrustedCertificate)
{
    struct Case
    {
        const char* name;
        ServerProtocol protocol;
        bool trust;
        int reply;
    };
    const Case cases[] = {
        {"explicit, trusted by the user", FTPES, true, KS_REPLY_OK},
        {"explicit, refused", FTPES, false, KS_REPLY_CRITICALERROR | KS_REPLY_ERROR | KS_REPLY_DISCONNECTED},
        {"implicit, trusted by the user", FTPS, true, KS_REPLY_OK},
        {"implicit, refused", FTPS, false, KS_REPLY_CRITICALERROR | KS_REPLY_ERROR | KS_REPLY_DISCONNECTED},
    };
    // A self-signed certificate that the shared CA file does not sign, so verification must fail
    // with an unknown issuer.
    const ks::test::ServerCertificate selfSigned = ks::test::SharedCertificates().SelfSigned();
    ProftpdPeer::Options o;
    o.cert_file = selfSigned.cert_file;
    o.key_file = selfSigned.key_file;
    ProftpdPeer ftp(o);
    ftp.Start();
    // The system's trust store, whatever it holds, knows no throw-away CA.
    TrustCa(ks::test::SharedCertificates().CaFile());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        questions.clear();
        const CServer server = MakeServer(c.protocol, c.protocol == FTPS ? ftp.ImplicitPort() : ftp.Port(),
                                          ftp.User(), ftp.Password());
        // A refused certificate ends the connect with a critical error and a disconnect.
        EXPECT_EQ(Connect(server, c.trust), c.reply);
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_FALSE(questions[0].verified);
        EXPECT_NE(questions[0].failures & CERTVERIFY_UNKNOWN_ISSUER, 0u);
        // Nothing of the login crosses an untrusted connection.
        EXPECT_EQ(LoggedStart(LogMessageType::Command, "USER "), c.trust);
        // Only a trusted connect leaves a connection to close.
        if (c.trust) {
            h.engine.Execute(CDisconnectCommand());
            h.WaitForReply();
        }
    }
}

TEST_F(FtpLogon, ProftpdWrongPassword)
{
    ProftpdPeer ftp;
    ftp.Start();
    TrustCa(ftp.CaFile());
    // The real password is a prefix of the one sent, so the check below that it is absent also
    // shows the sent password was never logged in full.
    const CServer server = MakeServer(FTPES, ftp.Port(), ftp.User(), ftp.Password() + "-wrong");
    // A rejected password adds KS_REPLY_PASSWORDFAILED to the critical-error bits.
    EXPECT_EQ(Connect(server),
              KS_REPLY_PASSWORDFAILED | KS_REPLY_CRITICALERROR | KS_REPLY_ERROR | KS_REPLY_DISCONNECTED);
    EXPECT_TRUE(LoggedStart(LogMessageType::Response, "530 "));
    EXPECT_FALSE(LoggedAnywhere(ftp.Password()));
    EXPECT_FALSE(h.engine.IsConnected());
}

// The scriptable server

TEST_F(FtpLogon, MultiLineRepliesInPiecesAndOverlongLines)
{
    ScriptedFtpPeer ftp;
    ftp.SetBanner(std::string(100, 'w'));  // a long banner comes as a multi-line reply
    // The second line starts with a space, so its "215" does not end the reply. The reply ends
    // only at "215 VM/ESA", and Trickle sends it in pieces.
    ftp.RawReply("SYST", "215-z/VM Version 7 Release 2\r\n 215 is no end\r\n215 VM/ESA\r\n");
    ftp.Trickle("SYST");
    // One 6004-character line after the code: longer than the engine keeps, as checked below.
    ftp.Reply("FEAT", "211 " + std::string(6000, 'x'));
    ftp.Start();
    const CServer server = MakeServer(INSECURE_FTP, ftp.Port(), ftp.User(), ftp.Password());
    ASSERT_EQ(Connect(server), KS_REPLY_OK);

    // The reply that came byte by byte, as one multi-line reply.
    EXPECT_TRUE(Logged(LogMessageType::Response, "215-z/VM Version 7 Release 2"));
    EXPECT_TRUE(Logged(LogMessageType::Response, " 215 is no end"));
    wxString syst;
    EXPECT_EQ(CServerCapabilities::GetCapability(server, cap_syst, &syst), yes);
    // The SYST capability joins the text of the first and last lines with one space, without the
    // reply codes.
    EXPECT_EQ(syst, "z/VM Version 7 Release 2 VM/ESA");

    // The overlong line was cut while it had no end yet; what followed it
    // still made one line that ended the reply.
    const auto it = std::find_if(log.begin(), log.end(), [](const LogLine& l) {
        return l.type == LogMessageType::Response && l.text.rfind("211 xxx", 0) == 0;
    });
    ASSERT_NE(it, log.end());
    // The stored line was cut but kept at least 2000 characters, and it still begins with the
    // code.
    EXPECT_LT(it->text.size(), 6004u);
    EXPECT_GE(it->text.size(), 2000u);
    // Learned after SYST, so kept for the server as z/VM.
    CServer zvm = server;
    zvm.SetType(ZVM);
    EXPECT_EQ(CServerCapabilities::GetCapability(zvm, cap_feat), yes);
}

TEST_F(FtpLogon, ServerThatRefusesTls)
{
    struct Case
    {
        ServerProtocol protocol;
        int reply;
    };
    // Plain FTP falls back to an unencrypted logon; FTPES must fail.
    const Case cases[] = {
        {FTP, KS_REPLY_OK},
        {FTPES, KS_REPLY_CRITICALERROR | KS_REPLY_ERROR | KS_REPLY_DISCONNECTED},
    };
    ScriptedFtpPeer ftp;  // no TLS: AUTH is not understood
    ftp.Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        log.clear();
        const CServer server = MakeServer(c.protocol, ftp.Port(), ftp.User(), ftp.Password());
        EXPECT_EQ(Connect(server), c.reply);
        const auto commands = Commands();
        // Both AUTH TLS and AUTH SSL are tried before giving up, and nothing that depends on TLS
        // follows.
        EXPECT_TRUE(Has(commands, "AUTH TLS"));
        EXPECT_TRUE(Has(commands, "AUTH SSL"));
        EXPECT_FALSE(Has(commands, "PBSZ 0"));
        EXPECT_FALSE(Has(commands, "PROT P"));
        EXPECT_EQ(Logged(LogMessageType::Status, "Insecure server, it does not support FTP over TLS."),
                  c.protocol == FTP);
        // FTPES stops before USER, so no login text crosses the unencrypted connection.
        EXPECT_EQ(LoggedStart(LogMessageType::Command, "USER "), c.protocol == FTP);
        // Both refusals are remembered for the server as "no".
        EXPECT_EQ(CServerCapabilities::GetCapability(server, cap_auth_tls), no);
        EXPECT_EQ(CServerCapabilities::GetCapability(server, cap_auth_ssl), no);
        if (c.reply == KS_REPLY_OK) {
            h.engine.Execute(CDisconnectCommand());
            h.WaitForReply();
        }
    }
}

TEST_F(FtpLogon, RefusedDataProtection)
{
    struct Case
    {
        ServerProtocol protocol;
        int reply;
    };
    const Case cases[] = {
        {FTP, KS_REPLY_OK},
        {FTPES, KS_REPLY_CRITICALERROR | KS_REPLY_ERROR | KS_REPLY_DISCONNECTED},
    };
    ScriptedFtpPeer ftp;
    ftp.UseTls(ks::test::FtpTls::explicit_tls);
    // The peer accepts TLS on the control connection but refuses PROT.
    ftp.Reply("PROT", "534 Request denied for policy reasons.");
    ftp.Start();
    TrustCa(ftp.CaFile());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        log.clear();
        const CServer server = MakeServer(c.protocol, ftp.Port(), ftp.User(), ftp.Password());
        EXPECT_EQ(Connect(server), c.reply);
        EXPECT_TRUE(Has(Commands(), "PROT P"));
        const std::string text = "The server refused to protect data connections (PROT P); file data and directory "
                                 "listings ";
        // Plain FTP goes on with a status line and stays connected; FTPES ends with an error line.
        if (c.protocol == FTP) {
            EXPECT_TRUE(Logged(LogMessageType::Status, text + "are not encrypted."));
            h.engine.Execute(CDisconnectCommand());
            h.WaitForReply();
        }
        else {
            EXPECT_TRUE(Logged(LogMessageType::Error, text + "would not be encrypted."));
        }
    }
}

TEST_F(FtpLogon, FtpProxyLoginSequences)
{
    const std::string target = "ftp.example.com";  // never resolved: the proxy is connected to
    struct Case
    {
        const char* name;
        int type;
        const char* sequence;
        const char* proxyHostForm;  // %d: the port
        std::vector<std::string> sent;
    };
    // Types 1 to 4 are the fixed user-at-host, SITE and OPEN proxies and the custom sequence. The
    // proxy host takes the peer's port, with and without brackets around the address.
    const Case cases[] = {
        {"user at host", 1, "", "127.0.0.1:%d", {"USER alice@ftp.example.com", "PASS pw-1"}},
        {"bracketed proxy host", 1, "", "[127.0.0.1]:%d", {"USER alice@ftp.example.com", "PASS pw-1"}},
        {"SITE", 2, "", "127.0.0.1:%d", {"SITE ftp.example.com", "USER alice@ftp.example.com", "PASS pw-1"}},
        {"OPEN", 3, "", "127.0.0.1:%d", {"OPEN ftp.example.com", "USER alice@ftp.example.com", "PASS pw-1"}},
        {"custom", 4, "SITE PROXY %s %w\r\n\nUSER %u@%h\nPASS %p\n", "127.0.0.1:%d",
         {"SITE PROXY proxy-user proxy-pw", "USER alice@ftp.example.com", "PASS pw-1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // A new peer per case, so its command list holds only this case's logon.
        ScriptedFtpPeer ftp;
        // The proxy passes the login on: here it is the server itself.
        ftp.SetCredentials("alice@ftp.example.com", "pw-1");
        ftp.Reply("SITE", "200 Connected to the target.");
        ftp.Reply("OPEN", "220 Connected to the target.");
        ftp.Start();
        // Set on the same options object the engine was built from, before each connect. The test
        // relies on these options being read at connect time.
        options.SetIntOption(OPTION_FTP_PROXY_TYPE, c.type);
        options.SetStringOption(OPTION_FTP_PROXY_HOST, wxString::Format(c.proxyHostForm, ftp.Port()));
        // Only the custom case has a proxy user, so the fixed types send no proxy login lines.
        options.SetStringOption(OPTION_FTP_PROXY_USER, c.type == 4 ? "proxy-user" : "");
        options.SetStringOption(OPTION_FTP_PROXY_PASS, "proxy-pw");
        options.SetStringOption(OPTION_FTP_PROXY_CUSTOMLOGINSEQUENCE, c.sequence);
        // SITE and OPEN proxies take the user name as the target wants it;
        // the others build it from the user and the host.
        const std::string user = c.type == 2 || c.type == 3 ? "alice@ftp.example.com" : "alice";
        const CServer server = MakeServer(INSECURE_FTP, 21, user, "pw-1", target);
        ASSERT_EQ(Connect(server), KS_REPLY_OK);
        std::vector<std::string> sent;
        // Only the commands up to the first of SYST, FEAT, OPTS or CLNT are compared, which is the
        // login part.
        for (const auto& command : ftp.Commands()) {
            if (command.rfind("SYST", 0) == 0 || command.rfind("FEAT", 0) == 0 || command.rfind("OPTS", 0) == 0 ||
                command.rfind("CLNT", 0) == 0) {
                break;
            }
            sent.push_back(command);
        }
        EXPECT_EQ(sent, c.sent);
        EXPECT_TRUE(LoggedStart(LogMessageType::Status, "Using proxy "));
        // The custom line with %w is hidden, so the proxy password never reaches the log.
        EXPECT_FALSE(LoggedAnywhere("proxy-pw"));
        EXPECT_FALSE(LoggedAnywhere("pw-1"));
        h.engine.Execute(CDisconnectCommand());
        h.WaitForReply();
    }
}

TEST_F(FtpLogon, BadFtpProxyHostStopsBeforeConnecting)
{
    options.SetIntOption(OPTION_FTP_PROXY_TYPE, 1);
    // An opening bracket with no closing one.
    options.SetStringOption(OPTION_FTP_PROXY_HOST, "[::1");
    const CServer server = MakeServer(INSECURE_FTP, 21, "alice", "pw", "ftp.example.com");
    EXPECT_EQ(Connect(server), KS_REPLY_CRITICALERROR | KS_REPLY_ERROR | KS_REPLY_DISCONNECTED);
    EXPECT_TRUE(Logged(LogMessageType::Error, "Proxy host starts with '[' but no closing bracket found."));
    // The error comes before any connection attempt is logged.
    EXPECT_FALSE(LoggedStart(LogMessageType::Status, "Connecting to "));
}

TEST_F(FtpLogon, AccountIsSentAndMaskedLikeThePassword)
{
    ScriptedFtpPeer ftp;
    // The 332 reply to PASS makes the engine send ACCT.
    ftp.Reply("PASS", "332 Need account for login.");
    ftp.Reply("ACCT", "230 Logged in with account.");
    ftp.Start();
    CServer server = MakeServer(INSECURE_FTP, ftp.Port(), ftp.User(), ftp.Password());
    server.SetLogonType(ACCOUNT);
    ASSERT_TRUE(server.SetUser(wxString::FromUTF8(ftp.User()), wxString::FromUTF8(ftp.Password())));
    ASSERT_TRUE(server.SetAccount("acct-secret"));
    ASSERT_EQ(Connect(server), KS_REPLY_OK);
    // The server gets the real account, while the log shows it masked.
    EXPECT_TRUE(Has(ftp.Commands(), "ACCT acct-secret"));
    EXPECT_TRUE(Has(Commands(), "ACCT ****"));
    EXPECT_FALSE(LoggedAnywhere("acct-secret"));
}

TEST_F(FtpLogon, LineBreaksAndNulInLoginTextsAreNeverSent)
{
    struct Case
    {
        const char* name;
        wxString user;
        wxString pass;
        std::vector<wxString> postLogin;
        const char* refused;
    };
    // The explicit lengths keep the text after the line break and after the NUL in the string. The
    // post-login case logs in correctly, and then only its SITE command is refused.
    const Case cases[] = {
        {"user", "tester\r\nDELE x", "pw", {}, "USER"},
        {"password", "tester", wxString("pw\nSITE x", 9), {}, "PASS"},
        {"password with NUL", "tester", wxString("pw\0x", 4), {}, "PASS"},
        {"post-login command", "tester", "pw", {"SITE UMASK 022\r\nDELE x"}, "SITE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        ScriptedFtpPeer ftp;
        ftp.SetCredentials("tester", "pw");
        ftp.Start();
        CServer server = MakeServer(INSECURE_FTP, ftp.Port(), "tester", "pw");
        // The result is not checked; the expected error shows these texts reach the logon.
        server.SetUser(c.user, c.pass);
        ASSERT_TRUE(server.SetPostLoginCommands(c.postLogin));
        EXPECT_EQ(Connect(server), KS_REPLY_CRITICALERROR | KS_REPLY_ERROR | KS_REPLY_DISCONNECTED);
        EXPECT_TRUE(Logged(LogMessageType::Error, std::string("Command \"") + c.refused +
                                                      "\" not sent: its text contains a line break or NUL character."));
        // Neither the text smuggled after the break nor anything built from it reaches the server.
        for (const auto& command : ftp.Commands()) {
            EXPECT_EQ(command.find("DELE"), std::string::npos);
            EXPECT_EQ(command.find("SITE x"), std::string::npos);
        }
    }
}

TEST_F(FtpLogon, NonAsciiLoginFallsBackToTheLocalCharset)
{
    ScriptedFtpPeer ftp;
    // Every PASS gets 530, so after the retry the connect still fails with a password failure.
    ftp.Reply("PASS", "530 Login incorrect.");
    ftp.Start();
    // The password contains one non-ASCII character, written here as UTF-8 bytes.
    const CServer server = MakeServer(INSECURE_FTP, ftp.Port(), ftp.User(), "p\xc3\xa4ss");
    EXPECT_EQ(Connect(server),
              KS_REPLY_PASSWORDFAILED | KS_REPLY_CRITICALERROR | KS_REPLY_ERROR | KS_REPLY_DISCONNECTED);
    EXPECT_TRUE(Logged(LogMessageType::Status, "Login data contains non-ASCII characters and server might not be "
                                               "UTF-8 aware. Trying local charset."));
    std::vector<std::string> passwords;
    for (const auto& command : ftp.Commands()) {
        if (command.rfind("PASS ", 0) == 0) {
            passwords.push_back(command);
        }
    }
    // The second time one ISO-8859-1 byte went out for the "\u00e4", which
    // the server, reading UTF-8, records as U+FFFD.
    EXPECT_EQ(passwords, (std::vector<std::string>{"PASS p\xc3\xa4ss", "PASS p\xef\xbf\xbdss"}));
}

TEST_F(FtpLogon, InteractiveLoginShowsTheChallenge)
{
    ScriptedFtpPeer ftp;
    ftp.Start();
    // An interactive logon with no stored password. Answer fills in the password when the
    // challenge comes.
    CServer server = MakeServer(INSECURE_FTP, ftp.Port(), ftp.User(), "");
    server.SetLogonType(INTERACTIVE);
    ASSERT_TRUE(server.SetUser(wxString::FromUTF8(ftp.User())));

    interactivePassword = ftp.Password();
    ASSERT_EQ(Connect(server), KS_REPLY_OK);
    ASSERT_EQ(challenges.size(), 1u);
    // The challenge is the server's 331 reply text, code included.
    EXPECT_EQ(challenges[0], "331 Username ok, send password.");
    EXPECT_TRUE(Has(ftp.Commands(), "PASS " + ftp.Password()));
}

KS_CASES_NEED_ROOT("FtpLogon.SshServerIsRecognised", ks::test::kSshdPeerNeedsRoot);

TEST_F(FtpLogon, SshServerIsRecognised)
{
    ks::test::SshdPeer sshd;
    sshd.Start();
    // Plain FTP aimed at an SSH server must fail with an error naming the protocol, and no FTP
    // command may be sent.
    const CServer server = MakeServer(FTP, sshd.Port(), "kstest", "pw");
    EXPECT_EQ(Connect(server), KS_REPLY_CRITICALERROR | KS_REPLY_ERROR | KS_REPLY_DISCONNECTED);
    EXPECT_TRUE(Logged(LogMessageType::Error,
                       "Cannot establish FTP connection to an SFTP server. Please select proper protocol."));
    EXPECT_TRUE(Commands().empty());
}

TEST_F(FtpLogon, KeepAliveOnAnIdleConnection)
{
    // Set once for both passes.
    CFtpKeepAlive::SetInterval(100);
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        log.clear();
        // Keep-alive is turned on or off through the options before each connect.
        options.SetIntOption(OPTION_FTP_SENDKEEPALIVE, enabled ? 1 : 0);
        ScriptedFtpPeer ftp;
        ftp.Start();
        const CServer server = MakeServer(INSECURE_FTP, ftp.Port(), ftp.User(), ftp.Password());
        ASSERT_EQ(Connect(server), KS_REPLY_OK);
        const size_t afterLogon = ftp.Commands().size();

        if (enabled) {
            // One command per interval, each after the last one's reply.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (ftp.Commands().size() < afterLogon + 3 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        else {
            // With keep-alive off, a fixed wait long enough for several intervals, after which
            // nothing must have been sent.
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
        }
        const auto commands = ftp.Commands();
        // Only the commands sent after the logon count.
        std::vector<std::string> idle(commands.begin() + static_cast<long>(afterLogon), commands.end());
        if (enabled) {
            ASSERT_GE(idle.size(), 3u);
            for (const auto& command : idle) {
                // Every idle command is one of the three keep-alive commands.
                EXPECT_TRUE(command == "NOOP" || command == "TYPE I" || command == "PWD") << command;
            }
        }
        else {
            EXPECT_TRUE(idle.empty());
        }
        // The dropped replies left the connection usable.
        EXPECT_TRUE(h.engine.IsConnected());
        h.engine.Execute(CDisconnectCommand());
        h.WaitForReply();
    }
}

}  // namespace
