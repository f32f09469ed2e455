/*
 * Runs one HTTP or HTTPS download as a chain of operation records: FileTransfer builds the
 * transfer record, settles overwriting and opens the local file, then InternalConnect puts a
 * connect record on top and starts the socket. OnConnect either ends the connect step at once or
 * first puts a TLS layer over the socket and ends it after the handshake. ParseSubcommandResult
 * takes the connect step's result and on success sends the GET request through FileTransferSend.
 * ResetOperation frees the socket and receive buffer only when the record it ends has none below
 * it. So the connection lives as long as the download.
 */
#include "engine/http/http_control_socket.h"

#include "engine/control_socket_factory.h"
#include "engine/http/http_op_data.h"
#include "engine/kestrelon_engine_private.h"
#include "engine/local/local_file_system.h"
#include "engine/net/socket.h"
#include "engine/net/socket_backend.h"
#include "engine/net/tls_socket.h"
#include "engine/notification.h"

#include <wx/translation.h>

#include <cerrno>

namespace {

bool IsTransfer(const COpData* record)
{
    // Null-safe, so callers can pass the current record without checking it first.
    return record && record->opId == static_cast<int>(Command::transfer);
}

}  // namespace

CHttpControlSocket::CHttpControlSocket(CKestrelonEnginePrivate& engine)
    : CRealControlSocket(engine)
{
}

CHttpControlSocket::~CHttpControlSocket()
{
    // Event handling is removed before the socket is reset, and only then does the base close run.
    RemoveHandler();
    ResetSocket();
    CControlSocket::DoClose(KS_REPLY_DISCONNECTED);
}

void CHttpControlSocket::Register()
{
    CControlSocketFactory::RegisterBuiltInOnce<CHttpControlSocket>({HTTP, HTTPS});
}

CLogger& CHttpControlSocket::GetLogger()
{
    return *this;
}

CRateLimiter& CHttpControlSocket::GetRateLimiter()
{
    return m_engine.GetRateLimiter();
}

CTlsTrustAnchors CHttpControlSocket::GetTrustAnchors() const
{
    return m_engine.GetTrustAnchors();
}

const CServer* CHttpControlSocket::GetCurrentServer() const
{
    // `m_uriServer` is set by each InternalConnect; before the first one the connected server
    // record is reported.
    return m_uriServer ? m_uriServer.get() : m_pCurrentServer.get();
}

void CHttpControlSocket::SendAsyncRequest(CAsyncRequestNotification* request)
{
    CControlSocket::SendAsyncRequest(std::unique_ptr<CAsyncRequestNotification>(request));
}

bool CHttpControlSocket::Connected()
{
    // A server record is enough, because no TCP connection is kept open between downloads.
    return static_cast<bool>(m_pCurrentServer);
}

int CHttpControlSocket::ContinueConnect()
{
    LogMessage(LogMessageType::DebugVerbose, "CHttpControlSocket::ContinueConnect() &engine_=%p", &m_engine);
    // No connection lives between downloads.
    ResetSocket();
    // Only valid while the connect command is current and a server is set; any other case closes
    // with an internal error.
    if (GetCurrentCommandId() != static_cast<int>(Command::connect) || !m_pCurrentServer) {
        LogMessage(LogMessageType::DebugWarning,
                   "Invalid context for call to ContinueConnect(), cmd=%d, m_pCurrentServer=%p",
                   GetCurrentCommandId(), m_pCurrentServer.get());
        return DoClose(KS_REPLY_INTERNALERROR);
    }
    ResetOperation(KS_REPLY_OK);
    return KS_REPLY_OK;
}

int CHttpControlSocket::Disconnect()
{
    ResetSocket();
    DoClose(KS_REPLY_DISCONNECTED);
    return KS_REPLY_OK;
}

void CHttpControlSocket::ResetSocket()
{
    // The TLS layer is the backend and goes with it.
    m_pTlsSocket = nullptr;
    CRealControlSocket::ResetSocket();
}

