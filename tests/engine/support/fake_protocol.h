#pragma once

// A protocol that talks to no server, for driving an engine in tests. Each
// connect attempt creates a CFakeControlSocket (through the control-socket
// factory) that follows one shared CFakeServer: the server decides how
// connects end, records every call, and lets the test end a held operation
// or answer from the loop thread. Everything a socket does happens on the
// engine's loop thread; the test reaches it only through the server.

#include "engine/control_socket.h"
#include "engine/control_socket_factory.h"
#include "engine/event_loop.h"
#include "engine/kestrelon_engine_private.h"
#include "engine/listing/directory_cache.h"
#include "engine/notification.h"

#include <wx/string.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ks::test {

class CFakeControlSocket;

struct fake_call_event_type {};
// Runs a function on the socket, on the loop thread.
using CFakeCallEvent = CEvent<fake_call_event_type, std::function<void(CFakeControlSocket&)>>;

class CFakeServer final
{
public:
    // Serves `protocol` until destroyed.
    explicit CFakeServer(ServerProtocol protocol = FTP);
    ~CFakeServer();

    CFakeServer(const CFakeServer&) = delete;
    CFakeServer& operator=(const CFakeServer&) = delete;

    // How the next connect attempts end, in order: 0 logs on, anything else
    // closes the connection with that code. Attempts beyond the list log on.
    void SetConnectResults(std::vector<int> codes);
    // A failing connect answers its code at once instead of closing later.
    void SetFailConnectsAtOnce(bool atOnce);

    // Operations other than connect are held (answer KS_REPLY_WOULDBLOCK)
    // until Finish(); without holding they end at once with KS_REPLY_OK.
    void SetHoldOperations(bool hold);

    // Ends the held operation of the newest socket with `code`.
    void Finish(int code);
    // Runs `fn` on the loop thread on the socket of `engine`, or on the
    // newest socket when `engine` is null.
    void Post(std::function<void(CFakeControlSocket&)> fn, CKestrelonEnginePrivate* engine = nullptr);

    int ConnectAttempts();
    // "List /a sub 1", "Raw NOOP", "Reply 2", "Reply 3 action 7" (the
    // answer to a file-exists question), ... in order.
    std::vector<std::string> Calls();
    // What the answers handed back said, in order: "file exists 6 new.txt",
    // "login 1", "host key 1 0", "certificate 1".
    std::vector<std::string> Answers();

private:
    friend class CFakeControlSocket;

    void Record(const std::string& call);
    int NextConnectResult();

    ServerProtocol m_protocol;
    std::mutex m_mutex;
    std::deque<int> m_connectResults;
    bool m_hold{false};
    bool m_failAtOnce{false};
    int m_attempts{0};
    std::vector<std::string> m_calls;
    std::vector<std::string> m_answers;
    // Live sockets, newest last.
    std::vector<CFakeControlSocket*> m_sockets;
};

class CFakeControlSocket final : public CControlSocket
{
public:
    CFakeControlSocket(CKestrelonEnginePrivate& engine, CFakeServer& server);
    ~CFakeControlSocket() override;

    int Connect(const CServer& server) override;
    bool Connected() override { return m_connected; }
    int List(const CServerPath& path, const wxString& subDir, int flags) override;
    int RawCommand(const wxString& command) override;
    int Mkdir(const CServerPath& path) override;
    bool SetAsyncRequestReply(CAsyncRequestNotification* reply) override;
    int DoClose(int code) override;

    // Asks the user a question (an interactive login) for the running
    // operation.
    void Ask();

    CKestrelonEnginePrivate& Engine() { return m_engine; }
    const CServerPath& WorkingDir() const { return m_workingDir; }
    void SetWorkingDir(const CServerPath& path) { m_workingDir = path; }

    using CControlSocket::ResetOperation;

private:
    void operator()(const CEventBase& ev) override;
    int Begin(Command id, const std::string& call);

    CFakeServer& m_server;
    bool m_connected{false};
    // Questions a raw "ASK <n>" still has to ask after the current one.
    int m_questionsLeft{0};
};

// Implementation.

inline CFakeServer::CFakeServer(ServerProtocol protocol)
    : m_protocol(protocol)
{
    CControlSocketFactory::Register(protocol, [this](CKestrelonEnginePrivate& engine) {
        return std::unique_ptr<CControlSocket>(new CFakeControlSocket(engine, *this));
    });
}

