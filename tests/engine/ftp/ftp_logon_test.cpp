/*
 * Tests the FTP logon state machine without a network. A Logon fixture copies a CServer, lets
 * SetNeededLogonCommands pick the needed states, and Walk steps AdvanceLogonState as if every
 * reply were positive. The Apply* helpers stand in for server replies (SYST text, FEAT lines and
 * the final FEAT code) and store what they learn in the process-wide CServerCapabilities map. A
 * later Logon for the same host therefore sees those answers and skips the probes. The tests cover
 * the states each protocol needs, a first and a repeated connection, UTF-8 handling, the server
 * type taken from SYST, and how each login reply uses up the login command sequence.
 */
#include "engine/capabilities.h"
#include "engine/ftp/ftp_features.h"
#include "engine/ftp/ftp_logon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The capability map lives as long as the process: each test uses hosts of
// its own.
CServer MakeServer(const wxString& host, ServerProtocol protocol = FTP)
{
    CServer server;
    server.SetProtocol(protocol);
    // Every server gets port 21. EXPECT rather than ASSERT reports a rejected host or user,
    // because gtest allows ASSERT only in functions that return void.
    EXPECT_TRUE(server.SetHost(host, 21));
    server.SetLogonType(NORMAL);
    EXPECT_TRUE(server.SetUser("alice", "secret"));
    return server;
}

// Bundles the server, the logon op data and the utf8 flag that the logon helpers read and update,
// and collects every log message as text.
struct Logon
{
    explicit Logon(CServer s)
        : server(std::move(s))
    {
        // The needed states are picked once, here, before any step is taken.
        SetNeededLogonCommands(data, server);
    }

    int Advance() { return AdvanceLogonState(data, server, utf8, Logger()); }
    void FeatReply(int code) { ApplyFeatReply(server, code, utf8, Logger()); }

    // Each message becomes its type as an integer, a space and the text, so the tests can compare
    // the log as plain strings.
    LogonLog Logger()
    {
        return [this](LogMessageType type, const wxString& text) {
            log.push_back(std::to_string(static_cast<int>(type)) + " " + text.ToStdString());
        };
    }

    // The states whose commands go out from `from` on, when every reply is
    // positive and teaches nothing new.
    std::vector<int> Walk(int from)
    {
        // Walk overwrites opState, so it can resume from any state, for example right after an
        // Apply* call has handled that state's reply.
        data.opState = from;
        std::vector<int> states;
        // Each Advance returns the state whose command would go out next; LOGON_DONE ends the walk
        // and is not collected.
        for (int state = Advance(); state != LOGON_DONE; state = Advance()) {
            states.push_back(state);
        }
        return states;
    }

    CServer server;
    CFtpLogonOpData data;
    bool utf8{true};
    std::vector<std::string> log;
};

