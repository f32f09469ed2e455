/*
 * Runs a GnuTLS client session over a CSocket and hands its owner plain read, write and close
 * events. Data flows from the owner's Read and Write through gnutls_record_recv and
 * gnutls_record_send into PullFromBackend and PushToBackend, which use m_pSocketBackend. Socket
 * events arrive through operator() and OnSocketEvent, then go to OnRead or OnSend and on to
 * Continue. Continue advances the handshake or shutdown, or finishes an earlier blocked transfer,
 * and PostToOwner reports the result. m_tlsState moves from none to handshake, awaiting_trust,
 * established, closing and closed, and Failure sends it back to none; Init must come before
 * Handshake.
 */
#include "engine/net/tls_socket.h"

#include "engine/event_loop.h"
#include "engine/logger.h"
#include "engine/net/certificate.h"
#include "engine/net/ip_address.h"
#include "engine/net/socket.h"
#include "engine/net/socket_backend.h"
#include "engine/net/tls_socket_owner.h"
#include "engine/net/tls_trust_store.h"
#include "engine/notification.h"
#include "engine/reply_codes.h"
#include "engine/server.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <wx/intl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Resumable session data lives practically forever; the server decides.
constexpr unsigned int kSessionCacheExpiration = 100000000;
// What a resumed read keeps for the owner.
constexpr size_t kPeekBufferSize = 65536;

// Both codes mean "try again later", so every retry loop and result check here uses this test to
// tell a retry apart from a fatal error.
bool WouldBlock(int code)
{
    return code == GNUTLS_E_AGAIN || code == GNUTLS_E_INTERRUPTED;
}

// Turns a null name from a GnuTLS lookup into an empty string, so the result can go straight into
// a log argument.
wxString Utf8Text(const char* text)
{
    return text ? wxString::FromUTF8(text) : wxString();
}

}  // namespace

// InitSession passes this string to gnutls_priority_set_direct for every new session, so changing
// it changes what every handshake offers.
const char* CTlsSocket::DefaultPriority()
{
    // TLS 1.2 is the least version spoken.
    return "SECURE256:+SECURE128:-ARCFOUR-128:-3DES-CBC:-MD5:+SIGN-ALL:-SIGN-RSA-MD5:+CTYPE-X509:-CTYPE-OPENPGP:"
           "-VERS-SSL3.0:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";
}

// m_socket_error starts at ECONNABORTED, so a close posted before any socket error is seen still
// carries a nonzero error.
CTlsSocket::CTlsSocket(CEventHandler& handler, CSocket& socket, CTlsSocketOwner& owner)
    : CEventHandler(handler.event_loop_)
    , CBackend(handler)
    , m_owner(owner)
    , m_logger(owner.GetLogger())
    , m_socket(socket)
    , m_socket_error(ECONNABORTED)
{
    m_pSocketBackend = std::make_unique<CSocketBackend>(*this, m_socket, owner.GetRateLimiter());
}

// Uninit frees the session before the backend is reset, because the session's push and pull
// callbacks use that backend.
CTlsSocket::~CTlsSocket()
{
    RemoveHandler();
    Uninit();
    m_pSocketBackend.reset();
}

// m_initialized is set first so that Uninit, on any later failure here, calls the matching
// gnutls_global_deinit and leaves the state at none.
bool CTlsSocket::Init()
{
    m_initialized = true;
    int res = gnutls_global_init();
    if (res) {
        LogError(res, "gnutls_global_init");
        Uninit();
        return false;
    }

    // The trust store reports library failures with a function name, which go to LogError; a null
    // name means no trusted authority was found.
    m_certCredentials = CTlsTrustStore::Get(m_owner.GetTrustAnchors(), [this](int code, const char* function, LogMessageType type) {
        if (function) {
            LogError(code, function, type);
        }
        else {
            m_logger.LogMessage(type, "No trusted certificate authorities found");
        }
    });
    if (!m_certCredentials) {
        Uninit();
        return false;
    }

    // InitSession already calls Uninit when it fails.
    if (!InitSession()) {
        return false;
    }
    // The flag is cleared only on success, so a Shutdown deferred during an earlier handshake does
    // not carry into this one.
    m_shutdown_requested = false;
    return true;
}