inline CFakeServer::~CFakeServer()
{
    CControlSocketFactory::Register(m_protocol, nullptr);
}

inline void CFakeServer::SetConnectResults(std::vector<int> codes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connectResults.assign(codes.begin(), codes.end());
}

inline void CFakeServer::SetFailConnectsAtOnce(bool atOnce)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failAtOnce = atOnce;
}

inline void CFakeServer::SetHoldOperations(bool hold)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hold = hold;
}

inline void CFakeServer::Finish(int code)
{
    Post([code](CFakeControlSocket& socket) { socket.ResetOperation(code); });
}

inline void CFakeServer::Post(std::function<void(CFakeControlSocket&)> fn, CKestrelonEnginePrivate* engine)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_sockets.rbegin(); it != m_sockets.rend(); ++it) {
        if (!engine || &(*it)->Engine() == engine) {
            (*it)->event_loop_.SendEvent(*it, new CFakeCallEvent(std::move(fn)));
            return;
        }
    }
}

inline int CFakeServer::ConnectAttempts()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_attempts;
}

inline std::vector<std::string> CFakeServer::Answers()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_answers;
}

inline std::vector<std::string> CFakeServer::Calls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

inline void CFakeServer::Record(const std::string& call)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(call);
}

inline int CFakeServer::NextConnectResult()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_attempts;
    if (m_connectResults.empty()) {
        return KS_REPLY_OK;
    }
    const int code = m_connectResults.front();
    m_connectResults.pop_front();
    return code;
}

inline CFakeControlSocket::CFakeControlSocket(CKestrelonEnginePrivate& engine, CFakeServer& server)
    : CControlSocket(engine)
    , m_server(server)
{
    std::lock_guard<std::mutex> lock(m_server.m_mutex);
    m_server.m_sockets.push_back(this);
}

inline CFakeControlSocket::~CFakeControlSocket()
{
    {
        std::lock_guard<std::mutex> lock(m_server.m_mutex);
        auto& sockets = m_server.m_sockets;
        sockets.erase(std::remove(sockets.begin(), sockets.end(), this), sockets.end());
    }
    RemoveHandler();
}

inline int CFakeControlSocket::Connect(const CServer& server)
{
    m_pCurrentServer = std::make_unique<CServer>(server);
    m_pCurOpData = new COpData(static_cast<int>(Command::connect));
    LogMessage(LogMessageType::Status, "Connecting to %s...", server.FormatHost());
    const int code = m_server.NextConnectResult();
    bool atOnce;
    {
        std::lock_guard<std::mutex> lock(m_server.m_mutex);
        atOnce = m_server.m_failAtOnce;
    }
    if (code != KS_REPLY_OK && atOnce) {
        return code;
    }
    event_loop_.SendEvent(this, new CFakeCallEvent([code](CFakeControlSocket& socket) {
        if (socket.m_closeDone) {
            return;  // cancelled meanwhile
        }
        if (code == KS_REPLY_OK) {
            socket.m_connected = true;
            socket.ResetOperation(KS_REPLY_OK);
        }
        else {
            // The base writes "Could not connect to server".
            socket.DoClose(code);
        }
    }));
    return KS_REPLY_WOULDBLOCK;
}

inline int CFakeControlSocket::Begin(Command id, const std::string& call)
{
    m_server.Record(call);
    m_pCurOpData = new COpData(static_cast<int>(id));
    bool hold;
    {
        std::lock_guard<std::mutex> lock(m_server.m_mutex);
        hold = m_server.m_hold;
    }
    if (hold) {
        return KS_REPLY_WOULDBLOCK;
    }
    return ResetOperation(KS_REPLY_OK);
}

inline int CFakeControlSocket::List(const CServerPath& path, const wxString& subDir, int flags)
{
    LogMessage(LogMessageType::Command, "LIST");
    LogMessageRaw(LogMessageType::Response, "150 Here it comes");
    return Begin(Command::list, "List " + std::string(path.GetPath().utf8_str()) + " " +
                                    std::string(subDir.utf8_str()) + " " + std::to_string(flags));
}

