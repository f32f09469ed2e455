// The FTP data connection against real servers. A small control client in
// this file speaks the FTP dialogue (through a proxy and over TLS where a test
// asks); the data connection under test is the engine's own.

#include "engine/control_socket.h"
#include "engine/listing/directory_listing_parser.h"
#include "engine/event_loop.h"
#include "engine/ftp/ftp_data_address.h"
#include "engine/local/io_thread.h"
#include "engine/local/local_file.h"
#include "engine/kestrelon_engine_context.h"
#include "engine/notification.h"
#include "engine/net/proxy_socket.h"
#include "engine/net/socket.h"
#include "engine/net/socket_backend.h"
#include "engine/net/tls_socket.h"
#include "engine/net/tls_socket_owner.h"
#include "engine/ftp/transfer_socket.h"

#include "support/engine_harness.h"
#include "support/memory_options.h"
#include "support/proftpd_peer.h"
#include "support/scripted_proxy_peer.h"
#include "support/socket_test_helpers.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A tag type: CRunEvent carries a closure for the event loop to run on its own thread.
struct run_event_type {};
using CRunEvent = CEvent<run_event_type, std::function<void()>>;

// The control side of an FTP session, driven from the test thread.
class TestFtpControl final : public CControlSocket, public CTlsSocketOwner
{
public:
    explicit TestFtpControl(CKestrelonEnginePrivate& engine)
        : CControlSocket(engine)
    {
        m_pCurrentServer = std::make_unique<CServer>();
        m_pCurrentServer->SetHost(wxT("127.0.0.1"), 21);
    }
    // RemoveHandler comes first so no queued event reaches a half-destroyed object. The transfer
    // goes before the TLS layer, proxy and backend, and those go before socket_, because each was
    // built on the ones reset after it.
    ~TestFtpControl() override
    {
        RemoveHandler();
        transfer_.reset();
        tls_.reset();
        proxy_.reset();
        backend_.reset();
        socket_.reset();
    }

    // Connecting is done by Open instead.
    int Connect(const CServer&) override { return KS_REPLY_ERROR; }
    bool Connected() override { return socket_ != nullptr; }
    bool SetAsyncRequestReply(CAsyncRequestNotification*) override { return false; }

    CLogger& GetLogger() override { return *this; }
    CRateLimiter& GetRateLimiter() override { return m_engine.GetRateLimiter(); }
    CTlsTrustAnchors GetTrustAnchors() const override { return m_engine.GetTrustAnchors(); }
    const CServer* GetCurrentServer() const override { return m_pCurrentServer.get(); }
    // The certificate question: trusted when the chain and name verified.
    void SendAsyncRequest(CAsyncRequestNotification* request) override
    {
        // The request is owned and deleted on return, whatever its type.
        std::unique_ptr<CAsyncRequestNotification> owned(request);
        if (request->GetRequestID() != RequestId::certificate) {
            return;
        }
        // A certificate ID means the request is a CCertificateNotification. The trust answer is
        // posted, so it runs on the loop thread after this call returns; tls_ is checked again
        // because it may be gone by then.
        const bool verified = static_cast<CCertificateNotification*>(request)->IsVerified();
        event_loop_.SendEvent(this, new CRunEvent([this, verified] {
            if (tls_) {
                tls_->TrustCurrentCert(verified);
            }
        }));
    }

    // The closure is run on the event loop thread, and the test thread blocks until it has
    // finished. This lets a closure capture locals by reference, and all engine objects are only
    // touched on the loop thread.
    void Run(std::function<void()> fn)
    {
        std::promise<void> ran;
        event_loop_.SendEvent(this, new CRunEvent([&] {
            fn();
            ran.set_value();
        }));
        ran.get_future().wait();
    }

    // Connects to the server, through a proxy when `proxyPort` is set;
    // returns the welcome reply.
    std::string Open(int port, int proxyPort = 0, CProxySocket::ProxyType proxyType = CProxySocket::SOCKS5)
    {
        // For a proxy, the handshake toward the target port is set up before the socket connects
        // to the proxy itself. Reply can only see the welcome line once OnSocketEvent has
        // installed backend_ as current_.
        Run([&] {
            socket_ = std::make_unique<CSocket>(this);
            if (proxyPort) {
                proxy_ = std::make_unique<CProxySocket>(*this, *socket_, *this);
                proxy_->StartHandshake(proxyType, wxT("127.0.0.1"), static_cast<unsigned>(port), wxString(),
                                       wxString());
                socket_->Connect(wxT("127.0.0.1"), static_cast<unsigned>(proxyPort));
            }
            else {
                socket_->Connect(wxT("127.0.0.1"), static_cast<unsigned>(port));
            }
        });
        return Reply();
    }