bool CTlsSocket::InitSession()
{
    // One key share, for the first group of the priority: the library would
    // otherwise compute a second one for every handshake, which a server
    // that takes the first group never uses.
    int res = gnutls_init(&m_session, GNUTLS_CLIENT | GNUTLS_NONBLOCK | GNUTLS_KEY_SHARE_TOP);
    if (res) {
        LogError(res, "gnutls_init");
        Uninit();
        return false;
    }

    // The server decides how long a session stays resumable; the long client-side expiry keeps the
    // client from discarding it first.
    gnutls_db_set_cache_expiration(m_session, kSessionCacheExpiration);

    res = gnutls_priority_set_direct(m_session, DefaultPriority(), nullptr);
    if (res) {
        LogError(res, "gnutls_priority_set_direct");
        Uninit();
        return false;
    }

    // The minimum Diffie-Hellman prime size stays at the library's default.
    gnutls_credentials_set(m_session, GNUTLS_CRD_CERTIFICATE, m_certCredentials.get());

    // The static callbacks cast the transport pointer back to this object, so the session must be
    // freed before the object is, as the destructor does.
    gnutls_transport_set_push_function(m_session, PushFunction);
    gnutls_transport_set_pull_function(m_session, PullFunction);
    gnutls_transport_set_pull_timeout_function(m_session, PullTimeoutFunction);
    gnutls_transport_set_ptr(m_session, this);
    // A timeout of 0 turns off the library's own handshake timer; socket events drive the
    // handshake forward instead.
    gnutls_handshake_set_timeout(m_session, 0);
    return true;
}

// Sets m_session to null so that Handshake, OnSocketEvent, OnRead and OnSend all see that the
// session is gone.
void CTlsSocket::UninitSession()
{
    if (m_session) {
        gnutls_deinit(m_session);
        m_session = nullptr;
    }
}

// Can be called repeatedly. It returns to TlsState::none and drops buffered peek data and the
// certificate inherited from a primary.
void CTlsSocket::Uninit()
{
    UninitSession();
    m_certCredentials.reset();
    if (m_initialized) {
        m_initialized = false;
        gnutls_global_deinit();
    }
    m_tlsState = TlsState::none;
    m_peekData.clear();
    m_implicitTrustedCert.clear();
}

// Pull and push errors carry no detail from the library, so their text comes from m_socket_error,
// which the backend callbacks saved. They are always logged as debug warnings, whatever type was
// passed. Alerts are logged by name, and all other codes with gnutls_strerror text.
void CTlsSocket::LogError(int code, const char* function, LogMessageType type)
{
    const wxString name = Utf8Text(function);
    if (code == GNUTLS_E_PULL_ERROR || code == GNUTLS_E_PUSH_ERROR) {
        const wxString description = CSocket::GetErrorDescription(m_socket_error);
        if (code == GNUTLS_E_PULL_ERROR) {
            if (function) {
                m_logger.LogMessage(LogMessageType::DebugWarning, "GnuTLS could not read from socket in %s: %s",
                                    name, description);
            }
            else {
                m_logger.LogMessage(LogMessageType::DebugWarning, "GnuTLS could not read from socket: %s",
                                    description);
            }
        }
        else if (function) {
            m_logger.LogMessage(LogMessageType::DebugWarning, "GnuTLS could not write to socket in %s: %s", name,
                                description);
        }
        else {
            m_logger.LogMessage(LogMessageType::DebugWarning, "GnuTLS could not write to socket: %s", description);
        }
        return;
    }

    if ((code == GNUTLS_E_FATAL_ALERT_RECEIVED || code == GNUTLS_E_WARNING_ALERT_RECEIVED) && m_session) {
        const gnutls_alert_description_t alert = gnutls_alert_get(m_session);
        const char* alertName = gnutls_alert_get_name(alert);
        if (alertName) {
            m_logger.LogMessage(type, _("Received TLS alert from the server: %s (%d)"), Utf8Text(alertName),
                                static_cast<int>(alert));
        }
        else {
            m_logger.LogMessage(type, _("Received unknown TLS alert %d from the server"), static_cast<int>(alert));
        }
        return;
    }

    const char* error = gnutls_strerror(code);
    if (error) {
        if (function) {
            m_logger.LogMessage(type, _("GnuTLS error %d in %s: %s"), code, name, Utf8Text(error));
        }
        else {
            m_logger.LogMessage(type, _("GnuTLS error %d: %s"), code, Utf8Text(error));
        }
    }
    else if (function) {
        m_logger.LogMessage(type, _("GnuTLS error %d in %s"), code, name);
    }
    else {
        m_logger.LogMessage(type, _("GnuTLS error %d"), code);
    }
}

// A code of 0 means the caller has already logged the reason. A premature end while m_socket_eof
// is set means the peer closed TCP without a TLS close. Read, Write and Shutdown pass sendClose
// false because they return the error to their caller directly.
void CTlsSocket::Failure(int code, bool sendClose, const char* function)
{
    m_logger.LogMessage(LogMessageType::DebugDebug, "CTlsSocket::Failure(%d)", code);
    if (code) {
        LogError(code, function);
        if (m_socket_eof && (code == GNUTLS_E_UNEXPECTED_PACKET_LENGTH || code == GNUTLS_E_PREMATURE_TERMINATION)) {
            m_logger.LogMessage(LogMessageType::Status, _("Server did not properly shut down TLS connection"));
        }
    }
    Uninit();
    if (sendClose) {
        PostToOwner(SocketEventType::close, m_socket_error);
    }
}

// Events go to the handler that the backend was built with, and this object is named as their
// source.
void CTlsSocket::PostToOwner(SocketEventType type, int error)
{
    m_pEvtHandler.event_loop_.SendEvent(&m_pEvtHandler,
                                        new CSocketEvent(static_cast<CSocketEventSource*>(this), type, error));
}

