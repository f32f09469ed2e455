// Reading a download's response: the receive loop, the header line by line
// (interim responses passed over, redirects followed, ranges checked) and
// the hand-over of the first body bytes.

#include "engine/http/http_control_socket.h"

#include "engine/http/http_header_fields.h"
#include "engine/http/http_op_data.h"
#include "engine/net/backend.h"
#include "engine/net/socket.h"

#include <wx/translation.h>

#include <cerrno>
#include <cstring>

namespace {

// What following a redirect answers to the reading loop: stop, the new
// connection is on its way.
constexpr int kRedirecting = KS_REPLY_ALREADYCONNECTED | KS_REPLY_ERROR | KS_REPLY_WOULDBLOCK;

// The redirect target's port, or the scheme's default; 0 when invalid.
unsigned int RedirectPort(const CHttpUri& uri, ServerProtocol protocol)
{
    if (uri.GetPort().empty()) {
        return CServer::GetDefaultPort(protocol);
    }
    int64_t port = 0;
    if (!ParseHttpDecimal(uri.GetPort(), port) || port < 1 || port > 65535) {
        return 0;
    }
    return static_cast<unsigned int>(port);
}

}  // namespace

void CHttpControlSocket::OnReceive()
{
    DoReceive();
}

void CHttpControlSocket::DoReceive()
{
    LogMessage(LogMessageType::DebugVerbose, "CHttpControlSocket::DoReceive()");
    // Each pass appends one Read to the buffer and hands it to the handler for the current phase:
    // header, chunked body or identity body. The loop goes on only while that handler answers
    // KS_REPLY_WOULDBLOCK.
    for (;;) {
        const int state = m_pSocket->GetState();
        if ((state != CSocket::connected && state != CSocket::closing) || !m_pBackend) {
            return;
        }
        // The buffer is made once. m_recvBufferPos counts bytes kept from earlier passes, such as
        // an unfinished header line, and Read appends after them.
        if (!m_recvBuffer) {
            m_recvBuffer = std::make_unique<char[]>(kReceiveBufferSize);
            m_recvBufferPos = 0;
        }

        int error = 0;
        const int read = m_pBackend->Read(m_recvBuffer.get() + m_recvBufferPos,
                                          static_cast<unsigned int>(kReceiveBufferSize - m_recvBufferPos), error);
        if (read < 0) {
            // Nothing can be read for now; the next OnReceive resumes the loop.
            if (error == EAGAIN) {
                return;
            }
            // A TLS server that closes without ending the session cleanly
            // still delivered a body of the length it announced.
            if (m_pTlsSocket && IdentityBodyComplete(true)) {
                ProcessData(nullptr, 0);
                return;
            }
            ResetOperation(KS_REPLY_DISCONNECTED | KS_REPLY_ERROR);
            return;
        }
        SetActive(1);

        // With no transfer under way, or while the connect step is on top, the bytes are dropped.
        // A read of 0 at end of stream stops the loop.
        if (!m_pHttpOpData || !m_pCurOpData || m_pCurOpData->opId == static_cast<int>(Command::connect)) {
            m_recvBufferPos = 0;
            if (!read) {
                return;
            }
            continue;
        }

        m_recvBufferPos += static_cast<size_t>(read);
        CHttpFileTransferOpData& data = *m_pHttpOpData;
        int result;
        if (!data.m_gotHeader) {
            // The connection ended before the empty line that closes the header.
            if (!read) {
                ResetOperation(KS_REPLY_DISCONNECTED | KS_REPLY_ERROR);
                return;
            }
            result = ParseResponseHeader();
        }
        else if (data.m_transferEncoding == HttpTransferEncoding::chunked) {
            // A chunked body has its own end marker, so the stream closing first is an error.
            if (!read) {
                ResetOperation(KS_REPLY_DISCONNECTED | KS_REPLY_ERROR);
                return;
            }
            result = DecodeChunkedData(data);
        }
        else {
            // Unlike the branches above, a read of 0 is not treated as an error here; it is passed
            // on as a count of 0.
            result = OnIdentityData(static_cast<size_t>(read));
        }
        if (result != KS_REPLY_WOULDBLOCK) {
            return;
        }
    }
}