    // AUTH TLS and the handshake.
    bool StartTls()
    {
        // rfind at position 0 tests that the reply starts with 234.
        if (Command("AUTH TLS").rfind("234", 0) != 0) {
            return false;
        }
        Run([&] {
            // Clearing current_ stops reads through the plain backend while the handshake owns the
            // socket; current_ becomes tls_ only when the handshake reports its connection.
            current_ = nullptr;
            backend_.reset();
            tls_ = std::make_unique<CTlsSocket>(*this, *socket_, *this);
            if (tls_->Init()) {
                tls_->Handshake();
            }
        });
        std::unique_lock<std::mutex> lock(mutex_);
        // tlsReady_ is set by OnSocketEvent; false after 20 s means the handshake failed or is
        // still running.
        cond_.wait_for(lock, 20s, [&] { return tlsReady_; });
        return tlsReady_;
    }

    std::string Command(const std::string& line)
    {
        Run([&] {
            std::string out = line + "\r\n";
            int error = 0;
            // With no current_ (not connected, or mid-handshake), the line is dropped and the
            // following Reply times out with an empty string.
            if (current_) {
                current_->Write(out.data(), static_cast<unsigned>(out.size()), error);
            }
        });
        return Reply();
    }

    // The next final reply line ("150 ..."), empty after 20 s.
    std::string Reply()
    {
        // Only a line of three digits, a space and text counts as final; continuation lines such
        // as "215-..." are consumed and skipped. For example, "150-x\r\n150 ok\r\n" yields "150
        // ok".
        static const std::regex final_line("^[0-9]{3} [^\r\n]*\r\n");
        std::unique_lock<std::mutex> lock(mutex_);
        std::string reply;
        // The predicate runs under mutex_ and consumes received_ line by line. A partial line, and
        // any lines after the final one, stay for the next call.
        cond_.wait_for(lock, 20s, [&] {
            for (;;) {
                size_t end = received_.find("\r\n");
                if (end == std::string::npos) {
                    return false;
                }
                std::string line = received_.substr(0, end + 2);
                received_.erase(0, end + 2);
                if (std::regex_match(line, final_line)) {
                    // end is the offset of the CRLF, so the reply is returned without it.
                    reply = line.substr(0, end);
                    return true;
                }
            }
        });
        return reply;
    }

    void Login(const ks::test::ProftpdPeer& ftp)
    {
        ASSERT_EQ(Command("USER " + ftp.User()).substr(0, 3), "331");
        ASSERT_EQ(Command("PASS " + ftp.Password()).substr(0, 3), "230");
        ASSERT_EQ(Command("TYPE I").substr(0, 3), "200");
    }

    // A new data connection, for a listing unless said otherwise.
    void NewTransfer(bool protect, int proxyType = 0, TransferMode mode = mode_list, CIOThread* ioThread = nullptr)
    {
        // A new parser is made for each transfer, so ListedNames shows only the latest listing.
        // Protection reuses the control connection's tls_, which lets the data connection resume
        // that TLS session.
        Run([&] {
            transfer_.reset();
            CDataConnectionContext context;
            context.controlSocket = socket_.get();
            context.proxyType = proxyType;
            context.tls = protect ? tls_.get() : nullptr;
            context.tlsOwner = this;
            parser_ = std::make_unique<CDirectoryListingParser>(nullptr, *m_pCurrentServer);
            transfer_ = std::make_unique<CTransferSocket>(m_engine, *this, context, mode);
            transfer_->SetListingParser(parser_.get());
            transfer_->SetIOThread(ioThread);
        });
    }