// primary is another CTlsSocket whose session is already up. Its first peer certificate becomes
// m_implicitTrustedCert, which VerifyCertificate later compares against. The host name comes first
// from host, then from the primary, then from the socket's connect host. Returns the result of
// ContinueHandshake.
int CTlsSocket::Handshake(const CTlsSocket* primary, bool tryResume, const wxString& host)
{
    m_logger.LogMessage(LogMessageType::DebugVerbose, "CTlsSocket::Handshake()");
    if (!m_session) {
        return KS_REPLY_ERROR;
    }
    m_tlsState = TlsState::handshake;

    if (primary) {
        unsigned int count = 0;
        const gnutls_datum_t* certificates =
            primary->m_session ? gnutls_certificate_get_peers(primary->m_session, &count) : nullptr;
        if (certificates && count) {
            m_implicitTrustedCert.assign(certificates[0].data, certificates[0].data + certificates[0].size);
        }
        // ResumeFrom returns false only when re-creating the session failed, and that failure has
        // already called Uninit.
        if (tryResume && !ResumeFrom(*primary)) {
            return KS_REPLY_ERROR;
        }
    }

    // The server name is set after ResumeFrom, because ResumeFrom can replace m_session with a
    // fresh one.
    if (!host.empty()) {
        m_hostname = host;
    }
    else if (primary) {
        m_hostname = primary->m_hostname;
    }
    else {
        m_hostname = m_socket.GetConnectHost();
    }

    // Server name indication is sent only for names, never for IP literals; failing to set it is
    // logged but does not stop the handshake.
    if (!m_hostname.empty() && !IsIpAddress(m_hostname)) {
        const wxScopedCharBuffer utf8 = m_hostname.utf8_str();
        const int res = gnutls_server_name_set(m_session, GNUTLS_NAME_DNS, utf8.data(), utf8.length());
        if (res) {
            LogError(res, "gnutls_server_name_set", LogMessageType::DebugWarning);
        }
    }

    return ContinueHandshake();
}

// Returns true whenever the handshake can go on, whether or not resumption data was loaded.
bool CTlsSocket::ResumeFrom(const CTlsSocket& primary)
{
    if (!primary.m_session) {
        return true;
    }
    // A TLS 1.3 server sends its ticket after the handshake, and the primary
    // takes it in with its next record. Without one there is nothing to
    // resume, and asking the library for session data would make it read
    // from the primary's socket behind the primary's back.
    if (gnutls_protocol_get_version(primary.m_session) == GNUTLS_TLS1_3 &&
        !(gnutls_session_get_flags(primary.m_session) & GNUTLS_SFLAGS_SESSION_TICKET)) {
        m_logger.LogMessage(LogMessageType::DebugWarning, "Primary socket has no TLS session ticket yet");
        return true;
    }

    gnutls_datum_t data{};
    int res = gnutls_session_get_data2(primary.m_session, &data);
    if (res) {
        m_logger.LogMessage(LogMessageType::DebugWarning, "gnutls_session_get_data2 on primary socket failed: %d",
                            res);
        return true;
    }

    res = gnutls_session_set_data(m_session, data.data, data.size);
    // The copy from gnutls_session_get_data2 is freed whether or not the new session accepted it.
    gnutls_free(data.data);
    if (res) {
        m_logger.LogMessage(LogMessageType::DebugInfo,
                            "gnutls_session_set_data failed: %d. Going to reinitialize session.", res);
        // The session that rejected the data is replaced, so the handshake goes ahead as a full
        // handshake.
        UninitSession();
        return InitSession();
    }
    m_logger.LogMessage(LogMessageType::DebugInfo, "Trying to resume existing TLS session.");
    return true;
}

// Retries only while the direction the library is blocked on is known to be usable;
// gnutls_record_get_direction gives 1 for writing. The usable flags are cleared when a push or
// pull finds the backend blocked. The function then returns WOULDBLOCK, and the next OnRead or
// OnSend comes back here through Continue.
int CTlsSocket::ContinueHandshake()
{
    m_logger.LogMessage(LogMessageType::DebugVerbose, "CTlsSocket::ContinueHandshake()");

    int res = gnutls_handshake(m_session);
    while (WouldBlock(res)) {
        const bool usable = gnutls_record_get_direction(m_session) ? m_canWriteToSocket : m_canReadFromSocket;
        if (!usable) {
            break;
        }
        res = gnutls_handshake(m_session);
    }

    if (!res) {
        m_logger.LogMessage(LogMessageType::DebugInfo, "TLS Handshake successful");
        if (gnutls_session_is_resumed(m_session)) {
            m_logger.LogMessage(LogMessageType::DebugInfo, "TLS Session resumed");
        }
        m_logger.LogMessage(LogMessageType::DebugInfo, "Protocol: %s, Key exchange: %s, Cipher: %s, MAC: %s",
                            GetProtocolText(), GetKeyExchangeText(), GetCipherText(), GetMacText());

        // Returns OK only when the certificate is trusted implicitly; otherwise it returns
        // WOULDBLOCK while the owner decides. A Shutdown deferred during the handshake runs here.
        // EAGAIN leaves the close event to ContinueShutdown.
        const int result = VerifyCertificate();
        if (result == KS_REPLY_OK && m_shutdown_requested) {
            const int error = Shutdown();
            if (error != EAGAIN) {
                PostToOwner(SocketEventType::close, error);
            }
        }
        return result;
    }
    if (WouldBlock(res)) {
        return KS_REPLY_WOULDBLOCK;
    }

    // Failure posts the close event to the owner.
    Failure(res, true);
    return KS_REPLY_ERROR;
}