int CHttpControlSocket::FileTransfer(const wxString& localFile, const CServerPath& remotePath,
                                     const wxString& remoteFile, bool download, const t_transferSettings&)
{
    LogMessage(LogMessageType::DebugVerbose, "CHttpControlSocket::FileTransfer()");
    // Uploads are refused, and the transfer settings are not used at all.
    if (!download) {
        ResetOperation(KS_REPLY_NOTSUPPORTED | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    LogMessage(LogMessageType::Status, _("Downloading %s"), remotePath.FormatFilename(remoteFile));

    // A record still left over from earlier is deleted before the new one takes its place.
    if (m_pCurOpData) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo, "deleting nonzero pData");
        delete m_pCurOpData;
        m_pCurOpData = nullptr;
    }

    auto* data = new CHttpFileTransferOpData(download, localFile, remoteFile, remotePath);
    m_pCurOpData = data;
    // `m_pHttpOpData` points at the same record without owning it; `m_pCurOpData` owns it.
    m_pHttpOpData = data;

    // The address is the server's formatted form plus the remote path and file name, and it needs
    // a scheme, a server and a path.
    if (!m_current_uri.Parse(m_pCurrentServer->FormatServer() + remotePath.FormatFilename(remoteFile)) ||
        !m_current_uri.HasScheme() || !m_current_uri.HasServer() || !m_current_uri.HasPath()) {
        LogMessage(LogMessageType::DebugWarning, "Invalid URI: %s", m_current_uri.BuildURI());
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }

    // With no local file name nothing is opened, so `pFile` stays null and the body goes out as
    // data notifications.
    if (!localFile.empty()) {
        data->localSize = CLocalFileSystem::GetSize(localFile);
        data->opState = CHttpFileTransferOpData::state_wait_file_exists;
        // A result other than OK (for example while the overwrite question waits for its answer)
        // leaves the state at `state_wait_file_exists`, and FileTransferSend goes on from there.
        const int result = CheckOverwriteFile();
        if (result != KS_REPLY_OK) {
            return result;
        }
        data->opState = CHttpFileTransferOpData::state_transfer;
        const int opened = OpenLocalFile(*data);
        if (opened != KS_REPLY_OK) {
            return opened;
        }
    }
    else {
        data->opState = CHttpFileTransferOpData::state_transfer;
    }

    // The connection goes to the server record's host and port; HTTPS there means TLS.
    return InternalConnect(m_pCurrentServer->GetHost(), m_pCurrentServer->GetPort(),
                           m_pCurrentServer->GetProtocol() == HTTPS);
}

int CHttpControlSocket::InternalConnect(const wxString& host, unsigned int port, bool tls)
{
    LogMessage(LogMessageType::DebugVerbose, "CHttpControlSocket::InternalConnect()");

    auto* connect = new CHttpConnectOpData(host, port, tls);
    // The connect record sits above the transfer record, which becomes current again once the
    // connect step ends.
    connect->pNextOpData = m_pCurOpData;
    m_pCurOpData = connect;

    // Replaced on each connect, so GetCurrentServer and the TLS layer see the address of this
    // connection.
    m_uriServer = std::make_unique<CServer>();
    m_uriServer->SetProtocol(tls ? HTTPS : HTTP);
    m_uriServer->SetHost(host, port);

    return DoInternalConnect();
}

