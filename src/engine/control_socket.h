#pragma once

// The base of every protocol connection of an engine. The engine creates
// one per connect command through CControlSocketFactory and forwards each
// command to one of the virtual operations below; an operation answers
// KS_REPLY_WOULDBLOCK while it runs and reports its end through
// ResetOperation(), which ends the engine's command; any other answer is
// final. Everything here runs on the engine's event-loop thread.
//
// The virtual operations keep this order: protocols and the socket-backed
// connection add theirs after the last one.

#include "engine/commands.h"
#include "engine/event_handler.h"
#include "engine/logging.h"
#include "engine/op_data.h"
#include "engine/reply_codes.h"
#include "engine/server.h"
#include "engine/server_path.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <vector>

class CAsyncRequestNotification;
class CKestrelonEnginePrivate;

class CControlSocket : public CLogging, public CEventHandler
{
public:
    // Joins the engine's event loop.
    explicit CControlSocket(CKestrelonEnginePrivate& engine);
    // Leaves the loop first, then closes with KS_REPLY_DISCONNECTED.
    ~CControlSocket() override;

    virtual int Connect(const CServer& server) = 0;
    // Logs "Disconnected from server", closes, answers KS_REPLY_OK.
    virtual int Disconnect();
    // Ends the running operation as cancelled (a connect by closing).
    virtual int Cancel();

    // The commands; the base answers KS_REPLY_NOTSUPPORTED | KS_REPLY_ERROR.
    virtual int List(const CServerPath& path, const wxString& subDir, int flags);
    virtual int FileTransfer(const wxString& localFile, const CServerPath& remotePath, const wxString& remoteFile,
                             bool download, const t_transferSettings& transferSettings);
    virtual int RawCommand(const wxString& command);
    virtual int Delete(const CServerPath& path, const std::vector<wxString>& files);
    virtual int RemoveDir(const CServerPath& path, const wxString& subDir);
    virtual int Mkdir(const CServerPath& path);
    virtual int Rename(const CRenameCommand& command);
    virtual int Chmod(const CChmodCommand& command);

    // While the transport is connected.
    virtual bool Connected() = 0;
    // A data transfer ended (posted by the data connection through the
    // engine); the base does nothing.
    virtual void TransferEnd();
    // The user's answer to the open question; the caller keeps `reply`.
    virtual bool SetAsyncRequestReply(CAsyncRequestNotification* reply) = 0;

    // Closes once in the socket's life: ends the running operation with
    // `code` | KS_REPLY_DISCONNECTED | KS_REPLY_ERROR and forgets the server.
    // Protocols tear their transport down first and then call this.
    virtual int DoClose(int code = KS_REPLY_DISCONNECTED);
    // Ends the current operation and reports `code` to the engine.
    virtual int ResetOperation(int code);
    // The protocol's continuation points; the base ends the operation as an
    // internal error.
    virtual int SendNextCommand();
    virtual int ParseSubcommandResult(int prevResult);

    // The server of this connection; null before connecting and after close.
    const CServer* GetCurrentServer() const { return m_pCurrentServer.get(); }

    // The current record's operation, else the engine's current command.
    int GetCurrentCommandId() const;

    // Stamps the last activity with the monotonic clock.
    void SetAlive();
    // Data moved in a direction (0 send, 1 receive): stamps the activity and
    // announces it when the owner is not polling already.
    void SetActive(int direction);

    // Numbers the question and queues it for the owner; the current record
    // waits for the answer.
    void SendAsyncRequest(std::unique_ptr<CAsyncRequestNotification> notification);

    // `path` was removed or moved: a working directory at or below it is
    // forgotten, at the end of the running operation if one runs.
    void InvalidateCurrentWorkingDir(const CServerPath& path);

protected:
    CKestrelonEnginePrivate& m_engine;

    // The running operation, null when idle; owned with its chain.
    COpData* m_pCurOpData{nullptr};
    std::unique_ptr<CServer> m_pCurrentServer;
    // The server's working directory as last known; empty when unknown.
    CServerPath m_workingDir;

    bool m_utf8{false};

    uint64_t m_idleTimer{0};
    int64_t m_lastActive{0};

    // Forget m_workingDir when the running operation ends.
    bool m_dropWorkingDir{false};
    // DoClose() has run.
    bool m_closeDone{false};
};
