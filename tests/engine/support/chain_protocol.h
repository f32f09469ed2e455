#pragma once

// A protocol that talks to no server, for testing the control-socket base
// through a real engine. Connects succeed at once; every other operation
// creates its record and then waits for the test, which works on the
// connection on the loop thread (CChainSockets::OnLoop) and ends records with
// ResetOperation(). What the protocol's continuation points were asked is
// written to a journal.
//
// Raw commands script the operation:
//   "op <id>"              a record of that operation id, held
//   "lock <list|mkdir> <path>"  TryLockCache; a waiting connection also arms
//                          the inactivity timer
//   "wait"                 arms the inactivity timer and holds
//   "ask"                  arms the timer and asks the user a question
// A file transfer applies the test's setup to its record, then asks
// CheckOverwriteFile() (unless told to hold); a transfer that may go on
// "runs" in SendNextCommand(), journalled as
// "transfer <local name> <remote name> resume=<0|1>".

#include "engine/control_socket.h"
#include "engine/control_socket_factory.h"
#include "engine/event_loop.h"
#include "engine/kestrelon_engine_context.h"
#include "engine/kestrelon_engine_private.h"
#include "engine/notification.h"
#include "engine/support/engine_harness.h"
#include "engine/support/fake_socket_registry.h"
#include "engine/support/memory_options.h"

#include <wx/string.h>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ks::test {

class CChainSocket;

// The live connections of the protocol and their journal.
class CChainSockets final : public CFakeSocketRegistry<CChainSocket, CChainSockets>
{
public:
    explicit CChainSockets(ServerProtocol protocol = FTP)
        : CFakeSocketRegistry(protocol)
    {
    }

    // Applied to each new transfer record before anything else happens.
    void SetTransferSetup(std::function<void(CFileTransferOpData&)> setup);
    // Transfers wait for the test instead of asking CheckOverwriteFile().
    void SetHoldTransfers(bool hold);

private:
    friend class CChainSocket;

    std::function<void(CFileTransferOpData&)> m_transferSetup;
    bool m_holdTransfers{false};
};

class CChainSocket final : public CControlSocket
{
public:
    CChainSocket(CKestrelonEnginePrivate& engine, CChainSockets& sockets);
    ~CChainSocket() override;

    int Connect(const CServer& server) override
    {
        m_pCurrentServer = std::make_unique<CServer>(server);
        InitCustomEncoding(server);
        m_connected = true;
        m_pCurOpData = new CConnectOpData;
        return ResetOperation(KS_REPLY_OK);
    }
    bool Connected() override { return m_connected; }
    int DoClose(int code) override
    {
        m_connected = false;
        return CControlSocket::DoClose(code);
    }

    int List(const CServerPath&, const wxString&, int) override { return Hold(static_cast<int>(Command::list)); }
    int RawCommand(const wxString& command) override;
    int FileTransfer(const wxString& localFile, const CServerPath& remotePath, const wxString& remoteFile,
                     bool download, const t_transferSettings& settings) override;
    bool SetAsyncRequestReply(CAsyncRequestNotification* reply) override;

    // A transfer runs; after an obtain-lock event the waiting operation
    // ends as if it found the listing in the cache.
    int SendNextCommand() override;
    // The parent goes on waiting for the test.
    int ParseSubcommandResult(int prevResult) override;

    // Starts a sub-operation of the running one.
    void Push(int id)
    {
        auto* record = new COpData(id);
        record->pNextOpData = m_pCurOpData;
        m_pCurOpData = record;
    }

    COpData* Current() { return m_pCurOpData; }
    const CServerPath& WorkingDir() const { return m_workingDir; }
    void SetWorkingDir(const CServerPath& path) { m_workingDir = path; }
    uint64_t IdleTimer() const { return m_idleTimer; }
    bool Utf8() const { return m_utf8; }
    void SetUtf8(bool on) { m_utf8 = on; }
    CKestrelonEnginePrivate& Engine() { return m_engine; }

    using CControlSocket::ResetOperation;

private:
    void operator()(const CEventBase& ev) override;
    int Hold(int id)
    {
        m_pCurOpData = new COpData(id);
        return KS_REPLY_WOULDBLOCK;
    }

    CChainSockets& m_sockets;
    bool m_connected{false};
};

// Engines on one context with the protocol registered, and the steps the
// tests take with them.
class ChainTest : public ::testing::Test
{
protected:
    static CServer MakeServer(const wxString& host)
    {
        CServer server;
        server.SetProtocol(FTP);
        server.SetHost(host, 21);
        server.SetLogonType(NORMAL);
        server.SetUser("alice", "secret");
        return server;
    }

    void Connect(CEngineHarness& h, const CServer& server = MakeServer("chain.example"))
    {
        ASSERT_EQ(h.engine.Execute(CConnectCommand(server)), KS_REPLY_WOULDBLOCK);
        ASSERT_EQ(h.WaitForReply(), KS_REPLY_OK);
        h.log.clear();
    }

    // Submits the command and returns once the connection has taken it.
    void Start(CEngineHarness& h, const CCommand& command)
    {
        ASSERT_EQ(h.engine.Execute(command), KS_REPLY_WOULDBLOCK);
        OnLoop(h, [](CChainSocket&) {});
    }