int CHttpControlSocket::DoInternalConnect()
{
    LogMessage(LogMessageType::DebugVerbose, "CHttpControlSocket::DoInternalConnect()");
    auto* connect = dynamic_cast<CHttpConnectOpData*>(m_pCurOpData);
    if (!connect) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo, "Empty m_pCurOpData");
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }

    // Every connection starts on a plain socket backend, HTTPS too; OnConnect puts the TLS layer
    // on top.
    DestroyBackend();
    SetBackend(std::make_unique<CSocketBackend>(*this, *m_pSocket, m_engine.GetRateLimiter()));

    bool proxyFailed = false;
    const int result = ConnectTo(connect->host, static_cast<unsigned int>(connect->port), proxyFailed);
    // Both an immediate success and one still in progress end up in OnConnect.
    if (result == 0 || result == EINPROGRESS) {
        return KS_REPLY_WOULDBLOCK;
    }
    if (proxyFailed) {
        LogMessage(LogMessageType::Error, _("Could not start proxy handshake: %s"), CSocket::GetErrorDescription(result));
    }
    else {
        LogMessage(LogMessageType::Error, _("Could not connect to server: %s"), CSocket::GetErrorDescription(result));
    }
    ResetOperation(KS_REPLY_ERROR);
    return KS_REPLY_ERROR;
}

void CHttpControlSocket::OnConnect()
{
    // For TLS this is reached twice: first without a TLS layer, which is then made, and again once
    // the layer exists.
    auto* connect = dynamic_cast<CHttpConnectOpData*>(m_pCurOpData);
    if (!connect) {
        LogMessage(LogMessageType::DebugWarning, "Connection event without a connect step");
        return;
    }

    if (!connect->tls) {
        LogMessage(LogMessageType::Status, _("Connection established, sending HTTP request"));
        // The connect record has a transfer record below it, so this reset ends only the connect
        // step and keeps the socket.
        ResetOperation(KS_REPLY_OK);
        return;
    }

    if (m_pTlsSocket) {
        // The handshake is done and the certificate trusted.
        LogMessage(LogMessageType::Status, _("TLS connection established, sending HTTP request"));
        ResetOperation(KS_REPLY_OK);
        return;
    }

    LogMessage(LogMessageType::Status, _("Connection established, initializing TLS..."));
    DestroyBackend();
    // The TLS socket wraps the same TCP socket and becomes the backend, which owns it;
    // `m_pTlsSocket` only points at it.
    auto tls = std::make_unique<CTlsSocket>(*this, *m_pSocket, *this);
    m_pTlsSocket = tls.get();
    SetBackend(std::move(tls));
    if (!m_pTlsSocket->Init()) {
        LogMessage(LogMessageType::Error, _("Failed to initialize TLS."));
        // ResetSocket also clears `m_pTlsSocket`, so the failed layer is not used again.
        ResetSocket();
        DoClose(KS_REPLY_DISCONNECTED);
        return;
    }
    // Server name and certificate check both name the address this
    // connection was made for, not the proxy's and not the first server's
    // after a redirect.
    if (m_pTlsSocket->Handshake(nullptr, false, connect->host) == KS_REPLY_ERROR) {
        ResetSocket();
        DoClose(KS_REPLY_DISCONNECTED);
    }
}