// FTP and FTPES both go through AUTH TLS, AUTH SSL and AUTH WAIT, FTPS starts at LOGIN,
// INSECURE_FTP drops PBSZ and PROT, and a post-login command adds LOGON_POST_LOGIN.
TEST(FtpLogon, NeededStatesByProtocol)
{
    struct Case
    {
        ServerProtocol protocol;
        bool postLogin;
        std::vector<int> states;
    };
    const Case cases[] = {
        {FTP, false, {LOGON_AUTH_TLS, LOGON_AUTH_SSL, LOGON_AUTH_WAIT, LOGON_LOGIN, LOGON_PBSZ, LOGON_PROT}},
        {FTPES, false, {LOGON_AUTH_TLS, LOGON_AUTH_SSL, LOGON_AUTH_WAIT, LOGON_LOGIN, LOGON_PBSZ, LOGON_PROT}},
        {FTPS, false, {LOGON_LOGIN, LOGON_PBSZ, LOGON_PROT}},
        {INSECURE_FTP, true, {LOGON_LOGIN, LOGON_POST_LOGIN}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        // The counter gives each case a host of its own, so answers stored by one case never reach
        // the next.
        CServer server = MakeServer(wxString::Format("needed-%d", n++), c.protocol);
        if (c.postLogin) {
            ASSERT_TRUE(server.SetPostLoginCommands({"SITE UMASK 022"}));
        }
        // Whatever the server is, all the probing is done already.
        for (CapabilityName cap : {cap_syst, cap_feat, cap_clnt, cap_utf8, cap_mlsd}) {
            CServerCapabilities::SetCapability(server, cap, no);
        }
        Logon logon(server);
        EXPECT_EQ(logon.Walk(LOGON_WELCOME), c.states);
    }
}

// The first connection learns SYST and FEAT through the Apply* helpers; the second is built from
// the same server value and must reach the same states from the stored answers alone.
TEST(FtpLogon, FirstAndSecondConnectionToAServer)
{
    const CServer server = MakeServer("first-and-second", FTPS);
    Logon first(server);
    first.data.opState = LOGON_LOGIN;
    ASSERT_EQ(first.Advance(), LOGON_SYST);
    // The 2 is the reply's first digit, the text is the reply itself, and the empty list means
    // there were no earlier lines of a multi-line reply.
    ApplySystReply(first.data, first.server, 2, "215 UNIX Type: L8", {});
    ASSERT_EQ(first.Advance(), LOGON_FEAT);
    for (const char* line : {"211-Features:", " UTF8", " CLNT", " MLST type*;size*;modify*;perm;unique;", "211 End"}) {
        ApplyFeatureLine(first.server, line);
    }
    first.FeatReply(2);
    // UTF8 in FEAT brings CLNT and OPTS UTF8, and the MLST line brings OPTS MLST, which comes
    // after PBSZ and PROT.
    EXPECT_EQ(first.Walk(LOGON_FEAT), (std::vector<int>{LOGON_CLNT, LOGON_OPTS_UTF8, LOGON_PBSZ, LOGON_PROT,
                                                         LOGON_OPTS_MLST}));
    wxString facts;
    EXPECT_EQ(CServerCapabilities::GetCapability(server, cap_opts_mlst, &facts), yes);
    // OPTS MLST lists the wanted facts the server offers (type, size, modify and perm) and leaves
    // out unique; it is needed here because perm is offered but not yet on.
    EXPECT_EQ(facts, "type;size;modify;perm;");
    // TVFS was not listed, so after a positive FEAT reply it counts as no.
    EXPECT_EQ(CServerCapabilities::GetCapability(server, cap_tvfs), no);
    EXPECT_TRUE(first.utf8);
    // No log line, because the server offered UTF8.
    EXPECT_TRUE(first.log.empty());

    // SYST and FEAT are known now.
    Logon second(server);
    EXPECT_EQ(second.Walk(LOGON_LOGIN), (std::vector<int>{LOGON_CLNT, LOGON_OPTS_UTF8, LOGON_PBSZ, LOGON_PROT,
                                                           LOGON_OPTS_MLST}));
}

TEST(FtpLogon, ServerWithoutUtf8OrWithAllFactsOn)
{
    const CServer server = MakeServer("no-utf8", INSECURE_FTP);
    CServerCapabilities::SetCapability(server, cap_syst, yes, "UNIX Type: L8");
    Logon logon(server);
    // SYST is already known from the line above but FEAT is not, so FEAT is the only state left
    // for INSECURE_FTP.
    ASSERT_EQ(logon.Walk(LOGON_LOGIN), (std::vector<int>{LOGON_FEAT}));
    logon.data.opState = LOGON_FEAT;
    ApplyFeatureLine(logon.server, " CLNT");
    ApplyFeatureLine(logon.server, " MLST type*;size*;");
    logon.FeatReply(2);
    // A FEAT list without UTF8 turns utf8 off and logs exactly one message.
    EXPECT_FALSE(logon.utf8);
    EXPECT_EQ(logon.log, (std::vector<std::string>{"0 Server does not support non-ASCII characters."}));
    // No CLNT without UTF-8, no OPTS MLST when every wanted fact is on.
    EXPECT_EQ(logon.Walk(LOGON_FEAT), std::vector<int>{});
    EXPECT_EQ(CServerCapabilities::GetCapability(server, cap_opts_mlst), no);

    // A server record that forces UTF-8 keeps it.
    CServer forced = MakeServer("forced-utf8", INSECURE_FTP);
    ASSERT_TRUE(forced.SetEncodingType(ENCODING_UTF8));
    // With FEAT known, only SYST is left; its failing reply, with first digit 5, must neither add
    // states nor clear utf8, because the server record sets the encoding.
    CServerCapabilities::SetCapability(forced, cap_feat, no);
    Logon other(forced);
    other.data.opState = LOGON_SYST;
    ApplySystReply(other.data, other.server, 5, "500 unknown", {});
    EXPECT_EQ(other.Walk(LOGON_SYST), std::vector<int>{});
    EXPECT_TRUE(other.utf8);
    EXPECT_TRUE(other.log.empty());
}

// Each case checks the type taken from the SYST reply on the first connection and again, from the
// stored text, on the second. A system text naming the own server leaves out CLNT and OPTS UTF8.
TEST(FtpLogon, SystemTextSetsTheTypeAndNamesOwnServer)
{
    struct Case
    {
        const char* host;
        ServerType configured;
        const char* reply;
        std::vector<wxString> earlier;
        ServerType type;
        bool ownServer;
    };
    // In the z/VM case the type comes from an earlier line of the multi-line reply. In the
    // user-type case, the configured UNIX wins over a reply that would give MVS.
    const Case cases[] = {
        {"syst-mvs", DEFAULT, "215 MVS is the operating system", {}, MVS, false},
        {"syst-zvm", DEFAULT, "215 VM/ESA", {"215-z/VM Version 7"}, ZVM, false},
        {"syst-user-type", UNIX, "215 MVS is the operating system", {}, UNIX, false},
        {"syst-own", DEFAULT, "215 UNIX emulated by Kestrelon", {}, DEFAULT, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        CServer server = MakeServer(c.host, INSECURE_FTP);
        server.SetType(c.configured);
        // FEAT, UTF8 and CLNT are marked as supported, so after SYST the walk would send only CLNT
        // and OPTS UTF8.
        CServerCapabilities::SetCapability(server, cap_feat, yes);
        CServerCapabilities::SetCapability(server, cap_utf8, yes);
        CServerCapabilities::SetCapability(server, cap_clnt, yes);

        // First connection: from the reply.
        Logon first(server);
        first.data.opState = LOGON_SYST;
        ApplySystReply(first.data, first.server, 2, c.reply, c.earlier);
        EXPECT_EQ(first.server.GetType(), c.type);
        const std::vector<int> full{LOGON_CLNT, LOGON_OPTS_UTF8};
        // Capabilities of a server whose type changed are kept under the new
        // type: copy what this test set.
        for (CapabilityName cap : {cap_feat, cap_utf8, cap_clnt}) {
            CServerCapabilities::SetCapability(first.server, cap, yes);
        }
        EXPECT_EQ(first.Walk(LOGON_SYST), c.ownServer ? std::vector<int>{} : full);

        // Second connection: from the remembered text.
        Logon second(server);
        // second starts from the original server with its configured type, so a matching type
        // shows it was derived again from the stored SYST text.
        EXPECT_EQ(second.Walk(LOGON_LOGIN), c.ownServer ? std::vector<int>{} : full);
        EXPECT_EQ(second.server.GetType(), c.type);
    }
}

// For a 3, TakeLoginStepReply removes the answered step and returns sendNext if steps remain,
// otherwise exhausted. For a 2 it also drops the following steps whose first flag is true,
// stopping at the first step where that flag is false. For example, user, pass, proxyUser, pass
// keeps proxyUser and pass, so the result is sendNext rather than loggedIn.
TEST(FtpLogon, LoginStepReplies)
{
    using Seq = std::deque<t_loginCommand>;
    const t_loginCommand user{false, false, loginCommandType::user, ""};
    const t_loginCommand pass{true, true, loginCommandType::pass, ""};
    const t_loginCommand acct{true, true, loginCommandType::account, ""};
    const t_loginCommand proxyUser{false, false, loginCommandType::other, "USER proxy"};
    struct Case
    {
        const char* name;
        Seq sequence;
        int code;
        LoginStepResult result;
        size_t left;
    };
    const Case cases[] = {
        {"331 after USER", {user, pass, acct}, 3, LoginStepResult::sendNext, 2},
        {"230 after USER drops PASS and ACCT", {user, pass, acct}, 2, LoginStepResult::loggedIn, 0},
        {"230 after USER keeps a later required step", {user, pass, proxyUser, pass}, 2, LoginStepResult::sendNext,
         2},
        {"332 after PASS", {pass, acct}, 3, LoginStepResult::sendNext, 1},
        {"332 after the last step", {pass}, 3, LoginStepResult::exhausted, 0},
        {"230 after the last step", {acct}, 2, LoginStepResult::loggedIn, 0},
    };
    // Each case is copied by value, so it pops from its own sequence while the table stays const.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TakeLoginStepReply(c.sequence, c.code), c.result);
        EXPECT_EQ(c.sequence.size(), c.left);
    }
}

}  // namespace