    // Sends the transfer command and activates the data connection, as the
    // data channel does; then waits for the command's final reply and the
    // data connection's end.
    TransferEndReason Transfer(const std::string& command, std::string& reply)
    {
        // The command is written and the data connection is activated in the same loop turn. A 1xx
        // preliminary reply is skipped to reach the final one. A reply that is not 1xx, such as a
        // 4xx refusal, is taken as final straight away.
        Run([&] {
            std::string out = command + "\r\n";
            int error = 0;
            current_->Write(out.data(), static_cast<unsigned>(out.size()), error);
            transfer_->SetActive();
        });
        reply = Reply();
        if (reply.rfind("1", 0) == 0) {
            reply = Reply();
        }
        TransferEndReason reason = endNone;
        // The end reason is polled up to 200 times, 50 ms apart, so at most about 10 s; endNone is
        // returned if the connection has not ended by then.
        for (int i = 0; i < 200 && reason == endNone; ++i) {
            Run([&] { reason = transfer_->GetEndReason(); });
            if (reason == endNone) {
                std::this_thread::sleep_for(50ms);
            }
        }
        return reason;
    }

    // Activates the data connection and waits for its end.
    TransferEndReason ActivateAndWait()
    {
        // This is like Transfer without a command or reply; it serves the early-close test, whose
        // data server needs no control session.
        Run([&] { transfer_->SetActive(); });
        TransferEndReason reason = endNone;
        for (int i = 0; i < 200 && reason == endNone; ++i) {
            Run([&] { reason = transfer_->GetEndReason(); });
            if (reason == endNone) {
                std::this_thread::sleep_for(50ms);
            }
        }
        return reason;
    }

    std::set<std::string> ListedNames()
    {
        std::set<std::string> names;
        Run([&] {
            // The parser is read on the loop thread, like every other engine object here.
            CDirectoryListing listing = parser_->Parse(CServerPath(wxT("/")));
            for (unsigned int i = 0; i < listing.GetCount(); ++i) {
                names.insert(listing[i].name.ToStdString());
            }
        });
        return names;
    }

    CTransferSocket& Data() { return *transfer_; }
    void DropTransfer()
    {
        // Tests drop the transfer before destroying the I/O thread it was given.
        Run([&] { transfer_.reset(); });
    }
    CSocket& Socket() { return *socket_; }

    void operator()(const CEventBase& ev) override
    {
        // Closures sent by Run and SendAsyncRequest are handled first; any other event is offered
        // as a socket event.
        if (dispatch<CRunEvent>(ev, this, &TestFtpControl::OnRun)) {
            return;
        }
        dispatch<CSocketEvent>(ev, this, &TestFtpControl::OnSocketEvent);
    }

private:
    void OnRun(std::function<void()>& fn) { fn(); }

    void OnSocketEvent(CSocketEventSource* source, SocketEventType type, int error)
    {
        if (type == SocketEventType::connection) {
            // A failed connection is ignored; the waiting Reply then times out empty.
            if (error) {
                return;
            }
            if (tls_ && source == tls_.get()) {
                current_ = tls_.get();
                std::lock_guard<std::mutex> lock(mutex_);
                tlsReady_ = true;
                cond_.notify_all();
                return;
            }
            // Through a proxy, the plain socket's connection only means the proxy was reached; the
            // proxy reports its own connection after its handshake.
            if (proxy_ && source != proxy_.get()) {
                return;  // the proxy is reached; its handshake follows
            }
            if (proxy_) {
                // The socket is released from the proxy before the proxy is destroyed, and the
                // backend then reads and writes it directly.
                proxy_->ReleaseSocket();
                proxy_.reset();
            }
            backend_ = std::make_unique<CSocketBackend>(*this, *socket_, m_engine.GetRateLimiter());
            current_ = backend_.get();
            return;
        }
        if (type == SocketEventType::read && current_) {
            char buffer[4096];
            int readError = 0;
            int read;
            // Reading continues until Read returns 0 or less, so one read event drains all pending
            // bytes; a read error is not reported. Each chunk wakes any waiting Reply.
            while ((read = current_->Read(buffer, sizeof(buffer), readError)) > 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                received_.append(buffer, static_cast<size_t>(read));
                cond_.notify_all();
            }
        }
    }

    std::unique_ptr<CSocket> socket_;
    std::unique_ptr<CProxySocket> proxy_;
    std::unique_ptr<CSocketBackend> backend_;
    std::unique_ptr<CTlsSocket> tls_;
    // This is not owned: it points at backend_ or tls_, whichever currently carries the control
    // bytes.
    CBackend* current_{nullptr};
    std::unique_ptr<CDirectoryListingParser> parser_;
    std::unique_ptr<CTransferSocket> transfer_;

    // This mutex guards received_ and tlsReady_, which the loop thread writes and the test thread
    // reads in Reply and StartTls.
    std::mutex mutex_;
    std::condition_variable cond_;
    std::string received_;
    bool tlsReady_{false};
};