int CHttpControlSocket::FileTransferSend()
{
    LogMessage(LogMessageType::DebugVerbose, "CHttpControlSocket::FileTransferSend()");
    // Needs the transfer record to be current again, which means the connect step has ended.
    if (!IsTransfer(m_pCurOpData) || !m_pHttpOpData) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo, "Empty m_pCurOpData");
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    CHttpFileTransferOpData& data = *m_pHttpOpData;

    if (!m_current_uri.HasScheme() || !m_current_uri.HasServer() || !m_current_uri.HasPath()) {
        LogMessage(LogMessageType::DebugWarning, "Invalid URI: %s", m_current_uri.BuildURI());
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }

    // Here no connection has been made yet: once the local file is open a connect follows, and the
    // request goes out when that step ends.
    if (data.opState == CHttpFileTransferOpData::state_wait_file_exists) {
        // The file-exists question was answered.
        data.opState = CHttpFileTransferOpData::state_transfer;
        const int opened = OpenLocalFile(data);
        if (opened != KS_REPLY_OK) {
            return opened;
        }
        return InternalConnect(m_pCurrentServer->GetHost(), m_pCurrentServer->GetPort(),
                               m_pCurrentServer->GetProtocol() == HTTPS);
    }

    const std::string requestLine = "GET " + m_current_uri.RequestTarget() + " HTTP/1.1";
    LogMessage(LogMessageType::Command, "%s", wxString::FromUTF8(requestLine.c_str()));

    wxString host = m_current_uri.FormatHost(ConvertDomainName(m_current_uri.GetServer()));
    if (!m_current_uri.GetPort().empty()) {
        host += ":" + m_current_uri.GetPort();
    }
    std::string request = requestLine + "\r\nHost: " + std::string(host.ToAscii()) +
                          "\r\nUser-Agent: Kestrelon 3\r\nConnection: close\r\n";
    if (data.resumeWanted) {
        // An open-ended range from the local size: with 1000 bytes already on disk the request
        // asks for "bytes=1000-".
        request += "Range: bytes=" + std::to_string(data.localSize) + "-\r\n";
    }
    request += "\r\n";

    // A failed send returns an error without resetting the operation here.
    return Send(request.data(), request.size()) ? KS_REPLY_WOULDBLOCK : KS_REPLY_ERROR;
}

int CHttpControlSocket::OpenLocalFile(CHttpFileTransferOpData& data)
{
    // Any file opened by an earlier attempt is closed first.
    data.pFile.reset();
    CreateLocalDir(data.localName);

    auto file = std::make_unique<CLocalFile>();
    // Resuming opens the existing file, while a fresh download opens it empty. Failing to open it
    // or to seek to its end fails the operation.
    if (!file->Open(data.localName, CLocalFile::write, data.resumeWanted ? CLocalFile::existing : CLocalFile::empty) ||
        file->Seek(0, CLocalFile::end) < 0) {
        LogMessage(LogMessageType::Error, _("Failed to open \"%s\" for writing"), data.localName);
        ResetOperation(KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    // Position 0 after seeking to the end means the file is empty, so there is nothing to resume
    // and no Range header is sent.
    if (file->Seek(0, CLocalFile::current) == 0) {
        data.resumeWanted = false;
    }

    bool isLink = false;
    int64_t size = -1;
    // Anything that is not a regular file gets the size -1.
    if (CLocalFileSystem::GetFileInfo(data.localName, isLink, &size, nullptr, nullptr) != CLocalFileSystem::file) {
        size = -1;
    }
    data.localSize = size;
    data.pFile = std::move(file);
    return KS_REPLY_OK;
}

int CHttpControlSocket::RestartLocalFile(CHttpFileTransferOpData& data)
{
    data.resumeWanted = false;
    // Without a local file there is nothing to cut, and only the resume request is dropped.
    if (data.localName.empty()) {
        return KS_REPLY_OK;
    }
    return OpenLocalFile(data);
}

int CHttpControlSocket::SendNextCommand()
{
    LogMessage(LogMessageType::DebugVerbose, "CHttpControlSocket::SendNextCommand()");
    // While a question to the owner is open, the reply continues the operation instead.
    if (m_pCurOpData && m_pCurOpData->awaitingReply) {
        LogMessage(LogMessageType::DebugInfo, "Waiting for async request, ignoring SendNextCommand");
        return KS_REPLY_WOULDBLOCK;
    }
    if (!CheckTransferRecord()) {
        return KS_REPLY_ERROR;
    }
    return FileTransferSend();
}

int CHttpControlSocket::ParseSubcommandResult(int prevResult)
{
    LogMessage(LogMessageType::DebugVerbose, "CHttpControlSocket::ParseSubcommandResult(%d)", prevResult);
    if (!CheckTransferRecord()) {
        return KS_REPLY_ERROR;
    }
    return FileTransferSubcommandResult(prevResult);
}

bool CHttpControlSocket::CheckTransferRecord()
{
    if (!m_pCurOpData) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning,
                   "SendNextCommand called without active operation");
        ResetOperation(KS_REPLY_ERROR);
        return false;
    }
    if (!IsTransfer(m_pCurOpData)) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "Unknown opID (%d) in SendNextCommand",
                   m_pCurOpData->opId);
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return false;
    }
    return true;
}