    void OnLoop(CEngineHarness& h, const std::function<void(CChainSocket&)>& fn) { sockets.OnLoop(h.Core(), fn); }

    // Ends the running record with `code`; the reply, with everything logged
    // up to it in h.log.
    int End(CEngineHarness& h, int code);

    CMemoryOptions options;
    CKestrelonEngineContext context{options};
    CChainSockets sockets;
};

// Implementation.

inline void CChainSockets::SetTransferSetup(std::function<void(CFileTransferOpData&)> setup)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_transferSetup = std::move(setup);
}

inline void CChainSockets::SetHoldTransfers(bool hold)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holdTransfers = hold;
}

inline CChainSocket::CChainSocket(CKestrelonEnginePrivate& engine, CChainSockets& sockets)
    : CControlSocket(engine)
    , m_sockets(sockets)
{
    m_sockets.Add(engine, this);
}

inline CChainSocket::~CChainSocket()
{
    m_sockets.Remove(m_engine, this);
    RemoveHandler();
}

inline int CChainSocket::RawCommand(const wxString& command)
{
    const std::string text(command.utf8_str());
    if (text.rfind("op ", 0) == 0) {
        return Hold(std::stoi(text.substr(3)));
    }
    if (text.rfind("lock ", 0) == 0) {
        const wxString rest = command.Mid(5);
        const CacheLockReason reason = rest.BeforeFirst(' ') == "mkdir" ? CacheLockReason::mkdir : CacheLockReason::list;
        const CServerPath path(rest.AfterFirst(' '));
        Hold(static_cast<int>(Command::list));
        const bool got = TryLockCache(reason, path);
        if (!got) {
            SetWait(true);
        }
        m_sockets.Journal(text + " -> " + (got ? "1" : "0"));
        return KS_REPLY_WOULDBLOCK;
    }
    if (text == "wait") {
        Hold(static_cast<int>(Command::raw));
        SetWait(true);
        return KS_REPLY_WOULDBLOCK;
    }
    if (text == "ask") {
        Hold(static_cast<int>(Command::raw));
        SetWait(true);
        auto request = std::make_unique<CInteractiveLoginNotification>("Password?");
        request->server = *m_pCurrentServer;
        SendAsyncRequest(std::move(request));
        return KS_REPLY_WOULDBLOCK;
    }
    return KS_REPLY_SYNTAXERROR | KS_REPLY_ERROR;
}

inline int CChainSocket::FileTransfer(const wxString& localFile, const CServerPath& remotePath,
                                      const wxString& remoteFile, bool download, const t_transferSettings& settings)
{
    auto* record = new CFileTransferOpData(download, localFile, remoteFile, remotePath);
    record->binaryMode = settings.binary;
    m_pCurOpData = record;
    std::function<void(CFileTransferOpData&)> setup;
    bool hold;
    {
        std::lock_guard<std::mutex> lock(m_sockets.m_mutex);
        setup = m_sockets.m_transferSetup;
        hold = m_sockets.m_holdTransfers;
    }
    if (setup) {
        setup(*record);
    }
    if (hold) {
        return KS_REPLY_WOULDBLOCK;
    }
    const int result = CheckOverwriteFile();
    if (result == KS_REPLY_OK) {
        return SendNextCommand();
    }
    return result;
}

inline bool CChainSocket::SetAsyncRequestReply(CAsyncRequestNotification* reply)
{
    if (!m_pCurOpData || !m_pCurOpData->awaitingReply) {
        return false;
    }
    m_pCurOpData->awaitingReply = false;
    if (reply->GetRequestID() == RequestId::fileExists) {
        return SetFileExistsAction(static_cast<CFileExistsNotification*>(reply));
    }
    m_sockets.Journal("answered");
    ResetOperation(KS_REPLY_OK);
    return true;
}

inline int CChainSocket::SendNextCommand()
{
    if (!m_pCurOpData) {
        return CControlSocket::SendNextCommand();
    }
    if (m_pCurOpData->opId == static_cast<int>(Command::transfer)) {
        auto& record = static_cast<CFileTransferOpData&>(*m_pCurOpData);
        const wxString local = record.localName.AfterLast('/');
        m_sockets.Journal("transfer " + std::string(local.utf8_str()) + " " +
                          std::string(record.remoteName.utf8_str()) + " resume=" + (record.resumeWanted ? "1" : "0"));
        record.dataStarted = true;
        return ResetOperation(KS_REPLY_OK);
    }
    m_sockets.Journal("next " + std::to_string(m_pCurOpData->opId));
    return ResetOperation(KS_REPLY_OK);
}

inline int CChainSocket::ParseSubcommandResult(int prevResult)
{
    m_sockets.Journal("sub " + std::to_string(prevResult) + " to " +
                      std::to_string(m_pCurOpData ? m_pCurOpData->opId : -1));
    return KS_REPLY_WOULDBLOCK;
}

inline void CChainSocket::operator()(const CEventBase& ev)
{
    if (!CChainSockets::RunTestCode(ev)) {
        CControlSocket::operator()(ev);
    }
}

}  // namespace ks::test

namespace ks::test {

inline int ChainTest::End(CEngineHarness& h, int code)
{
    OnLoop(h, [code](CChainSocket& s) { s.ResetOperation(code); });
    return h.WaitForReply();
}

}  // namespace ks::test