int CHttpControlSocket::ParseResponseHeader()
{
    // pos walks through the complete lines in the buffer. Whatever follows the last complete line
    // is moved to the front before waiting for more.
    char* const buffer = m_recvBuffer.get();
    size_t pos = 0;
    for (;;) {
        const size_t available = m_recvBufferPos - pos;
        // A CR as the last byte may still get its LF; a lone LF ends nothing.
        const char* cr =
            available > 1 ? static_cast<const char*>(std::memchr(buffer + pos, '\r', available - 1)) : nullptr;
        if (!cr) {
            // The buffer is full and still holds no line end, so no further read could complete
            // the line.
            if (available >= kReceiveBufferSize) {
                LogMessage(LogMessageType::Error, _("Too long header line"));
                ResetOperation(KS_REPLY_ERROR);
                return KS_REPLY_ERROR;
            }
            std::memmove(buffer, buffer + pos, available);
            m_recvBufferPos = available;
            return KS_REPLY_WOULDBLOCK;
        }
        if (cr[1] != '\n') {
            LogMessage(LogMessageType::Error, _("Malformed reply, server not sending proper line endings"));
            ResetOperation(KS_REPLY_ERROR);
            return KS_REPLY_ERROR;
        }

        const char* line = buffer + pos;
        const size_t length = static_cast<size_t>(cr - line);
        // Moves past the line and its CR LF.
        pos += length + 2;
        const wxString text = length ? ConvToLocal(line, length) : wxString();
        if (length) {
            LogMessage(LogMessageType::Response, "%s", text);
        }

        CHttpFileTransferOpData& data = *m_pHttpOpData;
        int result = KS_REPLY_WOULDBLOCK;
        if (data.m_responseCode == -1) {
            data.m_responseString = text;
            // The third argument is the number of bytes held from the status line's start to the
            // buffer's end, which ParseHttpStatusLine requires to be at least 16.
            result = ParseStatusLine(line, length, m_recvBufferPos - static_cast<size_t>(line - buffer));
        }
        else if (!length) {
            // A 1xx answer such as 100 is dropped together with its headers and any Location it
            // gave. The loop then reads the next status line from the same buffer.
            if (data.m_responseCode < 200) {
                // An interim response: the final one follows.
                data.ResetResponse();
                data.m_newLocation = CHttpUri();
                continue;
            }
            // Bytes after the empty line are body bytes. They move to the buffer's start, where
            // StartBody takes them.
            std::memmove(buffer, buffer + pos, m_recvBufferPos - pos);
            m_recvBufferPos -= pos;
            return OnHeaderEnd();
        }
        else {
            result = ParseHeaderLine(text);
        }
        if (result != KS_REPLY_WOULDBLOCK) {
            return result;
        }
    }
}

