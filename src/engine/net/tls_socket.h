#pragma once

// A TLS client session (GnuTLS) over a connected CSocket, offered as a
// backend: the owner reads and writes plain bytes while the records go over
// the wire encrypted. The traffic below TLS runs through a CSocketBackend of
// its own, so it is rate-limited.
//
// Calling order: construct, Init(), Handshake(); then events; then reads
// and writes; Shutdown() before the owner closes the socket; destroy.
//
// Events to the owner (source: this object): `connection` 0 once the
// server's certificate is trusted; `read` and `write` when data can move;
// `close` 0 after an orderly close or the peer's close, or with the socket's
// error after a failure.
//
// Trust: the server's chain is verified against the system's trust store
// (or the file that SSL_CERT_FILE names; loaded once per process, see
// CTlsTrustStore), or against the roots the owner names for this session
// (CTlsSocketOwner::GetTrustAnchors, read by Init()), and the host name. Every new
// session still asks the owner (a certificate request carrying the
// verification result); a verified chain is answered at once by the
// interface, a failed one goes to the user with its reasons. A data
// connection that names its control connection as primary is trusted
// without a request when it presents the very same certificate.

#include "engine/event_handler.h"
#include "engine/log_message_type.h"
#include "engine/net/backend.h"
#include "engine/net/socket_events.h"

#include <sys/types.h>

#include <memory>
#include <vector>

#include <wx/string.h>

class CCertificate;
class CLogger;
class CSocket;
class CSocketBackend;
class CTlsSocketOwner;
struct gnutls_session_int;
struct gnutls_certificate_credentials_st;

class CTlsSocket final : public CEventHandler, public CBackend
{
public:
    enum class TlsState
    {
        none = 0,
        handshake = 1,
        // The certificate request is out.
        awaiting_trust = 2,
        established = 3,
        closing = 4,
        closed = 5
    };

    // `handler` receives the events; `owner` logs and answers the
    // certificate request.
    CTlsSocket(CEventHandler& handler, CSocket& socket, CTlsSocketOwner& owner);
    ~CTlsSocket() override;

    // Library, credentials, trust store and session. False (logged, all
    // torn down) on failure.
    bool Init();

    // KS_REPLY_OK when the handshake and the trust decision are done,
    // KS_REPLY_WOULDBLOCK while it goes on, KS_REPLY_ERROR on failure.
    // `primary`: the control connection's TLS layer for a data connection;
    // with `tryResume` its session is resumed. `host`: the name the
    // certificate must carry and that is sent as server name; empty means
    // the primary's, else the host the socket connected to (pass it when
    // the socket connected through a proxy).
    int Handshake(const CTlsSocket* primary = nullptr, bool tryResume = false, const wxString& host = wxString());

    int Read(void* buffer, unsigned int size, int& error) override;
    int Peek(void* buffer, unsigned int size, int& error) override;
    int Write(const void* buffer, unsigned int size, int& error) override;
    void OnRateAvailable(RateDirection) override {}

    // 0 closed; EAGAIN going on, or put off until the handshake ends;
    // ECONNABORTED without session; else the socket's error.
    int Shutdown();

    // The answer to the certificate request.
    void TrustCurrentCert(bool trusted);

    TlsState GetState() const { return m_tlsState; }

    // The current session's parameters; "unknown" when the library names
    // none.
    wxString GetProtocolText() const;
    wxString GetKeyExchangeText() const;
    wxString GetCipherText() const;
    wxString GetMacText() const;

    // One line per cipher suite that the priority text enables; empty text
    // means the default priority.
    static wxString ListTlsCiphers(wxString priority);

private:
    static const char* DefaultPriority();

    void operator()(const CEventBase& ev) override;
    void OnSocketEvent(CSocketEventSource* source, SocketEventType type, int error);
    void OnRead();
    void OnSend();
    // After a socket event in a state that can move on.
    void Continue();

    bool InitSession();
    void UninitSession();
    void Uninit();
    bool ResumeFrom(const CTlsSocket& primary);
    int ContinueHandshake();
    void ContinueShutdown();
    int VerifyCertificate();
    // A data connection's check: the peer's first certificate must be the
    // one the control connection's peer presented.
    int TrustImplicitly();
    // The reasons (CertificateVerifyFailure bits) a GnuTLS status gives.
    unsigned int VerifyFailures(unsigned int status) const;
    bool ExtractCertificate(const unsigned char* der, unsigned int size, CCertificate& certificate);
    void CheckResumeFailedReadWrite();
    void TriggerEvents();
    // Whether reads (or writes) may go to the library now: not during the
    // handshake, not after the end, not while the last one waits to be
    // resumed; otherwise the error to answer (EAGAIN or ENOTCONN).
    bool CanTransfer(bool lastFailed, int& error) const;
    int ReceiveRecord(void* buffer, size_t size);

    void Failure(int code, bool sendClose, const char* function = nullptr);
    void LogError(int code, const char* function, LogMessageType type = LogMessageType::Error);
    void PostToOwner(SocketEventType type, int error);

    static ssize_t PushFunction(void* ptr, const void* data, size_t len);
    static ssize_t PullFunction(void* ptr, void* data, size_t len);
    static int PullTimeoutFunction(void* ptr, unsigned int ms);
    ssize_t PushToBackend(const void* data, size_t len);
    ssize_t PullFromBackend(void* data, size_t len);

    TlsState m_tlsState{TlsState::none};
    CTlsSocketOwner& m_owner;
    CLogger& m_logger;

    bool m_initialized{false};
    gnutls_session_int* m_session{};
    // Shared by every session of the process (CTlsTrustStore).
    std::shared_ptr<gnutls_certificate_credentials_st> m_certCredentials;

    bool m_canReadFromSocket{true};
    bool m_canWriteToSocket{true};
    // The socket reported its close: every pull posts one more close event
    // to this object, so the close is examined again once the data is read.
    bool m_canCheckCloseSocket{false};
    // Events still owed to the owner.
    bool m_canTriggerRead{false};
    bool m_canTriggerWrite{true};
    // The socket is closed and drained: pulls report the end of the stream.
    bool m_socketClosed{false};

    CSocket& m_socket;
    std::unique_ptr<CSocketBackend> m_pSocketBackend;

    bool m_shutdown_requested{false};
    bool m_lastReadFailed{true};
    bool m_lastWriteFailed{false};
    // Bytes the library sent for an earlier, refused write, which the
    // owner's next write must count as done.
    unsigned int m_writeSkip{0};
    // Decrypted bytes not yet handed to the owner.
    std::vector<char> m_peekData;
    // A data connection's: the first certificate the primary's peer
    // presented.
    std::vector<unsigned char> m_implicitTrustedCert;
    bool m_socket_eof{false};
    int m_socket_error;
    // What the certificate must name and what goes out as server name.
    wxString m_hostname;
};

// The cipher suites that a priority text enables, for diagnostics.
wxString ListTlsCiphers(const wxString& priority);
