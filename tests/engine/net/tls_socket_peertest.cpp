// The TLS layer against real TLS servers on the loopback: certificate
// verification and the request that carries its result, server names,
// session resumption on data connections (also against proftpd, which
// insists on it), the data connection's certificate check, the peek buffer,
// orderly and abrupt ends, and the least protocol version.

#include "engine/net/certificate.h"
#include "engine/net/tls_socket.h"
#include "engine/option_index.h"
#include "support/memory_options.h"
#include "support/proftpd_peer.h"
#include "support/socket_test_helpers.h"
#include "support/stream_owner.h"
#include "support/test_certificates.h"
#include "support/tls_echo_peer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <fstream>
#include <regex>

namespace {

using namespace ks::test;

// Each character goes through unsigned char before std::toupper, so bytes above 127 are not passed
// as negative values. The result is used to compare the certificate's SHA-256 fingerprint with
// TestCertificates::Fingerprint, which the test expects in upper case.
std::string Upper(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Every test gets its own certificates, options, event loop and rate limiter. limiter_ is built
// from loop_ and options_, so it must stay declared after them.
class TlsSocketTest : public ::testing::Test
{
protected:
    // SSL_CERT_FILE is overwritten (flag 1) with the test CA before any connection starts, so
    // certificates issued by certs_ verify against the default trust store.
    void SetUp() override { setenv("SSL_CERT_FILE", certs_.CaFile().c_str(), 1); }
    // Runs after each test body and before the fixture's members are destroyed.
    void TearDown() override { CSocket::Cleanup(true); }

    // Builds a plan for a TLS connection straight to `port`. Fields not set here keep the Plan
    // defaults, and the host defaults to the loopback address.
    static StreamOwner::Plan TlsPlan(unsigned int port, const std::string& host = "127.0.0.1")
    {
        StreamOwner::Plan plan;
        plan.host = host;
        plan.port = port;
        plan.tls = true;
        return plan;
    }

    // Waits until the server printed `count` lines starting with `prefix`.
    static std::vector<std::string> WaitForLines(TlsEchoPeer& peer, const std::string& prefix, size_t count = 1)
    {
        Eventually([&] { return peer.Lines(prefix).size() >= count; });
        return peer.Lines(prefix);
    }

    // Sends `text` and waits for its echo.
    static void Echo(StreamOwner& owner, const std::string& text)
    {
        // Only the bytes that arrive after this send are compared. For example, with 10 bytes
        // already received and "ping" sent, it waits for 14 bytes in total and compares substr(10)
        // with "ping".
        const size_t before = owner.Received().size();
        owner.Send(text);
        EXPECT_EQ(owner.WaitReceived([&](const std::string& r) { return r.size() >= before + text.size(); })
                      .substr(before),
                  text);
    }

    TestCertificates certs_;
    CMemoryOptions options_;
    CEventLoop loop_;
    CRateLimiter limiter_{loop_, options_};
};

TEST_F(TlsSocketTest, CertificateRequestCarriesTheVerificationResult)
{
    // An empty tls_host leaves the server name to the socket. `failures` is the bitmask
    // GetVerifyFailures is expected to give, and zero means verified.
    const struct
    {
        const char* what;
        ServerCertificate certificate;
        const char* tls_host;
        unsigned int failures;
    } cases[] = {
        {"valid, by address", certs_.Valid(), "", 0},
        {"valid, by name", certs_.Valid(), "localhost", 0},
        {"self-signed", certs_.SelfSigned(), "", CERTVERIFY_UNKNOWN_ISSUER},
        {"wrong host", certs_.WrongHost(), "localhost", CERTVERIFY_HOSTNAME_MISMATCH},
        {"expired", certs_.Expired(), "", CERTVERIFY_EXPIRED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh server per case, so each case is served with its own certificate.
        TlsEchoPeer server(c.certificate);
        StreamOwner owner(loop_, limiter_);
        StreamOwner::Plan plan = TlsPlan(server.Port());
        plan.tls_host = c.tls_host;
        owner.Start(plan);
        ASSERT_TRUE(owner.WaitConnected()) << owner.LogText();

        // Exactly one certificate request per connection. Its host and port are the address
        // connected to, even when tls_host names "localhost".
        const auto requests = owner.Requests();
        ASSERT_EQ(requests.size(), 1u);
        // IsVerified must agree with an empty failure mask in every case.
        EXPECT_EQ(requests[0].IsVerified(), c.failures == 0);
        EXPECT_EQ(requests[0].GetVerifyFailures(), c.failures);
        EXPECT_EQ(requests[0].GetHost(), "127.0.0.1");
        EXPECT_EQ(requests[0].GetPort(), static_cast<int>(server.Port()));
        EXPECT_TRUE(owner.HasLog("Status: Verifying certificate..."));
        // The echo shows that even a certificate with failures leads to a working stream under the
        // owner's default certificate answer.
        Echo(owner, "ping");
    }
}

TEST_F(TlsSocketTest, CertificateChainFields)
{
    const ServerCertificate valid = certs_.Valid();
    TlsEchoPeer server(valid);
    StreamOwner owner(loop_, limiter_);
    owner.Start(TlsPlan(server.Port()));
    ASSERT_TRUE(owner.WaitConnected()) << owner.LogText();
    ASSERT_EQ(owner.Requests().size(), 1u);
    const CCertificateNotification request = owner.Requests()[0];

    // No version limit is set on either side here, and the request is expected to report TLS 1.3.
    EXPECT_EQ(request.GetProtocol(), "TLS1.3");
    EXPECT_FALSE(request.GetSessionCipher().empty());
    EXPECT_FALSE(request.GetSessionMac().empty());

    const std::vector<CCertificate> chain = request.GetCertificates();
    ASSERT_FALSE(chain.empty());
    // chain[0] is the server's own certificate; the CA follows it, if present.
    const CCertificate& own = chain[0];
    unsigned int length = 0;
    ASSERT_NE(own.GetRawData(length), nullptr);
    // The raw DER is expected to be over 500 bytes, a floor that any 2048-bit RSA certificate with
    // these names clears.
    EXPECT_GT(length, 500u);

    EXPECT_EQ(Upper(own.GetFingerPrintSHA256().ToStdString()), TestCertificates::Fingerprint(valid.cert_file));
    // Lower-case hex byte pairs joined by colons. A SHA-1 fingerprint is 20 bytes, which gives 20
    // pairs and 19 colons: 20*3-1 = 59 characters.
    const std::regex hex_pairs("[0-9a-f]{2}(:[0-9a-f]{2})*");
    EXPECT_TRUE(std::regex_match(own.GetFingerPrintSHA1().ToStdString(), hex_pairs));
    EXPECT_EQ(own.GetFingerPrintSHA1().size(), 20u * 3 - 1);
    EXPECT_TRUE(std::regex_match(own.GetSerial().ToStdString(), hex_pairs)) << own.GetSerial();

    EXPECT_NE(own.GetSubject().Find("CN=localhost"), wxNOT_FOUND) << own.GetSubject();
    EXPECT_FALSE(own.GetIssuer().empty());
    // Issuer and subject differ, because the certificate is signed by the test CA rather than by
    // itself.
    EXPECT_NE(own.GetIssuer(), own.GetSubject());
    // The alternative names come in order, the DNS name first and then the IP address.
    EXPECT_EQ(own.GetAltSubjectNames(), (std::vector<wxString>{"localhost", "127.0.0.1"}));
    EXPECT_EQ(own.GetPkAlgoName(), "RSA");
    EXPECT_EQ(own.GetPkAlgoBits(), 2048);
    EXPECT_EQ(own.GetSignatureAlgorithm(), "RSA-SHA256");

    const wxDateTime now = wxDateTime::Now();
    ASSERT_TRUE(own.GetActivationTime().IsValid());
    ASSERT_TRUE(own.GetExpirationTime().IsValid());
    // Both times must be valid and the present moment must lie strictly inside the validity
    // window.
    EXPECT_TRUE(own.GetActivationTime() < now && now < own.GetExpirationTime());
}

TEST_F(TlsSocketTest, ServerNameGoesOutForNamesOnly)
{
    // One server serves all three cases. Its HELLO lines accumulate, so `count` grows with each
    // case and only the newest line is checked.
    TlsEchoPeer server(certs_.Valid());
    const struct
    {
        const char* host;
        const char* tls_host;
        const char* hello;
    } cases[] = {
        {"127.0.0.1", "", "HELLO sni=- "},
        {"localhost", "", "HELLO sni=localhost "},
        // Through a proxy the socket knows only the proxy: the owner names
        // the host.
        {"127.0.0.1", "localhost", "HELLO sni=localhost "},
    };
    size_t count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + c.tls_host);
        StreamOwner owner(loop_, limiter_);
        StreamOwner::Plan plan = TlsPlan(server.Port(), c.host);
        plan.tls_host = c.tls_host;
        owner.Start(plan);
        ASSERT_TRUE(owner.WaitConnected()) << owner.LogText();
        // Every case verifies, since the certificate names both localhost and 127.0.0.1.
        EXPECT_TRUE(owner.Requests().at(0).IsVerified());
        const auto hellos = WaitForLines(server, "HELLO", ++count);
        ASSERT_EQ(hellos.size(), count);
        // rfind(prefix, 0) == 0 is a starts-with test. The trailing space in the expected text
        // keeps "localhost" from matching a longer name.
        EXPECT_EQ(hellos.back().rfind(c.hello, 0), 0u) << hellos.back();
    }
}

TEST_F(TlsSocketTest, RefusedCertificateEndsTheSession)
{
    TlsEchoPeer server(certs_.SelfSigned());
    StreamOwner owner(loop_, limiter_);
    // The owner refuses the self-signed certificate. The session must then close with ECONNABORTED
    // after exactly one request.
    owner.SetCertAnswer(StreamOwner::CertAnswer::refuse);
    owner.Start(TlsPlan(server.Port()));
    ASSERT_TRUE(owner.WaitClosed());
    EXPECT_FALSE(owner.Connected());
    EXPECT_EQ(owner.CloseError(), ECONNABORTED);
    EXPECT_TRUE(owner.HasLog("Error: Remote certificate not trusted."));
    EXPECT_EQ(owner.Requests().size(), 1u);
}

TEST_F(TlsSocketTest, NothingMovesWhileTheCertificateQuestionIsOpen)
{
    TlsEchoPeer server(certs_.Valid());
    StreamOwner owner(loop_, limiter_);
    // The certificate question stays open, and auto_read is off so that the test's own Read is the
    // only reader.
    owner.SetCertAnswer(StreamOwner::CertAnswer::hold);
    StreamOwner::Plan plan = TlsPlan(server.Port());
    plan.auto_read = false;
    owner.Start(plan);
    ASSERT_TRUE(owner.WaitForRequest());

    int read = 0, readError = 0, written = 0, writeError = 0;
    owner.Call([&] {
        char buffer[16];
        read = owner.Tls()->Read(buffer, sizeof(buffer), readError);
        written = owner.Tls()->Write("x", 1, writeError);
        EXPECT_EQ(owner.Tls()->GetState(), CTlsSocket::TlsState::awaiting_trust);
    });
    // While the state is awaiting_trust, both directions refuse with -1 and EAGAIN instead of
    // moving any data.
    EXPECT_EQ(read, -1);
    EXPECT_EQ(readError, EAGAIN);
    EXPECT_EQ(written, -1);
    EXPECT_EQ(writeError, EAGAIN);
    EXPECT_FALSE(owner.Connected());

    // Trusting the certificate completes the connection. The Write refused above is then owed a
    // write event.
    owner.Answer(true);
    ASSERT_TRUE(owner.WaitConnected());
    // The connection event comes first, then the owed write event.
    ASSERT_TRUE(owner.WaitForEvent("tls write 0"));
    const auto events = owner.Events();
    // If "tls connection 0" were missing, find would give end(), which is not before the write
    // event's position, so the check fails in that case too.
    const auto connection = std::find(events.begin(), events.end(), "tls connection 0");
    EXPECT_LT(connection, std::find(events.begin(), events.end(), "tls write 0"));
}

TEST_F(TlsSocketTest, PeekKeepsTheBytesForTheNextRead)
{
    TlsEchoPeer::Options options;
    options.greeting = "hello world";
    TlsEchoPeer server(certs_.Valid(), options);
    StreamOwner owner(loop_, limiter_);
    StreamOwner::Plan plan = TlsPlan(server.Port());
    plan.auto_read = false;
    owner.Start(plan);
    ASSERT_TRUE(owner.WaitConnected());
    // With auto_read off, the greeting waits in the layer until the test reads it.
    ASSERT_TRUE(owner.WaitForEvent("tls read 0"));

    owner.Call([&] {
        CTlsSocket& tls = *owner.Tls();
        char buffer[64];
        int error = -1;
        // Peeking 5 bytes leaves them in place. The next peek with a 64-byte buffer returns all 11
        // bytes, the first 5 included, which shows the first peek consumed nothing.
        ASSERT_EQ(tls.Peek(buffer, 5, error), 5);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(std::string(buffer, 5), "hello");
        ASSERT_EQ(tls.Peek(buffer, sizeof(buffer), error), 11);
        EXPECT_EQ(std::string(buffer, 11), "hello world");
        // Reads take from the same bytes. 6 bytes plus 5 bytes is all 11, after which nothing is
        // buffered and Read gives -1 with EAGAIN.
        ASSERT_EQ(tls.Read(buffer, 6, error), 6);
        EXPECT_EQ(std::string(buffer, 6), "hello ");
        ASSERT_EQ(tls.Read(buffer, sizeof(buffer), error), 5);
        EXPECT_EQ(std::string(buffer, 5), "world");
        EXPECT_EQ(tls.Read(buffer, sizeof(buffer), error), -1);
        EXPECT_EQ(error, EAGAIN);
    });

    // Nothing was lost on the way: the stream still echoes.
    owner.Send("again");
    ASSERT_TRUE(owner.WaitForEvent("tls read 0"));
    // Each try reads once, and it passes only if a single Read returns exactly "again". Otherwise
    // Eventually tries again.
    EXPECT_TRUE(Eventually([&] {
        std::string got;
        owner.Call([&] {
            char buffer[16];
            int error = 0;
            const int read = owner.Tls()->Read(buffer, sizeof(buffer), error);
            if (read > 0) {
                got.assign(buffer, static_cast<size_t>(read));
            }
        });
        return got == "again";
    }));
}

// More than the socket buffers take at once, to a server that does not read
// for a while: writes are refused and repeated, and not a byte may be lost
// or doubled on the way.
TEST_F(TlsSocketTest, LargeWriteArrivesIntact)
{
    // 4 MiB from a linear congruential generator with a fixed seed, keeping the top byte of the
    // state each step. The content is therefore the same on every run.
    std::string data(4 << 20, '\0');
    uint32_t x = 12345;
    for (char& c : data) {
        x = x * 1103515245 + 12345;
        c = static_cast<char>(x >> 24);
    }
    // The external sha256sum gives the reference digest. The first 64 characters of its output are
    // the hex digest.
    const ProgramResult sum = RunProgram({"sha256sum"}, {}, data);
    ASSERT_EQ(sum.exit_code, 0);

    TlsEchoPeer::Options options;
    // The server waits 0.5 s before reading. After data.size() bytes it is expected to answer with
    // the digest instead of an echo, which is what the 64-character comparison checks.
    options.pause_seconds = 0.5;
    options.digest_after = static_cast<long>(data.size());
    TlsEchoPeer server(certs_.Valid(), options);
    StreamOwner owner(loop_, limiter_);
    StreamOwner::Plan plan = TlsPlan(server.Port());
    // A 16 KiB send buffer against 4 MiB of data makes refused writes certain.
    plan.send_buffer = 16384;
    owner.Start(plan);
    ASSERT_TRUE(owner.WaitConnected());

    owner.Send(data);
    EXPECT_EQ(owner.WaitReceived([](const std::string& r) { return r.size() >= 64; }), sum.out.substr(0, 64));
    // The library refused writes on the way.
    const auto log = owner.Log();
    // More than one OnSend log line means the layer was woken to continue writing at least once
    // after the first attempt.
    EXPECT_GT(std::count(log.begin(), log.end(), "DebugDebug: CTlsSocket::OnSend()"), 1);
}

// Under speed limits the layer below TLS waits for budget; the wake-ups
// come from the socket backend and the stream goes on.
TEST_F(TlsSocketTest, RateLimitedStreamGoesOn)
{
    options_.SetIntOption(OPTION_SPEEDLIMIT_ENABLE, 1);
    options_.SetIntOption(OPTION_SPEEDLIMIT_INBOUND, 16);
    options_.SetIntOption(OPTION_SPEEDLIMIT_OUTBOUND, 16);
    TlsEchoPeer server(certs_.Valid());
    StreamOwner owner(loop_, limiter_);
    owner.Start(TlsPlan(server.Port()));
    ASSERT_TRUE(owner.WaitConnected());

    // All 24 KiB must come back unchanged and in order, however the limits split the transfer.
    const std::string data(24 * 1024, 'r');
    owner.Send(data);
    EXPECT_EQ(owner.WaitReceived([&](const std::string& r) { return r.size() >= data.size(); }), data);
}

TEST_F(TlsSocketTest, OrderlyShutdown)
{
    TlsEchoPeer server(certs_.Valid());
    StreamOwner owner(loop_, limiter_);
    owner.Start(TlsPlan(server.Port()));
    ASSERT_TRUE(owner.WaitConnected());
    Echo(owner, "before the end");

    int result = -1;
    owner.Call([&] { result = owner.Tls()->Shutdown(); });
    // Shutdown gives 0 when the close finishes at once and EAGAIN when it is still pending. Only
    // the pending case is reported later as "tls close 0".
    if (result == EAGAIN) {
        // Finished later: the owner hears of it.
        EXPECT_TRUE(owner.WaitForEvent("tls close 0"));
    }
    else {
        EXPECT_EQ(result, 0);
    }
    // The server saw our close_notify: a clean end.
    EXPECT_EQ(WaitForLines(server, "BYE"), std::vector<std::string>{"BYE clean"});
    // Once closed, the state stays closed and a second Shutdown returns 0.
    owner.Call([&] {
        EXPECT_EQ(owner.Tls()->GetState(), CTlsSocket::TlsState::closed);
        EXPECT_EQ(owner.Tls()->Shutdown(), 0);
    });
    EXPECT_FALSE(owner.HasLog("did not properly shut down")) << owner.LogText();
}

TEST_F(TlsSocketTest, ServerThatHangsUpWithoutCloseNotify)
{
    TlsEchoPeer::Options options;
    // The peer is expected to drop the connection after 12 bytes, which is exactly the length of
    // "last words\r\n" (10 + 2).
    options.abort_after = 12;
    TlsEchoPeer server(certs_.Valid(), options);
    StreamOwner owner(loop_, limiter_);
    owner.Start(TlsPlan(server.Port()));
    ASSERT_TRUE(owner.WaitConnected());
    owner.Send("last words\r\n");
    ASSERT_TRUE(owner.WaitClosed()) << owner.LogText() << ::testing::PrintToString(owner.Events());

    // The data comes first; then the broken end is an error, found by the
    // owner's read (after a close forwarded with 0) or by the layer itself
    // (its close carries the error), and the owner hears of a close once at
    // the most (none when its own read ended the stream).
    EXPECT_EQ(owner.Received(), "last words\r\n");
    const auto events = owner.Events();
    // The test passes on either path: a read that reported ECONNABORTED, or a close that carried
    // it.
    const bool readFoundIt =
        std::find(events.begin(), events.end(), "read error " + std::to_string(ECONNABORTED)) != events.end();
    EXPECT_TRUE(readFoundIt || owner.CloseError() == ECONNABORTED) << ::testing::PrintToString(events);
    // Counts events starting with "tls close"; more than one would be a duplicate close.
    EXPECT_LE(std::count_if(events.begin(), events.end(),
                            [](const std::string& e) { return e.rfind("tls close", 0) == 0; }),
              1)
        << ::testing::PrintToString(events);
    EXPECT_TRUE(owner.HasLog("Status: Server did not properly shut down TLS connection")) << owner.LogText();
    EXPECT_TRUE(owner.HasLog("Error: GnuTLS error -110")) << owner.LogText();
}

TEST_F(TlsSocketTest, Tls11IsRefused)
{
    TlsEchoPeer::Options options;
    // The server is pinned to TLS 1.1, below the least version the client accepts.
    options.min_version = "TLSv1_1";
    options.max_version = "TLSv1_1";
    TlsEchoPeer server(certs_.Valid(), options);
    StreamOwner owner(loop_, limiter_);
    owner.Start(TlsPlan(server.Port()));
    ASSERT_TRUE(owner.WaitClosed());
    EXPECT_FALSE(owner.Connected());
    // The handshake fails before any certificate is shown, so no request is made. Either side may
    // notice the mismatch first, so either log line is accepted.
    EXPECT_TRUE(owner.Requests().empty());
    EXPECT_TRUE(owner.HasLog("Error: Received TLS alert from the server") || owner.HasLog("Error: GnuTLS error"))
        << owner.LogText();
}

// The parameter is the server's highest TLS version, so resumption is tested with both tickets and
// pre-1.3 sessions.
class TlsResumptionTest : public TlsSocketTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(TlsResumptionTest, DataConnectionsResumeAndTrustTheControlConnectionsCertificate)
{
    TlsEchoPeer::Options options;
    options.max_version = GetParam();
    TlsEchoPeer server(certs_.Valid(), options);
    StreamOwner control(loop_, limiter_);
    control.Start(TlsPlan(server.Port()));
    ASSERT_TRUE(control.WaitConnected());
    // With TLS 1.3 the session ticket arrives after the handshake, with the
    // first records.
    Echo(control, "USER tester\r\n");

