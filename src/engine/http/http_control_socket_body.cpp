// A download's body, identity or chunked, into the local file or to the
// owner as data notifications, with the transfer status, and the end of the
// connection.

#include "engine/http/http_control_socket.h"

#include "engine/http/http_op_data.h"
#include "engine/kestrelon_engine_private.h"
#include "engine/net/socket.h"
#include "engine/notification.h"

#include <wx/translation.h>

#include <cstring>

bool CHttpControlSocket::IdentityBodyComplete(bool lengthRequired) const
{
    const CHttpFileTransferOpData* data = m_pHttpOpData;
    // Chunked bodies and responses without a complete header never count here.
    if (!data || !data->m_gotHeader || data->m_transferEncoding == HttpTransferEncoding::chunked) {
        return false;
    }
    // -1 means no length was announced, and then only the end of the connection can end the body.
    if (data->m_totalSize == -1) {
        return !lengthRequired;
    }
    // A body is complete only on an exact match: with 500 bytes announced, it is complete once 500
    // have arrived.
    return data->m_totalSize == data->m_receivedData;
}

int CHttpControlSocket::OnIdentityData(size_t read)
{
    CHttpFileTransferOpData& data = *m_pHttpOpData;
    if (read) {
        // The whole buffer is body here; it is emptied and the count raised before the data is
        // written or passed on.
        const size_t length = m_recvBufferPos;
        m_recvBufferPos = 0;
        data.m_receivedData += static_cast<int64_t>(length);
        return ProcessData(m_recvBuffer.get(), length);
    }
    // The end of the connection is the end of the body.
    if (IdentityBodyComplete(false)) {
        return ProcessData(nullptr, 0);
    }
    // The connection ended early or without a length, which fails the download.
    ResetOperation(KS_REPLY_DISCONNECTED | KS_REPLY_ERROR);
    return KS_REPLY_ERROR;
}

int CHttpControlSocket::DecodeChunkedData(CHttpOpData& data)
{
    size_t fill = m_recvBufferPos;
    const auto result = data.m_chunks.Decode(m_recvBuffer.get(), fill, kReceiveBufferSize,
                                             [this, &data](const char* block, size_t length) {
                                                 data.m_receivedData += static_cast<int64_t>(length);
                                                 return ProcessData(block, length) == KS_REPLY_WOULDBLOCK;
                                             });
    switch (result) {
    case CHttpChunkedDecoder::Result::more:
        // Only an unfinished framing line stays in the buffer for the next read.
        m_recvBufferPos = fill;
        return KS_REPLY_WOULDBLOCK;
    case CHttpChunkedDecoder::Result::done:
        m_recvBufferPos = 0;
        // Null data means the end of the body, so the download completes successfully.
        return FileTransferParseResponse(nullptr, 0);
    case CHttpChunkedDecoder::Result::malformed:
        LogMessage(LogMessageType::Error, _("Malformed chunk data: %s"), wxGetTranslation(data.m_chunks.Error()));
        ResetOperation(KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    case CHttpChunkedDecoder::Result::aborted:
        // ProcessData has already reset the operation, so neither the decoder nor the buffer may
        // be touched.
        break;
    }
    // The operation ended in the sink.
    return KS_REPLY_ERROR;
}

int CHttpControlSocket::ProcessData(const char* data, size_t length)
{
    // Only a transfer as the current record can take body data.
    if (!m_pCurOpData || m_pCurOpData->opId != static_cast<int>(Command::transfer)) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "No action for parsing data for command %d",
                   m_pCurOpData ? m_pCurOpData->opId : -1);
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    return FileTransferParseResponse(data, length);
}

void CHttpControlSocket::StartTransferStatus(CHttpFileTransferOpData& data)
{
    if (data.statusStarted) {
        return;
    }
    // Set once per download, so a second call does not restart the count or the clock.
    data.statusStarted = true;
    // The status counts this response's body: a resumed download too starts
    // at 0, with the size the server announced.
    CTransferStatusManager& status = m_engine.GetTransferStatusManager();
    status.Init(data.m_totalSize, 0, false);
    status.SetStartTime();
}

int CHttpControlSocket::FileTransferParseResponse(const char* data, size_t length)
{
    LogMessage(LogMessageType::DebugVerbose, "CHttpControlSocket::FileTransferParseResponse(%p, %d)",
               static_cast<const void*>(data), static_cast<int>(length));
    if (!m_pHttpOpData) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo, "Empty m_pCurOpData");
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    if (!data) {
        // The end of the body: the download ends successfully and the local file is closed.
        ResetOperation(KS_REPLY_OK);
        return KS_REPLY_OK;
    }

    CHttpFileTransferOpData& transfer = *m_pHttpOpData;
    if (transfer.pFile) {
        if (!transfer.pFile->Write(data, static_cast<int64_t>(length))) {
            LogMessage(LogMessageType::Error, _("Failed to write to file %s"), transfer.localName);
            ResetOperation(KS_REPLY_ERROR);
            return KS_REPLY_ERROR;
        }
    }
    else {
        // The block is copied because the receive buffer is reused by the next read.
        auto block = std::make_unique<char[]>(length);
        std::memcpy(block.get(), data, length);
        m_engine.AddNotification(std::make_unique<CDataNotification>(std::move(block), static_cast<int>(length)));
    }

    CTransferStatusManager& status = m_engine.GetTransferStatusManager();
    // The first block marks progress once for each download.
    if (!transfer.madeProgress) {
        transfer.madeProgress = true;
        status.SetMadeProgress();
    }
    status.Update(static_cast<int64_t>(length));
    return KS_REPLY_WOULDBLOCK;
}

int CHttpControlSocket::OnClose(int error)
{
    LogMessage(LogMessageType::DebugVerbose, "CHttpControlSocket::OnClose(%d)", error);
    // On a read error the download still succeeds when the announced length has arrived over TLS;
    // any other error fails it.
    if (error) {
        // A TLS server that closes without ending the session cleanly, after
        // the whole body came before its end did.
        if (m_pTlsSocket && IdentityBodyComplete(true)) {
            return ProcessData(nullptr, 0);
        }
        LogMessage(LogMessageType::Error, _("Disconnected from server: %s"), CSocket::GetErrorDescription(error));
        ResetOperation(KS_REPLY_DISCONNECTED | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    if (!m_pCurOpData) {
        return KS_REPLY_OK;
    }
    // What the peer sent before closing is read first; its end of stream
    // ends the body.
    if (!m_pCurOpData->pNextOpData) {
        // Only when the transfer is current: with a connect record above it, no response has been
        // requested yet.
        DoReceive();
        // Reading the rest can end the operation, and then nothing is left to judge.
        if (!m_pCurOpData) {
            return KS_REPLY_OK;
        }
    }

    const CHttpFileTransferOpData* data = m_pHttpOpData;
    // A chunked body counts as complete once its zero chunk has been seen, even if its trailer
    // never ended.
    const bool complete =
        data && !m_pCurOpData->pNextOpData &&
        (IdentityBodyComplete(false) ||
         (data->m_gotHeader && data->m_transferEncoding == HttpTransferEncoding::chunked && data->m_chunks.InTrailer()));
    if (complete) {
        return ProcessData(nullptr, 0);
    }
    ResetOperation(KS_REPLY_DISCONNECTED | KS_REPLY_ERROR);
    return KS_REPLY_ERROR;
}
