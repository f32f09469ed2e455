#pragma once

// The control connection of HTTP and HTTPS servers: a download-only client.
// Connecting opens nothing; every download opens a TCP connection of its own
// (directly or through the configured proxy, with a fresh TLS handshake for
// HTTPS), sends one GET request, reads the response header (passing over
// interim responses and following at most six redirects), and hands the
// body, identity or chunked, to the local file or to the owner as data
// notifications. The connection closes when the download ends.
//
// Everything runs on the engine's event-loop thread.

#include "engine/http/http_uri.h"
#include "engine/net/real_control_socket.h"
#include "engine/net/tls_socket_owner.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class CHttpConnectOpData;
class CHttpFileTransferOpData;
class CHttpOpData;
class CTlsSocket;

class CHttpControlSocket final : public CRealControlSocket, public CTlsSocketOwner
{
public:
    // The receive buffer; a header line must fit in it.
    static constexpr size_t kReceiveBufferSize = 4096;

    explicit CHttpControlSocket(CKestrelonEnginePrivate& engine);
    ~CHttpControlSocket() override;

    // Registers the connection for HTTP and HTTPS as the control-socket
    // factory's built-in one. Every engine context does this when it is
    // made; later calls do nothing.
    static void Register();

    int Disconnect() override;
    int FileTransfer(const wxString& localFile, const CServerPath& remotePath, const wxString& remoteFile,
                     bool download, const t_transferSettings& transferSettings) override;
    // While a server is set: no TCP connection lives between downloads.
    bool Connected() override;
    bool SetAsyncRequestReply(CAsyncRequestNotification* reply) override;
    int ResetOperation(int code) override;
    int SendNextCommand() override;
    int ParseSubcommandResult(int prevResult) override;
    // The connect command: nothing to open, it succeeds at once.
    int ContinueConnect() override;

    // For the TLS layer.
    CLogger& GetLogger() override;
    CRateLimiter& GetRateLimiter() override;
    CTlsTrustAnchors GetTrustAnchors() const override;
    // The server the current connection goes to: after a redirect another
    // one than the connected server record names.
    const CServer* GetCurrentServer() const override;
    using CControlSocket::SendAsyncRequest;
    void SendAsyncRequest(CAsyncRequestNotification* request) override;

protected:
    void OnConnect() override;
    void OnReceive() override;
    int OnClose(int error) override;
    void ResetSocket() override;

private:
    // Connection set-up: pushes the connect step and connects.
    int InternalConnect(const wxString& host, unsigned int port, bool tls);
    int DoInternalConnect();
    // Starts the request of the current address.
    int FileTransferSend();
    int FileTransferSubcommandResult(int code);
    // A file transfer is the current operation; else the operation ends
    // (logged) and false.
    bool CheckTransferRecord();
    // Opens the local file, appending when resuming; truncates otherwise.
    int OpenLocalFile(CHttpFileTransferOpData& data);
    // Cuts the local file to nothing for a download from the beginning.
    int RestartLocalFile(CHttpFileTransferOpData& data);

    // Reading: the header, then the body.
    void DoReceive();
    int ParseResponseHeader();
    int ParseStatusLine(const char* line, size_t length, size_t received);
    int ParseHeaderLine(const wxString& line);
    int OnHeaderEnd();
    int FollowRedirect();
    // The bytes behind the header: the start of the body.
    int StartBody();

    // Body (identity and chunked) and its delivery.
    int ProcessData(const char* data, size_t length);
    int FileTransferParseResponse(const char* data, size_t length);
    int DecodeChunkedData(CHttpOpData& data);
    int OnIdentityData(size_t read);
    // The header is complete and the identity body has the announced length
    // (or none was announced and `lengthRequired` is false).
    bool IdentityBodyComplete(bool lengthRequired) const;
    void StartTransferStatus(CHttpFileTransferOpData& data);

    // Forgets the current response and frees the receive buffer.
    void ResetHttpData(CHttpOpData& data);

    std::unique_ptr<char[]> m_recvBuffer;
    size_t m_recvBufferPos{0};
    // The running download's record; null between downloads.
    CHttpFileTransferOpData* m_pHttpOpData{nullptr};
    // The TLS layer of the current connection (owned as its backend).
    CTlsSocket* m_pTlsSocket{nullptr};
    // Where the current request goes.
    CHttpUri m_current_uri;
    // The current address's host and port as a server record.
    std::unique_ptr<CServer> m_uriServer;
};