int CHttpControlSocket::ParseStatusLine(const char* line, size_t length, size_t received)
{
    CHttpFileTransferOpData& data = *m_pHttpOpData;
    int code = 0;
    switch (ParseHttpStatusLine(line, length, received, code)) {
    case HttpStatusLine::invalid_response:
        LogMessage(LogMessageType::Error, _("Invalid HTTP Response"));
        ResetOperation(KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    case HttpStatusLine::invalid_code:
        LogMessage(LogMessageType::Error, _("Invalid response code"));
        ResetOperation(KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    case HttpStatusLine::valid:
        break;
    }
    data.m_responseCode = code;

    if (code == 416 && data.resumeWanted) {
        // The local file is no prefix of the remote one: start again from
        // the beginning, counted as a redirect to the same address.
        const int restarted = RestartLocalFile(data);
        if (restarted != KS_REPLY_OK) {
            return restarted;
        }
        // The rest of this response's header is still read. At its empty line, OnHeaderEnd sees
        // the flag and reconnects to the same address.
        data.m_retryWithoutRange = true;
        return KS_REPLY_WOULDBLOCK;
    }
    // Other 4xx and 5xx codes, and a 416 without a resume, end the download; of the remaining
    // codes only 305 is refused.
    if (code >= 400) {
        ResetOperation(KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    if (code == 305) {
        LogMessage(LogMessageType::Error, _("Unsupported redirect"));
        ResetOperation(KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    return KS_REPLY_WOULDBLOCK;
}

int CHttpControlSocket::ParseHeaderLine(const wxString& line)
{
    CHttpFileTransferOpData& data = *m_pHttpOpData;
    wxString name;
    wxString value;
    // A line without a colon is passed over.
    if (!SplitHttpHeaderLine(line, name, value)) {
        return KS_REPLY_WOULDBLOCK;
    }

    if (EqualsAsciiNoCase(name, "Location")) {
        CHttpUri reference;
        // A relative Location such as "../b" is resolved against the address now being read; one
        // that fails to parse leaves an empty address.
        data.m_newLocation = reference.Parse(value) ? reference.Resolve(m_current_uri) : CHttpUri();
    }
    else if (EqualsAsciiNoCase(name, "Transfer-Encoding")) {
        // Only the whole value is compared, so a list like "gzip, chunked" counts as other. A
        // later Transfer-Encoding line replaces an earlier one.
        if (EqualsAsciiNoCase(value, "chunked")) {
            data.m_transferEncoding = HttpTransferEncoding::chunked;
        }
        else if (EqualsAsciiNoCase(value, "identity")) {
            data.m_transferEncoding = HttpTransferEncoding::identity;
        }
        else {
            data.m_transferEncoding = HttpTransferEncoding::other;
        }
    }
    else if (EqualsAsciiNoCase(name, "Content-Length") && !value.empty()) {
        if (!ParseHttpDecimal(value, data.m_totalSize)) {
            LogMessage(LogMessageType::Error, _("Malformed header: %s"), _("Invalid Content-Length"));
            ResetOperation(KS_REPLY_ERROR);
            return KS_REPLY_ERROR;
        }
    }
    else if (EqualsAsciiNoCase(name, "Content-Range")) {
        if (!ParseHttpContentRangeStart(value, data.m_contentRangeStart)) {
            // Marked -2, which cannot match the 0 expected of a 206 when no resume was asked.
            data.m_contentRangeStart = CHttpOpData::kMalformedRange;
        }
    }
    return KS_REPLY_WOULDBLOCK;
}

int CHttpControlSocket::OnHeaderEnd()
{
    CHttpFileTransferOpData& data = *m_pHttpOpData;
    // Checked before the 3xx test, because the 416 that set the flag is itself at least 300.
    if (data.m_retryWithoutRange) {
        data.m_newLocation = m_current_uri;
        return FollowRedirect();
    }
    if (data.m_responseCode >= 300) {
        return FollowRedirect();
    }

    if (data.m_responseCode == 206) {
        // Only the very range asked for may be appended.
        const int64_t expected = data.resumeWanted ? data.localSize : 0;
        if (data.m_contentRangeStart != expected) {
            LogMessage(LogMessageType::Error, _("Malformed header: %s"), _("Invalid Content-Range"));
            ResetOperation(KS_REPLY_ERROR);
            return KS_REPLY_ERROR;
        }
    }
    else if (data.resumeWanted) {
        // The whole file comes.
        const int restarted = RestartLocalFile(data);
        if (restarted != KS_REPLY_OK) {
            return restarted;
        }
    }

    // With m_gotHeader set, later passes of DoReceive route bytes to the body branches.
    data.m_gotHeader = true;
    data.dataStarted = true;
    StartTransferStatus(data);
    return StartBody();
}

int CHttpControlSocket::FollowRedirect()
{
    CHttpFileTransferOpData& data = *m_pHttpOpData;
    // The post-increment lets counts 0 to 5 pass, so six redirects are followed and the seventh is
    // refused. The restart after a 416 counts as one of them.
    if (data.m_redirectionCount++ >= 6) {
        LogMessage(LogMessageType::Error, _("Too many redirects"));
        ResetOperation(KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }

    ResetSocket();
    ResetHttpData(data);

    const CHttpUri& target = data.m_newLocation;
    if (!target.HasScheme() || !target.HasServer() || !target.HasPath()) {
        LogMessage(LogMessageType::Error, _("Redirection to invalid or unsupported URI: %s"), m_current_uri.BuildURI());
        ResetOperation(KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    const ServerProtocol protocol = CServer::GetProtocolFromPrefix(target.GetScheme());
    const ServerProtocol currentProtocol = CServer::GetProtocolFromPrefix(m_current_uri.GetScheme());
    const unsigned int port = RedirectPort(target, protocol);
    // Once protected, a download stays protected.
    if ((protocol != HTTP && protocol != HTTPS) || !port || (currentProtocol == HTTPS && protocol != HTTPS)) {
        LogMessage(LogMessageType::Error, _("Redirection to invalid or unsupported address: %s"), target.BuildURI());
        ResetOperation(KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }

    // The new address becomes current before connecting, so a Location in the next response
    // resolves against it.
    m_current_uri = target;
    data.m_newLocation = CHttpUri();
    const int result = InternalConnect(ConvertDomainName(m_current_uri.GetServer()), port, protocol == HTTPS);
    // A pending connect is reported as kRedirecting so the reading loop stops; any other result
    // passes through.
    return result == KS_REPLY_WOULDBLOCK ? kRedirecting : result;
}

int CHttpControlSocket::StartBody()
{
    // The header ended exactly at the buffer's end, so the body comes with the next read.
    if (!m_recvBufferPos) {
        return KS_REPLY_WOULDBLOCK;
    }
    CHttpFileTransferOpData& data = *m_pHttpOpData;
    if (data.m_transferEncoding == HttpTransferEncoding::chunked) {
        return DecodeChunkedData(data);
    }
    // All buffered bytes go to ProcessData at once and are counted as received; the buffer then
    // counts as empty.
    const size_t length = m_recvBufferPos;
    m_recvBufferPos = 0;
    data.m_receivedData += static_cast<int64_t>(length);
    return ProcessData(m_recvBuffer.get(), length);
}