// Maps GnuTLS status bits to CERTVERIFY flags. GNUTLS_CERT_INVALID counts as explained but maps to
// nothing, because it accompanies the specific bits. For example, INVALID|EXPIRED gives EXPIRED,
// while INVALID alone, or any bit missing from the table, gives OTHER.
unsigned int CTlsSocket::VerifyFailures(unsigned int status) const
{
    struct reason
    {
        unsigned int status;
        CertificateVerifyFailure failure;
    };
    static const reason reasons[] = {
        {GNUTLS_CERT_SIGNER_NOT_FOUND, CERTVERIFY_UNKNOWN_ISSUER},
        {GNUTLS_CERT_EXPIRED, CERTVERIFY_EXPIRED},
        {GNUTLS_CERT_NOT_ACTIVATED, CERTVERIFY_NOT_YET_VALID},
        {GNUTLS_CERT_UNEXPECTED_OWNER, CERTVERIFY_HOSTNAME_MISMATCH},
        {GNUTLS_CERT_REVOKED, CERTVERIFY_REVOKED},
        {GNUTLS_CERT_INSECURE_ALGORITHM, CERTVERIFY_INSECURE_ALGORITHM},
    };
    unsigned int failures = 0;
    unsigned int explained = GNUTLS_CERT_INVALID;
    for (const reason& r : reasons) {
        explained |= r.status;
        if (status & r.status) {
            failures |= r.failure;
        }
    }
    if ((status & ~explained) || (status && !failures)) {
        failures |= CERTVERIFY_OTHER;
    }
    // Without a name to compare, the certificate cannot be tied to the host.
    if (m_hostname.empty()) {
        failures |= CERTVERIFY_HOSTNAME_MISMATCH;
    }
    return failures;
}

// Must be called in the handshake state, and moves on to awaiting_trust so that TrustCurrentCert
// will accept the answer. A revoked certificate or a chain whose top is not a CA fails at once;
// other problems go to the owner to decide.
int CTlsSocket::VerifyCertificate()
{
    if (m_tlsState != TlsState::handshake) {
        m_logger.LogMessage(LogMessageType::DebugWarning, "VerifyCertificate called at wrong time");
        return KS_REPLY_ERROR;
    }
    m_tlsState = TlsState::awaiting_trust;

    const auto fail = [this] {
        Failure(0, true);
        return KS_REPLY_ERROR;
    };

    if (gnutls_certificate_type_get(m_session) != GNUTLS_CRT_X509) {
        m_logger.LogMessage(LogMessageType::Error, _("Unsupported certificate type"));
        return fail();
    }

    // A data connection that resumed the control connection's session holds
    // that session's certificates, checked when the control connection was
    // made: comparing them is all that is left to do.
    if (!m_implicitTrustedCert.empty() && gnutls_session_is_resumed(m_session)) {
        return TrustImplicitly();
    }

    const wxScopedCharBuffer hostname = m_hostname.utf8_str();
    // Holds at most two checks, an optional host name and the server key purpose. hostname is
    // declared outside the if because its buffer must outlive the verify call.
    gnutls_typed_vdata_st checks[2]{};
    unsigned int checkCount = 0;
    if (!m_hostname.empty()) {
        checks[checkCount].type = GNUTLS_DT_DNS_HOSTNAME;
        checks[checkCount].data = reinterpret_cast<unsigned char*>(const_cast<char*>(hostname.data()));
        ++checkCount;
    }
    checks[checkCount].type = GNUTLS_DT_KEY_PURPOSE_OID;
    checks[checkCount].data = reinterpret_cast<unsigned char*>(const_cast<char*>(GNUTLS_KP_TLS_WWW_SERVER));
    ++checkCount;

    unsigned int status = 0;
    if (gnutls_certificate_verify_peers(m_session, checks, checkCount, &status) < 0) {
        m_logger.LogMessage(LogMessageType::Error, _("Failed to verify peer certificate"));
        return fail();
    }
    if (status & GNUTLS_CERT_REVOKED) {
        m_logger.LogMessage(LogMessageType::Error, _("Beware! Certificate has been revoked"));
        return fail();
    }
    if (status & GNUTLS_CERT_SIGNER_NOT_CA) {
        m_logger.LogMessage(LogMessageType::Error,
                            _("Incomplete chain, top certificate is not self-signed certificate authority certificate"));
        return fail();
    }

    // When a primary certificate exists but the session was not resumed, the full chain has passed
    // the checks above, and the first certificate must still match the primary's.
    if (!m_implicitTrustedCert.empty()) {
        return TrustImplicitly();
    }

    unsigned int count = 0;
    const gnutls_datum_t* peers = gnutls_certificate_get_peers(m_session, &count);
    if (!peers || !count) {
        m_logger.LogMessage(LogMessageType::Error, _("gnutls_certificate_get_peers returned no certificates"));
        return fail();
    }

    // Any certificate that fails to convert aborts the whole verification.
    std::vector<CCertificate> certificates;
    for (unsigned int i = 0; i < count; ++i) {
        CCertificate certificate;
        if (!ExtractCertificate(peers[i].data, peers[i].size, certificate)) {
            return fail();
        }
        certificates.push_back(std::move(certificate));
    }

    // The user sees the configured server's host and port when the owner has a current server;
    // otherwise the handshake host name and the socket's peer port.
    wxString host = m_hostname;
    int port = 0;
    if (const CServer* server = m_owner.GetCurrentServer()) {
        host = server->GetHost();
        port = static_cast<int>(server->GetPort());
    }
    else {
        int error = 0;
        port = m_socket.PeerPort(error);
    }

    auto* notification = new CCertificateNotification(host, port, GetProtocolText(), GetKeyExchangeText(),
                                                      GetCipherText(), GetMacText(), certificates);
    notification->SetVerifyResult(VerifyFailures(status));
    // Returns with the state still at awaiting_trust; within this file only TrustCurrentCert moves
    // it on to established.
    m_owner.SendAsyncRequest(notification);

    m_logger.LogMessage(LogMessageType::Status, _("Verifying certificate..."));
    return KS_REPLY_WOULDBLOCK;
}

