#pragma once

// The operation records of an HTTP download: the state of one response
// (reset for every redirect but for what the download keeps across them),
// the transfer record that carries it with the open local file, and the
// connect step pushed on top while a connection is set up.

#include "engine/http/http_chunked_decoder.h"
#include "engine/http/http_uri.h"
#include "engine/local/local_file.h"
#include "engine/op_data.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>

enum class HttpTransferEncoding
{
    identity = 0,
    chunked = 1,
    // Any other coding, or none given: read as identity data.
    other = 2
};

class CHttpOpData
{
public:
    CHttpOpData() = default;
    virtual ~CHttpOpData() = default;

    CHttpOpData(const CHttpOpData&) = delete;
    CHttpOpData& operator=(const CHttpOpData&) = delete;

    // Back to the start of a response; the status line, the redirect target
    // and the redirect count stay.
    void ResetResponse()
    {
        m_gotHeader = false;
        m_responseCode = -1;
        m_totalSize = -1;
        m_receivedData = 0;
        m_transferEncoding = HttpTransferEncoding::other;
        m_chunks = CHttpChunkedDecoder();
        m_contentRangeStart = -1;
        m_retryWithoutRange = false;
    }

    static constexpr int64_t kMalformedRange = -2;

    // The empty line after the final response's header has been seen.
    bool m_gotHeader{false};
    // -1 until the status line is read.
    int m_responseCode{-1};
    wxString m_responseString;
    // From "Location", resolved against the current address.
    CHttpUri m_newLocation;
    // Redirects followed for this download, never reset.
    int m_redirectionCount{0};
    // "Content-Length"; -1 when not given.
    int64_t m_totalSize{-1};
    // Body bytes received (chunk payload only for a chunked body).
    int64_t m_receivedData{0};
    HttpTransferEncoding m_transferEncoding{HttpTransferEncoding::other};
    CHttpChunkedDecoder m_chunks;
    // The first position of "Content-Range"; -1 when none came, -2 when it
    // was malformed.
    int64_t m_contentRangeStart{-1};
    // A 416 answered the range request: the download starts again without.
    bool m_retryWithoutRange{false};
};

class CHttpFileTransferOpData final : public CFileTransferOpData, public CHttpOpData
{
public:
    enum state
    {
        // The file-exists question is out.
        state_wait_file_exists = 1,
        state_transfer = 2
    };

    CHttpFileTransferOpData(bool download, const wxString& local, const wxString& remote, const CServerPath& path)
        : CFileTransferOpData(download, local, remote, path)
    {
    }

    // The open local file; null for a download into memory.
    std::unique_ptr<CLocalFile> pFile;
    // The engine's transfer status has been started; body bytes moved.
    bool statusStarted{false};
    bool madeProgress{false};
};

class CHttpConnectOpData final : public CConnectOpData
{
public:
    CHttpConnectOpData(const wxString& connectHost, unsigned int connectPort, bool useTls)
        : tls(useTls)
    {
        host = connectHost;
        port = static_cast<int>(connectPort);
    }

    bool tls;
};
