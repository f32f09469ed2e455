#pragma once

// The interface's handle to one engine, that is one connection to one
// server. The interface asks for work only with commands and learns
// everything through notifications; a wxKsEvent to the target given to
// Init() says that notifications are waiting. Every operation may be called
// from any thread and answers at once.

#include "engine/commands.h"
#include "engine/net/tls_trust_anchors.h"
#include "engine/notification.h"
#include "engine/transfer_status.h"

#include <memory>

class CDirectoryListing;
class CKestrelonEngineContext;
class CKestrelonEnginePrivate;
class CServerPath;
class wxEvtHandler;

class CKestrelonEngine final
{
public:
    // The context must outlive the engine.
    explicit CKestrelonEngine(CKestrelonEngineContext& context);
    ~CKestrelonEngine();

    CKestrelonEngine(const CKestrelonEngine&) = delete;
    CKestrelonEngine& operator=(const CKestrelonEngine&) = delete;

    // Where the wxKsEvent goes. Answers 0.
    int Init(wxEvtHandler* target);

    // KS_REPLY_WOULDBLOCK when the command runs (its end comes as a
    // COperationNotification); any other code is final and nothing follows:
    // 0x12 invalid, 0x102 busy, 0x22 not connected. The caller keeps
    // `command`.
    int Execute(const CCommand& command);

    // The oldest waiting notification, or null when there is none.
    std::unique_ptr<CNotification> GetNextNotification();

    // Hands the user's answer to the connection that asked. False when the
    // question is no longer open (another one was asked since, the command
    // ended, the connection is gone); `reply` then stays with the caller.
    bool SetAsyncRequestReply(std::unique_ptr<CAsyncRequestNotification>& reply);
    // Whether the answer to `request` would still be taken.
    bool IsPendingAsyncRequestReply(const CAsyncRequestNotification* request);

    // Whether data moved in a direction (0 send, 1 receive) since the last
    // poll, in any engine of the process.
    static bool PollActivity(int direction);

    // `changed`: whether anything happened since the previous call.
    CTransferStatus GetTransferStatus(bool& changed);

    // The cached listing of `path` on the connected server: KS_REPLY_OK with
    // `listing` filled, else KS_REPLY_ERROR. Outdated listings count.
    int CacheLookup(const CServerPath& path, CDirectoryListing& listing);

    // True when a command runs; it then ends with a cancelled code.
    bool Cancel();
    bool IsBusy();
    bool IsConnected();

    // The authorities that this engine's TLS handshakes trust from now on:
    // every handshake that starts later reads it (each HTTPS download makes
    // one). The default until set.
    void SetTrustAnchors(const CTlsTrustAnchors& anchors);

private:
    friend class CKestrelonEnginePrivate;

    std::unique_ptr<CKestrelonEnginePrivate> const m_impl;
};