// Compares the first peer certificate byte for byte with the primary's. Even on a match,
// TrustCurrentCert can fail while finishing a blocked transfer, so the result is read back from
// m_tlsState.
int CTlsSocket::TrustImplicitly()
{
    unsigned int count = 0;
    const gnutls_datum_t* peers = gnutls_certificate_get_peers(m_session, &count);
    if (!peers || !count) {
        m_logger.LogMessage(LogMessageType::Error, _("gnutls_certificate_get_peers returned no certificates"));
        Failure(0, true);
        return KS_REPLY_ERROR;
    }
    if (m_implicitTrustedCert.size() == peers[0].size &&
        std::equal(m_implicitTrustedCert.begin(), m_implicitTrustedCert.end(), peers[0].data)) {
        TrustCurrentCert(true);
        return m_tlsState == TlsState::established ? KS_REPLY_OK : KS_REPLY_ERROR;
    }
    m_logger.LogMessage(LogMessageType::Error, _("Primary connection and data connection certificates don't match."));
    Failure(0, true);
    return KS_REPLY_ERROR;
}

// On trust, a blocked transfer is finished first, and the connection event is posted only if that
// did not tear the session down.
void CTlsSocket::TrustCurrentCert(bool trusted)
{
    if (m_tlsState != TlsState::awaiting_trust) {
        m_logger.LogMessage(LogMessageType::DebugWarning, "TrustCurrentCert called at wrong time.");
        return;
    }

    if (trusted) {
        m_tlsState = TlsState::established;
        m_lastWriteFailed = false;
        CheckResumeFailedReadWrite();
        if (m_tlsState == TlsState::established) {
            PostToOwner(SocketEventType::connection, 0);
        }
        TriggerEvents();
        return;
    }

    m_logger.LogMessage(LogMessageType::Error, _("Remote certificate not trusted."));
    Failure(0, true);
}

// Only CSocketEvent is handled; it goes to OnSocketEvent.
void CTlsSocket::operator()(const CEventBase& ev)
{
    dispatch<CSocketEvent>(ev, this, &CTlsSocket::OnSocketEvent);
}

// Events arriving after the session has been freed are ignored.
void CTlsSocket::OnSocketEvent(CSocketEventSource*, SocketEventType type, int error)
{
    if (!m_session) {
        return;
    }

    switch (type) {
    case SocketEventType::read:
        OnRead();
        break;
    case SocketEventType::write:
        OnSend();
        break;
    case SocketEventType::close: {
        // From now on every pull re-posts a close event, so the close is examined again once
        // pending data has been read or the backend has run dry.
        m_canCheckCloseSocket = true;
        char buffer[100];
        int peekError = 0;
        const int peeked = m_pSocketBackend->Peek(buffer, sizeof(buffer), peekError);
        if (peeked > 0) {
            m_logger.LogMessage(LogMessageType::DebugVerbose,
                                "CTlsSocket::OnSocketEvent(): pending data, postponing close event");
            OnRead();
            return;
        }
        // A peek of 0 means end of stream. m_socketClosed makes PullFromBackend report end of file
        // to GnuTLS, so OnRead can process whatever the peer sent last.
        if (peeked == 0) {
            m_socket_eof = true;
            m_socketClosed = true;
            OnRead();
            if (!m_session) {
                // Reading on found the broken end and told the owner of the
                // close already: one close event, not two.
                return;
            }
        }
        m_logger.LogMessage(LogMessageType::DebugInfo, "CTlsSocket::OnSocketEvent(): close event received");
        PostToOwner(SocketEventType::close, error);
        break;
    }
    case SocketEventType::connection_next:
    case SocketEventType::connection:
        break;
    }
}