class TransferSocketPeer : public ::testing::Test
{
protected:
    void MakeFiles(const std::string& home)
    {
        // Each file holds its own name as its content.
        for (const char* name : {"alpha.txt", "beta.bin", "gamma"}) {
            std::ofstream(home + "/" + name) << name;
        }
    }

    // A transfer over a fresh data connection in passive mode.
    TransferEndReason PassiveListing(TestFtpControl& control, const std::string& command, bool protect = false,
                                     int proxyType = 0, TransferMode mode = mode_list, CIOThread* ioThread = nullptr)
    {
        // The passive address comes from the PASV reply; SetupPassiveTransfer then connects to it
        // on the loop thread before the command is sent. Every transfer through this helper
        // expects a final 226.
        std::string pasv = control.Command("PASV");
        wxString host;
        int port = 0;
        EXPECT_TRUE(ReadPasvAddress(pasv, host, port)) << pasv;
        control.NewTransfer(protect, proxyType, mode, ioThread);
        bool started = false;
        control.Run([&] { started = control.Data().SetupPassiveTransfer(host, port); });
        EXPECT_TRUE(started);
        std::string reply;
        TransferEndReason reason = control.Transfer(command, reply);
        EXPECT_EQ(reply.substr(0, 3), "226") << reply;
        return reason;
    }

    ks::test::CMemoryOptions options_;
    // Members are built in declaration order: context_ uses options_ and harness_ uses context_,
    // so this order must stay.
    CKestrelonEngineContext context_{options_};
    ks::test::CEngineHarness harness_{context_};
};

TEST_F(TransferSocketPeer, PassiveListingsWithMlsdAndList)
{
    ks::test::ProftpdPeer ftp;
    ftp.Start();
    MakeFiles(ftp.HomeDir());

    TestFtpControl control(harness_.Core());
    ASSERT_EQ(control.Open(ftp.Port()).substr(0, 3), "220");
    control.Login(ftp);

    EXPECT_EQ(PassiveListing(control, "MLSD"), endSuccessful);
    std::set<std::string> mlsd = control.ListedNames();
    EXPECT_EQ(PassiveListing(control, "LIST"), endSuccessful);
    std::set<std::string> list = control.ListedNames();
    // MLSD and LIST of the same directory must give the same three names.
    EXPECT_EQ(mlsd, (std::set<std::string>{"alpha.txt", "beta.bin", "gamma"}));
    EXPECT_EQ(list, mlsd);
}

TEST_F(TransferSocketPeer, ActiveListingAndAStrangerTurnedAway)
{
    ks::test::ProftpdPeer ftp;
    ftp.Start();
    MakeFiles(ftp.HomeDir());

    TestFtpControl control(harness_.Core());
    ASSERT_EQ(control.Open(ftp.Port()).substr(0, 3), "220");
    control.Login(ftp);
    control.NewTransfer(false);
    wxString argument;
    // The PORT argument has the form h1,h2,h3,h4,p1,p2, with port p1 * 256 + p2; for example,
    // "127,0,0,1,195,80" gives 50000.
    control.Run([&] { argument = control.Data().SetupActiveTransfer(control.Socket().GetLocalIP()); });
    ASSERT_TRUE(argument.StartsWith("127,0,0,1,")) << argument;
    const int port = wxAtoi(argument.AfterLast(',')) + 256 * wxAtoi(argument.BeforeLast(',').AfterLast(','));

    // Another local address reaches the listener first: it is closed at once.
    const int stranger = ks::test::ConnectAsStranger(port, 5);
    ASSERT_GE(stranger, 0);
    char byte = 0;
    // recv returning 0 means the listener closed the stranger's connection in an orderly way,
    // without sending it anything.
    EXPECT_EQ(recv(stranger, &byte, 1, 0), 0);
    close(stranger);
    // The test waits for one log line, then searches every line logged so far for the refusal.
    ASSERT_TRUE(harness_.WaitForLogLines(1));
    bool refused = false;
    for (const wxString& line : harness_.log) {
        refused = refused || line.Contains("Refused a data connection from 127.0.0.2");
    }
    EXPECT_TRUE(refused);

    // PORT is sent only after the stranger was turned away, so the server's connection is the one
    // the listener keeps.
    ASSERT_EQ(control.Command("PORT " + argument.ToStdString()).substr(0, 3), "200");
    std::string reply;
    EXPECT_EQ(control.Transfer("MLSD", reply), endSuccessful);
    EXPECT_EQ(reply.substr(0, 3), "226") << reply;
    EXPECT_EQ(control.ListedNames(), (std::set<std::string>{"alpha.txt", "beta.bin", "gamma"}));
}