    // Two data connections in a row both resume from the control connection's session, so the
    // second resume is checked as well.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        StreamOwner data(loop_, limiter_);
        StreamOwner::Plan plan = TlsPlan(server.Port());
        // `primary` ties the data connection to the control connection's session and certificate.
        plan.primary = &control;
        data.Start(plan);
        ASSERT_TRUE(data.WaitConnected()) << data.LogText();
        // A resumed data connection asks no certificate question, because it trusts the
        // certificate already accepted on the control connection.
        EXPECT_TRUE(data.Requests().empty());
        EXPECT_TRUE(data.HasLog("Trying to resume existing TLS session.")) << data.LogText();
        EXPECT_TRUE(data.HasLog("TLS Session resumed")) << data.LogText();
        Echo(data, "listing");
        // The server has seen the control connection's HELLO plus one per data connection so far.
        // For i = 0 that makes 2 lines, for i = 1 it makes 3.
        const auto hellos = WaitForLines(server, "HELLO", static_cast<size_t>(i) + 2);
        EXPECT_NE(hellos.back().find("resumed=1"), std::string::npos) << hellos.back();
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, TlsResumptionTest, ::testing::Values("TLSv1_2", "TLSv1_3"));

TEST_F(TlsSocketTest, DataConnectionWithAnotherCertificateIsRefused)
{
    TlsEchoPeer controlServer(certs_.Valid());
    TestCertificates::Spec other;
    other.name = "other";
    // The data server has a certificate of its own named "other", issued by certs_ like the valid
    // one.
    TlsEchoPeer dataServer(certs_.Issue(other));

    StreamOwner control(loop_, limiter_);
    control.Start(TlsPlan(controlServer.Port()));
    ASSERT_TRUE(control.WaitConnected());
    Echo(control, "x");

    StreamOwner data(loop_, limiter_);
    StreamOwner::Plan plan = TlsPlan(dataServer.Port());
    plan.primary = &control;
    data.Start(plan);
    // The data connection must close without any question to the owner, and the mismatch is
    // logged.
    ASSERT_TRUE(data.WaitClosed());
    EXPECT_FALSE(data.Connected());
    EXPECT_TRUE(data.Requests().empty());
    EXPECT_TRUE(data.HasLog("Error: Primary connection and data connection certificates don't match."))
        << data.LogText();
}

TEST_F(TlsSocketTest, ShutdownAskedForDuringADataConnectionsHandshake)
{
    TlsEchoPeer server(certs_.Valid());
    StreamOwner control(loop_, limiter_);
    control.Start(TlsPlan(server.Port()));
    ASSERT_TRUE(control.WaitConnected());
    Echo(control, "x");

    StreamOwner data(loop_, limiter_);
    StreamOwner::Plan plan = TlsPlan(server.Port());
    plan.primary = &control;
    // The shutdown is requested while the data connection's handshake is still running.
    plan.shutdown_during_handshake = true;
    data.Start(plan);
    ASSERT_TRUE(data.WaitForEvent("tls connection 0")) << data.LogText();
    // On a busy machine the server's answer may be there before the first
    // handshake step ends: then there is nothing to put off.
    const auto events = data.Events();
    // When no "handshake 0" event was recorded, the shutdown must have been refused with EAGAIN
    // and put off.
    if (std::find(events.begin(), events.end(), "handshake 0") == events.end()) {
        EXPECT_NE(std::find(events.begin(), events.end(), "shutdown " + std::to_string(EAGAIN)), events.end())
            << ::testing::PrintToString(events);
        EXPECT_TRUE(data.HasLog("Shutdown during handshake, postponing"));
        // Right after the handshake the close_notify goes out, and the
        // owner hears that the shutdown is done.
        EXPECT_TRUE(data.WaitForEvent("tls close 0")) << ::testing::PrintToString(data.Events());
    }
    // Both paths end the same way: the server sees a clean close and the state is closed.
    EXPECT_EQ(WaitForLines(server, "BYE"), std::vector<std::string>{"BYE clean"});
    data.Call([&] { EXPECT_EQ(data.Tls()->GetState(), CTlsSocket::TlsState::closed); });
}

// An FTP server that refuses data connections that do not resume the
// control connection's session.
class FtpSessionReuseTest : public ::testing::TestWithParam<const char*>
{
protected:
    void TearDown() override { CSocket::Cleanup(true); }