inline int CFakeControlSocket::RawCommand(const wxString& command)
{
    const std::string text(command.utf8_str());
    LogMessage(LogMessageType::Command, "%s", command);
    if (text.rfind("ASK ", 0) == 0) {
        m_server.Record("Raw " + text);
        m_pCurOpData = new COpData(static_cast<int>(Command::raw));
        m_questionsLeft = std::stoi(text.substr(4)) - 1;
        Ask();
        return KS_REPLY_WOULDBLOCK;
    }
    if (text == "EXISTS") {
        // A download whose target exists: asks what to do.
        m_server.Record("Raw " + text);
        m_pCurOpData = new COpData(static_cast<int>(Command::raw));
        auto request = std::make_unique<CFileExistsNotification>();
        request->isDownload = true;
        request->localName = "/tmp/target";
        request->remoteName = "source";
        SendAsyncRequest(std::move(request));
        return KS_REPLY_WOULDBLOCK;
    }
    if (text == "FAIL") {
        m_server.Record("Raw " + text);
        LogMessageRaw(LogMessageType::Response, "500 Refused");
        m_pCurOpData = new COpData(static_cast<int>(Command::raw));
        return ResetOperation(KS_REPLY_ERROR);
    }
    LogMessageRaw(LogMessageType::Response, "200 OK");
    return Begin(Command::raw, "Raw " + text);
}

// Creates the directory in the cached listing of its parent, and tells the
// engines that the parent's listing changed; held like the other operations.
inline int CFakeControlSocket::Mkdir(const CServerPath& path)
{
    m_server.Record("Mkdir " + std::string(path.GetPath().utf8_str()));
    m_pCurOpData = new COpData(static_cast<int>(Command::mkdir));
    const CServerPath parent = path.GetParent();
    if (m_engine.GetDirectoryCache().UpdateFile(*m_pCurrentServer, parent, path.GetLastSegment(), true,
                                                CDirectoryCache::dir)) {
        m_engine.SendDirectoryListingNotification(parent, false, true, false);
    }
    {
        std::lock_guard<std::mutex> lock(m_server.m_mutex);
        if (m_server.m_hold) {
            return KS_REPLY_WOULDBLOCK;
        }
    }
    return ResetOperation(KS_REPLY_OK);
}

inline void CFakeControlSocket::Ask()
{
    auto request = std::make_unique<CInteractiveLoginNotification>("Password?");
    request->server = *m_pCurrentServer;
    SendAsyncRequest(std::move(request));
}

inline bool CFakeControlSocket::SetAsyncRequestReply(CAsyncRequestNotification* reply)
{
    std::string call = "Reply " + std::to_string(reply->requestNumber);
    if (reply->GetRequestID() == RequestId::fileExists) {
        call += " action " + std::to_string(static_cast<CFileExistsNotification*>(reply)->action);
    }
    m_server.Record(call);
    std::string answer;
    switch (reply->GetRequestID()) {
    case RequestId::fileExists: {
        const auto& r = static_cast<const CFileExistsNotification&>(*reply);
        answer = "file exists " + std::to_string(static_cast<int>(r.action)) + " " + r.renameTo.utf8_string();
        break;
    }
    case RequestId::interactiveLogin:
        answer = "login " + std::to_string(static_cast<const CInteractiveLoginNotification&>(*reply).passwordSet);
        break;
    case RequestId::hostKeyNew:
    case RequestId::hostKeyChanged: {
        const auto& r = static_cast<const CHostKeyNotification&>(*reply);
        answer = "host key " + std::to_string(r.GetTrust()) + " " + std::to_string(r.GetAlwaysTrust());
        break;
    }
    case RequestId::certificate:
        answer = "certificate " + std::to_string(static_cast<const CCertificateNotification&>(*reply).IsTrusted());
        break;
    }
    {
        std::lock_guard<std::mutex> lock(m_server.m_mutex);
        m_server.m_answers.push_back(answer);
    }
    if (m_questionsLeft > 0) {
        --m_questionsLeft;
        Ask();
    }
    else {
        ResetOperation(KS_REPLY_OK);
    }
    return true;
}

inline int CFakeControlSocket::DoClose(int code)
{
    m_connected = false;
    return CControlSocket::DoClose(code);
}

inline void CFakeControlSocket::operator()(const CEventBase& ev)
{
    if (ev.derived_type() == CFakeCallEvent::type()) {
        std::get<0>(static_cast<const CFakeCallEvent&>(ev).v_)(*this);
    }
    else {
        CControlSocket::operator()(ev);
    }
}

}  // namespace ks::test