TEST_F(TransferSocketPeer, ProtectedListingResumesTheControlSession)
{
    ks::test::ProftpdPeer ftp;  // data connections must resume the control session
    ftp.Start();
    MakeFiles(ftp.HomeDir());
    // This points the TLS library at the peer's CA, so the chain verifies and SendAsyncRequest
    // answers the certificate question with trust.
    setenv("SSL_CERT_FILE", ftp.CaFile().c_str(), 1);

    TestFtpControl control(harness_.Core());
    ASSERT_EQ(control.Open(ftp.Port()).substr(0, 3), "220");
    ASSERT_TRUE(control.StartTls());
    control.Login(ftp);
    // PBSZ 0 and PROT P make the server protect data connections; protect = true gives the data
    // connection the matching TLS layer.
    ASSERT_EQ(control.Command("PBSZ 0").substr(0, 3), "200");
    ASSERT_EQ(control.Command("PROT P").substr(0, 3), "200");

    EXPECT_EQ(PassiveListing(control, "MLSD", true), endSuccessful);
    EXPECT_EQ(control.ListedNames(), (std::set<std::string>{"alpha.txt", "beta.bin", "gamma"}));
    EXPECT_EQ(PassiveListing(control, "LIST", true), endSuccessful);
    EXPECT_EQ(control.ListedNames(), (std::set<std::string>{"alpha.txt", "beta.bin", "gamma"}));
}

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Downloads and uploads through the I/O thread, plain and over TLS: the file
// arrives whole (also its last partial buffer), and an upload over TLS ends
// after the TLS close.
TEST_F(TransferSocketPeer, FileDataBothWaysPlainAndProtected)
{
    std::string data;
    // The data is more than 3 * 131072 bytes, so it ends in a partial piece; numbers with a
    // newline every 13th keep the content from repeating.
    for (int i = 0; data.size() < 3 * 131072 + 1000; ++i) {
        data += std::to_string(i * 7919) + (i % 13 ? " " : "\n");
    }
    // Each pass uses a fresh server, so the plain and protected runs share no state.
    for (bool protect : {false, true}) {
        ks::test::ProftpdPeer ftp;
        ftp.Start();
        std::ofstream(ftp.HomeDir() + "/source.bin", std::ios::binary) << data;
        setenv("SSL_CERT_FILE", ftp.CaFile().c_str(), 1);

        TestFtpControl control(harness_.Core());
        ASSERT_EQ(control.Open(ftp.Port()).substr(0, 3), "220");
        if (protect) {
            ASSERT_TRUE(control.StartTls());
        }
        control.Login(ftp);
        if (protect) {
            ASSERT_EQ(control.Command("PBSZ 0").substr(0, 3), "200");
            ASSERT_EQ(control.Command("PROT P").substr(0, 3), "200");
        }

        const std::string local = ks::test::MakeTempDir("files") + "/download.bin";
        {
            CIOThread writer;
            auto file = std::make_unique<CLocalFile>();
            ASSERT_TRUE(file->Open(wxString::FromUTF8(local), CLocalFile::write, CLocalFile::empty));
            ASSERT_TRUE(writer.Create(std::move(file), false));
            EXPECT_EQ(PassiveListing(control, "RETR source.bin", protect, 0, mode_download, &writer), endSuccessful);
            // The transfer is dropped before the I/O thread is destroyed, and the file is read
            // only after the block, once the writer is gone.
            control.DropTransfer();
            writer.Destroy();
        }
        EXPECT_TRUE(ReadWhole(local) == data) << "download, protect " << protect;

        {
            CIOThread reader;
            auto file = std::make_unique<CLocalFile>();
            // The downloaded file is uploaded back, so the final comparison covers both
            // directions.
            ASSERT_TRUE(file->Open(wxString::FromUTF8(local), CLocalFile::read));
            ASSERT_TRUE(reader.Create(std::move(file), true));
            EXPECT_EQ(PassiveListing(control, "STOR uploaded.bin", protect, 0, mode_upload, &reader), endSuccessful);
            control.DropTransfer();
            reader.Destroy();
        }
        EXPECT_TRUE(ReadWhole(ftp.HomeDir() + "/uploaded.bin") == data) << "upload, protect " << protect;
    }
}