// If the library last blocked while writing and no read is pending, a read event cannot help, so
// the work waits for the next write event.
void CTlsSocket::OnRead()
{
    m_logger.LogMessage(LogMessageType::DebugDebug, "CTlsSocket::OnRead()");
    m_canReadFromSocket = true;
    if (!m_session) {
        return;
    }
    if (gnutls_record_get_direction(m_session) == 1 && !m_lastReadFailed) {
        m_logger.LogMessage(LogMessageType::DebugDebug, "CTlsSocket::Postponing read");
        return;
    }
    Continue();
}

// Mirrors OnRead: if the library last blocked while reading and no write is pending, the work
// waits for a read event.
void CTlsSocket::OnSend()
{
    m_logger.LogMessage(LogMessageType::DebugDebug, "CTlsSocket::OnSend()");
    m_canWriteToSocket = true;
    if (!m_session) {
        return;
    }
    if (gnutls_record_get_direction(m_session) == 0 && !m_lastWriteFailed) {
        return;
    }
    Continue();
}

// These are separate ifs: a handshake that ends with implicit trust reaches established, and the
// same call then goes on to resume transfers and post events.
void CTlsSocket::Continue()
{
    if (m_tlsState == TlsState::handshake) {
        ContinueHandshake();
    }
    if (m_tlsState == TlsState::closing) {
        ContinueShutdown();
    }
    else if (m_tlsState == TlsState::established) {
        CheckResumeFailedReadWrite();
        TriggerEvents();
    }
}

ssize_t CTlsSocket::PushFunction(void* ptr, const void* data, size_t len)
{
    return static_cast<CTlsSocket*>(ptr)->PushToBackend(data, len);
}

ssize_t CTlsSocket::PullFunction(void* ptr, void* data, size_t len)
{
    return static_cast<CTlsSocket*>(ptr)->PullFromBackend(data, len);
}

int CTlsSocket::PullTimeoutFunction(void*, unsigned int)
{
    // Nothing here waits: the library hears "no data yet" and the socket's
    // next read event carries on.
    return 0;
}

// A null backend fails with errno 0, and a closed socket returns 0 as end of file. While
// m_canReadFromSocket is false the backend is not touched, and OnRead sets the flag again. Lengths
// are capped at 2^30 to fit the backend's unsigned int and int.
ssize_t CTlsSocket::PullFromBackend(void* data, size_t len)
{
    if (!m_pSocketBackend) {
        gnutls_transport_set_errno(m_session, 0);
        return -1;
    }
    if (m_socketClosed) {
        return 0;
    }
    if (!m_canReadFromSocket) {
        gnutls_transport_set_errno(m_session, EAGAIN);
        return -1;
    }

    int error = 0;
    const int read = m_pSocketBackend->Read(data, static_cast<unsigned int>(std::min<size_t>(len, 1u << 30)), error);
    if (read < 0) {
        m_canReadFromSocket = false;
        if (error == EAGAIN) {
            // A dry socket while a close is pending, and not held back by the rate limiter, means
            // the close event is examined again through OnSocketEvent.
            if (m_canCheckCloseSocket && !m_pSocketBackend->IsWaiting(RateDirection::inbound)) {
                event_loop_.SendEvent(this, new CSocketEvent(static_cast<CSocketEventSource*>(m_pSocketBackend.get()),
                                                             SocketEventType::close, 0));
            }
        }
        else {
            m_socket_error = error;
        }
        gnutls_transport_set_errno(m_session, error);
        return -1;
    }

    if (m_canCheckCloseSocket) {
        event_loop_.SendEvent(this, new CSocketEvent(static_cast<CSocketEventSource*>(m_pSocketBackend.get()),
                                                     SocketEventType::close, 0));
    }
    if (!read) {
        m_socket_eof = true;
    }
    return read;
}

// Mirrors PullFromBackend: m_canWriteToSocket is cleared on any failed write and set again by
// OnSend, and only errors other than EAGAIN are saved for logging and close events.
ssize_t CTlsSocket::PushToBackend(const void* data, size_t len)
{
    if (!m_canWriteToSocket) {
        gnutls_transport_set_errno(m_session, EAGAIN);
        return -1;
    }
    if (!m_pSocketBackend) {
        gnutls_transport_set_errno(m_session, 0);
        return -1;
    }

    int error = 0;
    const int written =
        m_pSocketBackend->Write(data, static_cast<unsigned int>(std::min<size_t>(len, 1u << 30)), error);
    if (written < 0) {
        m_canWriteToSocket = false;
        if (error != EAGAIN) {
            m_socket_error = error;
        }
        gnutls_transport_set_errno(m_session, error);
        return -1;
    }
    return written;
}

