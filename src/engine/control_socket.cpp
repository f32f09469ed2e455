#include "engine/control_socket.h"

#include "engine/activity_flags.h"
#include "engine/event_loop.h"
#include "engine/kestrelon_engine_private.h"
#include "engine/notification.h"

#include <wx/translation.h>

#include <cassert>

CControlSocket::CControlSocket(CKestrelonEnginePrivate& engine)
    : CLogging(engine)
    , CEventHandler(engine.event_loop_)
    , m_engine(engine)
{
}

CControlSocket::~CControlSocket()
{
    RemoveHandler();
    DoClose(KS_REPLY_DISCONNECTED);
    delete m_pCurOpData;
}

int CControlSocket::Disconnect()
{
    LogMessage(LogMessageType::Status, _("Disconnected from server"));
    DoClose(KS_REPLY_DISCONNECTED);
    return KS_REPLY_OK;
}

int CControlSocket::Cancel()
{
    switch (GetCurrentCommandId()) {
    case static_cast<int>(Command::none):
        return KS_REPLY_OK;
    case static_cast<int>(Command::connect):
        return DoClose(KS_REPLY_CANCELED | KS_REPLY_ERROR);
    default:
        return ResetOperation(KS_REPLY_CANCELED | KS_REPLY_ERROR);
    }
}

int CControlSocket::List(const CServerPath&, const wxString&, int)
{
    return KS_REPLY_NOTSUPPORTED | KS_REPLY_ERROR;
}

int CControlSocket::FileTransfer(const wxString&, const CServerPath&, const wxString&, bool,
                                 const t_transferSettings&)
{
    return KS_REPLY_NOTSUPPORTED | KS_REPLY_ERROR;
}

int CControlSocket::RawCommand(const wxString&)
{
    return KS_REPLY_NOTSUPPORTED | KS_REPLY_ERROR;
}

int CControlSocket::Delete(const CServerPath&, const std::vector<wxString>&)
{
    return KS_REPLY_NOTSUPPORTED | KS_REPLY_ERROR;
}

int CControlSocket::RemoveDir(const CServerPath&, const wxString&)
{
    return KS_REPLY_NOTSUPPORTED | KS_REPLY_ERROR;
}

int CControlSocket::Mkdir(const CServerPath&)
{
    return KS_REPLY_NOTSUPPORTED | KS_REPLY_ERROR;
}

int CControlSocket::Rename(const CRenameCommand&)
{
    return KS_REPLY_NOTSUPPORTED | KS_REPLY_ERROR;
}

int CControlSocket::Chmod(const CChmodCommand&)
{
    return KS_REPLY_NOTSUPPORTED | KS_REPLY_ERROR;
}

void CControlSocket::TransferEnd()
{
}

int CControlSocket::DoClose(int code)
{
    LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugDebug, "CControlSocket::DoClose(%d)", code);
    if (m_closeDone) {
        return code;
    }
    m_closeDone = true;
    const int result = ResetOperation(code | KS_REPLY_DISCONNECTED | KS_REPLY_ERROR);
    m_pCurrentServer.reset();
    return result;
}

int CControlSocket::ResetOperation(int code)
{
    LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugVerbose, "CControlSocket::ResetOperation(%d)", code);

    delete m_pCurOpData;
    m_pCurOpData = nullptr;

    m_engine.GetTransferStatusManager().Reset();
    if (m_idleTimer) {
        event_loop_.StopTimer(m_idleTimer);
        m_idleTimer = 0;
    }
    if (m_dropWorkingDir) {
        m_workingDir.clear();
        m_dropWorkingDir = false;
    }
    return m_engine.ResetOperation(code);
}

int CControlSocket::SendNextCommand()
{
    ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
    return KS_REPLY_ERROR;
}

int CControlSocket::ParseSubcommandResult(int)
{
    ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
    return KS_REPLY_ERROR;
}

int CControlSocket::GetCurrentCommandId() const
{
    if (m_pCurOpData) {
        return m_pCurOpData->opId;
    }
    return static_cast<int>(m_engine.GetCurrentCommandId());
}

void CControlSocket::SetAlive()
{
    m_lastActive = CMonotonicClock::Now();
}

void CControlSocket::SetActive(int direction)
{
    SetAlive();
    if (CActivityFlags::MarkActive(direction)) {
        m_engine.AddNotification(std::make_unique<CActiveNotification>(direction));
    }
}

void CControlSocket::SendAsyncRequest(std::unique_ptr<CAsyncRequestNotification> notification)
{
    assert(notification);
    notification->requestNumber = m_engine.NextRequestNumber();
    if (m_pCurOpData) {
        m_pCurOpData->awaitingReply = true;
    }
    m_engine.AddNotification(std::move(notification));
}

void CControlSocket::InvalidateCurrentWorkingDir(const CServerPath& path)
{
    assert(!path.empty());
    if (m_workingDir.empty()) {
        return;
    }
    if (m_workingDir != path && !path.IsParentOf(m_workingDir, false)) {
        return;
    }
    if (m_pCurOpData) {
        m_dropWorkingDir = true;
    }
    else {
        m_workingDir.clear();
    }
}