int CHttpControlSocket::FileTransferSubcommandResult(int code)
{
    LogMessage(LogMessageType::DebugVerbose, "CHttpControlSocket::FileTransferSubcommandResult(%d)", code);
    if (!m_pCurOpData) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo, "Empty m_pCurOpData");
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    if (code != KS_REPLY_OK) {
        // A failed step below the transfer ends the transfer with the same code.
        ResetOperation(code);
        return KS_REPLY_ERROR;
    }
    return FileTransferSend();
}

bool CHttpControlSocket::SetAsyncRequestReply(CAsyncRequestNotification* reply)
{
    const RequestId id = reply->GetRequestID();
    if (m_pCurOpData) {
        if (!m_pCurOpData->awaitingReply) {
            LogMessage(LogMessageType::DebugInfo, "Not waiting for request reply, ignoring request reply %d",
                       static_cast<int>(id));
            return false;
        }
        // The waiting flag is cleared before the reply is dispatched, even when the reply is then
        // ignored.
        m_pCurOpData->awaitingReply = false;
    }

    switch (id) {
    case RequestId::fileExists:
        // A file-exists answer only counts while a transfer is current.
        if (!IsTransfer(m_pCurOpData)) {
            break;
        }
        return SetFileExistsAction(static_cast<CFileExistsNotification*>(reply));
    case RequestId::certificate: {
        // A certificate answer only counts while the TLS layer is waiting for one.
        if (!m_pTlsSocket || m_pTlsSocket->GetState() != CTlsSocket::TlsState::awaiting_trust) {
            break;
        }
        const bool trusted = static_cast<const CCertificateNotification&>(*reply).IsTrusted();
        m_pTlsSocket->TrustCurrentCert(trusted);
        if (!trusted) {
            // The download must not go on unprotected.
            ResetOperation(KS_REPLY_CRITICALERROR | KS_REPLY_ERROR);
        }
        return true;
    }
    default:
        // An unknown request ends the operation with an internal error.
        LogMessage(LogMessageType::DebugWarning, "Unknown request %d", static_cast<int>(id));
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return false;
    }

    LogMessage(LogMessageType::DebugInfo, "No or invalid operation in progress, ignoring request reply %d",
               static_cast<int>(id));
    return false;
}

int CHttpControlSocket::ResetOperation(int code)
{
    if (IsTransfer(m_pCurOpData)) {
        // The local file is closed whenever the transfer record is reset, whether it succeeded or
        // failed.
        static_cast<CHttpFileTransferOpData*>(m_pCurOpData)->pFile.reset();
    }
    // Only when no record lies below the one being reset do the socket, the transfer alias and the
    // receive buffer go. A connect step that ends over a transfer keeps all of them.
    if (!m_pCurOpData || !m_pCurOpData->pNextOpData) {
        if (m_pBackend) {
            LogMessage(code == KS_REPLY_OK ? LogMessageType::Status : LogMessageType::Error,
                       _("Disconnected from server"));
        }
        ResetSocket();
        m_pHttpOpData = nullptr;
        // Whatever a broken response left behind belongs to nobody.
        m_recvBuffer.reset();
        m_recvBufferPos = 0;
    }
    return CRealControlSocket::ResetOperation(code);
}

void CHttpControlSocket::ResetHttpData(CHttpOpData& data)
{
    // The buffer is dropped together with the response state, so a new response starts from an
    // empty buffer.
    data.ResetResponse();
    m_recvBuffer.reset();
    m_recvBufferPos = 0;
}