// Retries an EAGAIN while the socket is still marked readable and the library wants to read,
// because a retry can still succeed then.
int CTlsSocket::ReceiveRecord(void* buffer, size_t size)
{
    int res = static_cast<int>(gnutls_record_recv(m_session, buffer, size));
    while (WouldBlock(res) && m_canReadFromSocket && !gnutls_record_get_direction(m_session)) {
        m_logger.LogMessage(LogMessageType::DebugVerbose, "gnutls_record_recv returned spurious EAGAIN");
        res = static_cast<int>(gnutls_record_recv(m_session, buffer, size));
    }
    return res;
}

// During the handshake or while awaiting trust the answer is EAGAIN, so the caller retries.
// Closing, closed or none gives ENOTCONN. After an earlier blocked call the answer is EAGAIN until
// CheckResumeFailedReadWrite clears the flag.
bool CTlsSocket::CanTransfer(bool lastFailed, int& error) const
{
    if (m_tlsState == TlsState::handshake || m_tlsState == TlsState::awaiting_trust) {
        error = EAGAIN;
        return false;
    }
    if (m_tlsState != TlsState::established) {
        error = ENOTCONN;
        return false;
    }
    if (lastFailed) {
        error = EAGAIN;
        return false;
    }
    return true;
}

// Bytes buffered by Peek or by a resumed read are returned first.
int CTlsSocket::Read(void* buffer, unsigned int size, int& error)
{
    if (!CanTransfer(m_lastReadFailed, error)) {
        return -1;
    }

    if (!m_peekData.empty()) {
        const size_t count = std::min<size_t>(size, m_peekData.size());
        std::memcpy(buffer, m_peekData.data(), count);
        m_peekData.erase(m_peekData.begin(), m_peekData.begin() + static_cast<std::ptrdiff_t>(count));
        TriggerEvents();
        error = 0;
        return static_cast<int>(count);
    }

    const int res = ReceiveRecord(buffer, size);
    if (res > 0) {
        TriggerEvents();
        error = 0;
        return res;
    }
    if (!res) {
        // The peer closed its side: close ours.
        gnutls_bye(m_session, GNUTLS_SHUT_WR);
        error = 0;
        return 0;
    }
    // m_lastReadFailed makes Continue finish this read later into m_peekData and then post a read
    // event.
    if (WouldBlock(res)) {
        m_lastReadFailed = true;
        error = EAGAIN;
        return -1;
    }

    Failure(res, false, "gnutls_record_recv");
    error = m_socket_error;
    return -1;
}

// Keeps a copy of what it reads, so the next Read returns the same bytes. For example, a peek of
// 100 bytes followed by Read(40) returns the first 40 and leaves 60 buffered.
int CTlsSocket::Peek(void* buffer, unsigned int size, int& error)
{
    if (!m_peekData.empty()) {
        const size_t count = std::min<size_t>(size, m_peekData.size());
        std::memcpy(buffer, m_peekData.data(), count);
        error = 0;
        return static_cast<int>(count);
    }

    const int read = Read(buffer, size, error);
    if (read > 0) {
        const char* bytes = static_cast<const char*>(buffer);
        m_peekData.assign(bytes, bytes + read);
    }
    return read;
}

// m_writeSkip counts bytes that a resumed send already delivered from the caller's last blocked
// Write. For example, a blocked Write of 1000 bytes is later flushed, so m_writeSkip is 1000. A
// retried Write of those 1000 bytes returns 1000 without sending; a retry with 1500 bytes sends
// the last 500 and returns 1500.
int CTlsSocket::Write(const void* buffer, unsigned int size, int& error)
{
    if (!CanTransfer(m_lastWriteFailed, error)) {
        return -1;
    }

    if (m_writeSkip >= size) {
        m_writeSkip -= size;
        error = 0;
        return static_cast<int>(size);
    }

    int res = static_cast<int>(
        gnutls_record_send(m_session, static_cast<const char*>(buffer) + m_writeSkip, size - m_writeSkip));
    // After EAGAIN the library continues its pending record when called with null data and zero
    // length.
    while (WouldBlock(res) && m_canWriteToSocket) {
        res = static_cast<int>(gnutls_record_send(m_session, nullptr, 0));
    }

    if (res >= 0) {
        error = 0;
        const int written = res + static_cast<int>(m_writeSkip);
        m_writeSkip = 0;
        TriggerEvents();
        return written;
    }
    if (WouldBlock(res)) {
        if (m_writeSkip) {
            error = 0;
            const int written = static_cast<int>(m_writeSkip);
            m_writeSkip = 0;
            return written;
        }
        m_lastWriteFailed = true;
        error = EAGAIN;
        return -1;
    }

    Failure(res, false, "gnutls_record_send");
    error = m_socket_error;
    return -1;
}