// A data server on the loopback that sends `bytes` and closes before the
// control side activates the connection: the early events are replayed on
// activation and decide the end.
TEST_F(TransferSocketPeer, EarlyCloseIsReplayedOnActivation)
{
    const struct
    {
        TransferMode mode;
        std::string bytes;
        TransferEndReason reason;
    } cases[] = {
        {mode_resume_test, "x", endSuccessful},
        {mode_resume_test, "", endResumeTestFailure},
        {mode_resume_test, "xy", endResumeTestFailure},
        {mode_list, "-rw-r--r-- 1 u g 5 Jan  1  2020 early.txt\r\n", endSuccessful},
    };
    for (const auto& c : cases) {
        // The zeroed address gives port 0, so the system picks a free port, which getsockname then
        // reads back.
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        socklen_t length = sizeof(address);
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

        TestFtpControl control(harness_.Core());
        control.NewTransfer(false, 0, c.mode);
        bool started = false;
        control.Run([&] { started = control.Data().SetupPassiveTransfer("127.0.0.1", ntohs(address.sin_port)); });
        ASSERT_TRUE(started);
        int server = accept(listener, nullptr, nullptr);
        ASSERT_GE(server, 0);
        ASSERT_EQ(send(server, c.bytes.data(), c.bytes.size(), 0), static_cast<ssize_t>(c.bytes.size()));
        // The data server sends and closes before activation; the 300 ms let those events reach
        // the event loop.
        close(server);
        close(listener);
        std::this_thread::sleep_for(300ms);

        TransferEndReason before = endNone;
        control.Run([&] { before = control.Data().GetEndReason(); });
        // Before activation the end reason stays endNone: the early events are held until
        // SetActive replays them.
        EXPECT_EQ(before, endNone) << c.bytes;
        EXPECT_EQ(control.ActivateAndWait(), c.reason) << c.bytes;
        if (c.mode == mode_list) {
            EXPECT_EQ(control.ListedNames(), (std::set<std::string>{"early.txt"}));
        }
    }
}

TEST_F(TransferSocketPeer, PassiveListingsThroughSocks5AndHttpProxies)
{
    using Kind = ks::test::ScriptedProxyPeer::Kind;
    const struct
    {
        Kind kind;
        CProxySocket::ProxyType type;
        const char* request;
    } cases[] = {
        {Kind::socks, CProxySocket::SOCKS5, "SOCKS5 CONNECT 127.0.0.1:"},
        {Kind::http, CProxySocket::HTTP, "HTTP CONNECT 127.0.0.1:"},
    };
    for (const auto& c : cases) {
        ks::test::ProftpdPeer ftp;
        ftp.Start();
        MakeFiles(ftp.HomeDir());
        ks::test::ScriptedProxyPeer proxy(c.kind);
        proxy.Start();

        TestFtpControl control(harness_.Core());
        ASSERT_EQ(control.Open(ftp.Port(), proxy.Port(), c.type).substr(0, 3), "220") << c.request;
        control.Login(ftp);
        // c.type is passed as the data connection's proxy type, so the data connection also goes
        // through the proxy; the proxy's second request confirms this.
        EXPECT_EQ(PassiveListing(control, "MLSD", false, c.type), endSuccessful) << c.request;
        EXPECT_EQ(control.ListedNames(), (std::set<std::string>{"alpha.txt", "beta.bin", "gamma"})) << c.request;

        // The control connection, then the data connection to the passive port.
        auto requests = proxy.Requests();
        ASSERT_EQ(requests.size(), 2u) << c.request;
        EXPECT_EQ(requests[0].rfind(c.request + std::to_string(ftp.Port()), 0), 0u) << requests[0];
        const int first = ftp.PassivePorts().first;
        const int last = ftp.PassivePorts().second;
        // The data port is read from the text after the request prefix and must lie in the
        // server's passive range.
        const int dataPort = std::stoi(requests[1].substr(std::string(c.request).size()));
        EXPECT_EQ(requests[1].rfind(c.request, 0), 0u) << requests[1];
        EXPECT_TRUE(dataPort >= first && dataPort <= last) << requests[1];
    }
}

}  // namespace