    // The next complete reply after `at`; `at` moves past it.
    static std::string NextReply(StreamOwner& owner, size_t& at)
    {
        std::string reply;
        owner.WaitReceived([&](const std::string& received) {
            size_t pos = at;
            for (;;) {
                const size_t end = received.find("\r\n", pos);
                if (end == std::string::npos) {
                    return false;
                }
                const std::string line = received.substr(pos, end - pos);
                pos = end + 2;
                if (line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) && line[3] == ' ') {
                    reply = received.substr(at, pos - at);
                    at = pos;
                    return true;
                }
            }
        });
        return reply;
    }

    // Sends one command line and returns its full reply, advancing `at` past it.
    static std::string Command(StreamOwner& owner, size_t& at, const std::string& command)
    {
        owner.Send(command + "\r\n");
        return NextReply(owner, at);
    }

    CMemoryOptions options_;
    CEventLoop loop_;
    CRateLimiter limiter_{loop_, options_};
};

TEST_P(FtpSessionReuseTest, ListingsOverResumedDataConnections)
{
    ProftpdPeer::Options o;
    // proftpd's protocol names use a dot, unlike the TlsEchoPeer parameters above.
    o.tls_protocols = GetParam();
    ProftpdPeer ftp(o);
    ftp.Start();
    // The file gives LIST an entry to look for in the listing.
    std::ofstream(ftp.HomeDir() + "/report.txt") << "contents\n";
    setenv("SSL_CERT_FILE", ftp.CaFile().c_str(), 1);

    StreamOwner control(loop_, limiter_);
    StreamOwner::Plan plan;
    // The control connection starts in plain text. TLS is started only after the 234 answer to
    // AUTH TLS.
    plan.port = static_cast<unsigned int>(ftp.Port());
    control.Start(plan);
    ASSERT_TRUE(control.WaitConnected());
    size_t at = 0;
    ASSERT_EQ(NextReply(control, at).substr(0, 3), "220");
    ASSERT_EQ(Command(control, at, "AUTH TLS").substr(0, 3), "234");
    control.StartTls();
    ASSERT_TRUE(control.WaitConnected()) << control.LogText();
    ASSERT_TRUE(control.Requests().at(0).IsVerified());
    ASSERT_EQ(Command(control, at, "USER " + ftp.User()).substr(0, 3), "331");
    ASSERT_EQ(Command(control, at, "PASS " + ftp.Password()).substr(0, 3), "230");
    // PBSZ 0 and PROT P ask for protected data connections, which proftpd then requires to resume
    // the control session.
    ASSERT_EQ(Command(control, at, "PBSZ 0").substr(0, 3), "200");
    ASSERT_EQ(Command(control, at, "PROT P").substr(0, 3), "200");

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::string pasv = Command(control, at, "PASV");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(pasv, m, std::regex(R"(\((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\))"))) << pasv;
        // The PASV reply carries h1,h2,h3,h4,p1,p2 and the port is p1*256+p2. For example,
        // (127,0,0,1,195,80) gives 195*256+80 = 50000.
        const unsigned int port = static_cast<unsigned int>(std::stoi(m[5]) * 256 + std::stoi(m[6]));

        StreamOwner data(loop_, limiter_);
        StreamOwner::Plan dataPlan;
        dataPlan.port = port;
        dataPlan.tls = true;
        dataPlan.primary = &control;
        // The data connection is started before LIST is sent, and the listing arrives over it.
        data.Start(dataPlan);
        EXPECT_EQ(Command(control, at, "LIST").substr(0, 3), "150");
        // The server's close_notify ends the stream: a read gives 0.
        ASSERT_TRUE(data.WaitForEvent("eof")) << data.LogText();
        EXPECT_NE(data.Received().find("report.txt"), std::string::npos) << data.LogText();
        EXPECT_TRUE(data.Requests().empty());
        EXPECT_TRUE(data.HasLog("TLS Session resumed")) << data.LogText();
        const std::string end = NextReply(control, at);
        // The 226 reply follows the transfer; the server's log tail is printed only if the check
        // fails.
        EXPECT_EQ(end.substr(0, 3), "226") << end << ftp.Process().LogTail();
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, FtpSessionReuseTest, ::testing::Values("TLSv1.2", "TLSv1.3"));

}  // namespace
