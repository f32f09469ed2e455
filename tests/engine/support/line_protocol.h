#pragma once

// A line protocol over the socket-backed control connection, for testing
// CRealControlSocket against real servers and proxies: the connect ends
// with the server's first line (a welcome message); a raw command sends its
// text with CR LF and ends with the next line. Every received line is
// journalled as "< line"; "connected" marks OnConnect().
//
// Raw "bulk <n>" sends two blocks of n bytes each in two Send() calls, a
// counting pattern the test's peer checks for order; it ends at once.

#include "engine/control_socket_factory.h"
#include "engine/event_loop.h"
#include "engine/kestrelon_engine_context.h"
#include "engine/kestrelon_engine_private.h"
#include "engine/net/backend.h"
#include "engine/net/real_control_socket.h"
#include "engine/support/engine_harness.h"
#include "engine/support/fake_socket_registry.h"
#include "engine/support/memory_options.h"

#include <wx/string.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ks::test {

class CLineSocket;

// The live connections of the protocol and their journal.
class CLineSockets final : public CFakeSocketRegistry<CLineSocket, CLineSockets>
{
public:
    explicit CLineSockets(ServerProtocol protocol = FTP)
        : CFakeSocketRegistry(protocol)
    {
    }

    // The connect record names this address (as an FTP proxy's would).
    void SetConnectTarget(const wxString& host, int port);

private:
    friend class CLineSocket;

    wxString m_targetHost;
    int m_targetPort{0};
};

class CLineSocket final : public CRealControlSocket
{
public:
    CLineSocket(CKestrelonEnginePrivate& engine, CLineSockets& sockets);
    ~CLineSocket() override;

    int Connect(const CServer& server) override
    {
        auto* record = new CConnectOpData;
        {
            std::lock_guard<std::mutex> lock(m_sockets.m_mutex);
            record->host = m_sockets.m_targetHost;
            record->port = m_sockets.m_targetPort;
        }
        m_pCurOpData = record;
        return CRealControlSocket::Connect(server);
    }
    int RawCommand(const wxString& command) override;
    bool SetAsyncRequestReply(CAsyncRequestNotification*) override { return false; }

    CKestrelonEnginePrivate& Engine() { return m_engine; }
    CSocket& Socket() { return *m_pSocket; }
    using CRealControlSocket::OnSend;
    // A layer over the socket (as TLS is), made by `make` for this handler.
    void PutLayer(const std::function<std::unique_ptr<CBackend>(CLineSocket&)>& make)
    {
        DestroyBackend();
        SetBackend(make(*this));
    }

private:
    void operator()(const CEventBase& ev) override;
    void OnConnect() override { m_sockets.Journal("connected"); }
    void OnReceive() override;
    void OnLine(const std::string& line);

    CLineSockets& m_sockets;
    std::string m_received;
};

// Engines on one context with the protocol registered.
class LineTest : public ::testing::Test
{
protected:
    static CServer MakeServer(const wxString& host, int port)
    {
        CServer server;
        server.SetProtocol(FTP);
        server.SetHost(host, static_cast<unsigned int>(port));
        server.SetLogonType(ANONYMOUS);
        return server;
    }

    // Submits a connect; its reply code.
    int Connect(CEngineHarness& h, const CServer& server, int ms = 10000)
    {
        EXPECT_EQ(h.engine.Execute(CConnectCommand(server, false)), KS_REPLY_WOULDBLOCK);
        return h.WaitForReply(nullptr, ms);
    }

    int Raw(CEngineHarness& h, const wxString& command, int ms = 10000)
    {
        EXPECT_EQ(h.engine.Execute(CRawCommand(command)), KS_REPLY_WOULDBLOCK);
        return h.WaitForReply(nullptr, ms);
    }

    void OnLoop(CEngineHarness& h, const std::function<void(CLineSocket&)>& fn) { sockets.OnLoop(h.Core(), fn); }

    bool LogHas(const CEngineHarness& h, const wxString& part) const
    {
        for (const auto& line : h.log) {
            if (line.find(part) != wxString::npos) {
                return true;
            }
        }
        return false;
    }

    CMemoryOptions options;
    CKestrelonEngineContext context{options};
    CLineSockets sockets;
};

// Implementation.

inline void CLineSockets::SetConnectTarget(const wxString& host, int port)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_targetHost = host;
    m_targetPort = port;
}

inline CLineSocket::CLineSocket(CKestrelonEnginePrivate& engine, CLineSockets& sockets)
    : CRealControlSocket(engine)
    , m_sockets(sockets)
{
    m_sockets.Add(engine, this);
}

inline CLineSocket::~CLineSocket()
{
    m_sockets.Remove(m_engine, this);
    RemoveHandler();
}

inline int CLineSocket::RawCommand(const wxString& command)
{
    m_pCurOpData = new COpData(static_cast<int>(Command::raw));
    const std::string text(command.utf8_str());
    if (text.rfind("bulk ", 0) == 0) {
        const size_t n = std::stoul(text.substr(5));
        std::string block(2 * n, '\0');
        for (size_t i = 0; i < block.size(); ++i) {
            block[i] = static_cast<char>((i / 4096) & 0xff);
        }
        const bool sent = Send(block.data(), n) && Send(block.data() + n, n);
        return ResetOperation(sent ? KS_REPLY_OK : KS_REPLY_ERROR);
    }
    const std::string line = text + "\r\n";
    if (!Send(line.data(), line.size())) {
        return KS_REPLY_ERROR;
    }
    return KS_REPLY_WOULDBLOCK;
}

inline void CLineSocket::OnReceive()
{
    for (;;) {
        char buffer[4096];
        int error = 0;
        const int read = m_pBackend->Read(buffer, sizeof(buffer), error);
        if (read < 0) {
            if (error != EAGAIN) {
                OnClose(error);
            }
            return;
        }
        if (read == 0) {
            OnClose(0);
            return;
        }
        SetActive(1);
        m_received.append(buffer, static_cast<size_t>(read));
        size_t end;
        while ((end = m_received.find("\r\n")) != std::string::npos) {
            const std::string line = m_received.substr(0, end);
            m_received.erase(0, end + 2);
            OnLine(line);
            if (!m_pBackend) {
                return;
            }
        }
    }
}

inline void CLineSocket::OnLine(const std::string& line)
{
    m_sockets.Journal("< " + line);
    // A multi-line reply ends with its last line.
    if (line.size() >= 4 && line[3] == '-') {
        return;
    }
    if (m_pCurOpData) {
        ResetOperation(KS_REPLY_OK);
    }
}

inline void CLineSocket::operator()(const CEventBase& ev)
{
    if (!CLineSockets::RunTestCode(ev)) {
        CRealControlSocket::operator()(ev);
    }
}

}  // namespace ks::test