// A blocked send is finished with null data; its byte count goes into m_writeSkip for the caller's
// retried Write. A blocked read is finished by reading one record into m_peekData for the next
// Read. Either one marks its event for TriggerEvents.
void CTlsSocket::CheckResumeFailedReadWrite()
{
    if (m_lastWriteFailed) {
        int res = GNUTLS_E_AGAIN;
        while (WouldBlock(res) && m_canWriteToSocket) {
            res = static_cast<int>(gnutls_record_send(m_session, nullptr, 0));
        }
        if (WouldBlock(res)) {
            return;
        }
        if (res < 0) {
            Failure(res, true);
            return;
        }
        m_writeSkip += static_cast<unsigned int>(res);
        m_lastWriteFailed = false;
        m_canTriggerWrite = true;
    }

    if (m_lastReadFailed) {
        // Left uninitialised: only what the record fills is kept.
        std::unique_ptr<char[]> buffer(new char[kPeekBufferSize]);
        const int res = ReceiveRecord(buffer.get(), kPeekBufferSize);
        if (res < 0) {
            if (!WouldBlock(res)) {
                Failure(res, true);
            }
            return;
        }
        m_peekData.assign(buffer.get(), buffer.get() + res);
        m_lastReadFailed = false;
        m_canTriggerRead = true;
    }
}

// Posts one event for each flag that CheckResumeFailedReadWrite set, then clears it, so each
// completed operation is reported once, and only once established.
void CTlsSocket::TriggerEvents()
{
    if (m_tlsState != TlsState::established) {
        return;
    }
    if (m_canTriggerRead) {
        PostToOwner(SocketEventType::read, 0);
        m_canTriggerRead = false;
    }
    if (m_canTriggerWrite) {
        PostToOwner(SocketEventType::write, 0);
        m_canTriggerWrite = false;
    }
}

// Returns 0 when closed, EAGAIN while the close is pending or deferred until the handshake ends,
// ECONNABORTED with no session, and otherwise the socket error after a Failure that posts no close
// event.
int CTlsSocket::Shutdown()
{
    m_logger.LogMessage(LogMessageType::DebugVerbose, "CTlsSocket::Shutdown()");

    switch (m_tlsState) {
    case TlsState::handshake:
    case TlsState::awaiting_trust:
        m_logger.LogMessage(LogMessageType::DebugVerbose, "Shutdown during handshake, postponing");
        m_shutdown_requested = true;
        return EAGAIN;
    case TlsState::closing:
        return EAGAIN;
    case TlsState::closed:
        return 0;
    case TlsState::none:
        return ECONNABORTED;
    case TlsState::established:
        break;
    }

    m_tlsState = TlsState::closing;
    int res = gnutls_bye(m_session, GNUTLS_SHUT_WR);
    while (WouldBlock(res) && m_canWriteToSocket) {
        res = gnutls_bye(m_session, GNUTLS_SHUT_WR);
    }
    if (!res) {
        m_tlsState = TlsState::closed;
        return 0;
    }
    if (WouldBlock(res)) {
        return EAGAIN;
    }

    Failure(res, false);
    return m_socket_error;
}

// Called through Continue while closing: a completed close posts close with error 0, and a failure
// posts it through Failure.
void CTlsSocket::ContinueShutdown()
{
    m_logger.LogMessage(LogMessageType::DebugVerbose, "CTlsSocket::ContinueShutdown()");

    int res = gnutls_bye(m_session, GNUTLS_SHUT_WR);
    while (WouldBlock(res) && m_canWriteToSocket) {
        res = gnutls_bye(m_session, GNUTLS_SHUT_WR);
    }
    if (!res) {
        m_tlsState = TlsState::closed;
        PostToOwner(SocketEventType::close, 0);
        return;
    }
    if (!WouldBlock(res)) {
        Failure(res, true);
    }
}

// The name getters fall back to "unknown" when there is no session or the library has no name.
wxString CTlsSocket::GetProtocolText() const
{
    const char* name = m_session ? gnutls_protocol_get_name(gnutls_protocol_get_version(m_session)) : nullptr;
    return name && *name ? Utf8Text(name) : _("unknown");
}

wxString CTlsSocket::GetKeyExchangeText() const
{
    const char* name = m_session ? gnutls_kx_get_name(gnutls_kx_get(m_session)) : nullptr;
    return name && *name ? Utf8Text(name) : _("unknown");
}

wxString CTlsSocket::GetCipherText() const
{
    const char* name = m_session ? gnutls_cipher_get_name(gnutls_cipher_get(m_session)) : nullptr;
    return name && *name ? Utf8Text(name) : _("unknown");
}

wxString CTlsSocket::GetMacText() const
{
    const char* name = m_session ? gnutls_mac_get_name(gnutls_mac_get(m_session)) : nullptr;
    return name && *name ? Utf8Text(name) : wxString("unknown");
}
