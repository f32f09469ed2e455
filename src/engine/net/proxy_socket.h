#pragma once

// The handshake with an HTTP (CONNECT), SOCKS 5 or SOCKS 4 proxy over a
// CSocket that is connecting to the proxy. While it runs this object is the
// owner's current backend and refuses all byte traffic (EAGAIN); when it
// reports success (`connection` 0 with this object as source) the socket
// carries a plain stream to the target, and the owner calls ReleaseSocket()
// and puts a CSocketBackend on the same socket. Bytes the target sent right
// after the proxy's reply stay in the socket for that backend.
//
// Failures reach the owner as `connection` with the socket's error (the
// proxy could not be reached) or `close` with an error (the handshake
// failed; its reason is logged).

#include "engine/event_handler.h"
#include "engine/net/backend.h"
#include "engine/net/socket_events.h"

#include <memory>
#include <string>

#include <wx/string.h>

class CLogger;
class CSocket;

class CProxySocket final : public CEventHandler, public CBackend
{
public:
    // The values of the "Proxy type" option; 0 means no proxy.
    enum ProxyType : int
    {
        unknown = 0,
        HTTP = 1,
        SOCKS5 = 2,
        SOCKS4 = 3
    };

    // Makes itself the socket's event handler. `logger` receives the
    // handshake's messages.
    CProxySocket(CEventHandler& handler, CSocket& socket, CLogger& logger);
    ~CProxySocket() override;

    // Prepares the handshake; nothing is sent before the socket can write.
    // EINPROGRESS when prepared; EINVAL for no proxy type, an empty host, a
    // port outside 1-65535, a host with blanks or control characters, a
    // user or password with CR, LF or NUL, texts over 255 bytes for SOCKS 5
    // and an IPv6 target for SOCKS 4; EALREADY while a handshake runs or
    // after one succeeded; EPROTONOSUPPORT for an unknown type. A SOCKS 4
    // target given by name is looked up on a thread of its own.
    int StartHandshake(ProxyType type, const wxString& host, unsigned int port, const wxString& user,
                       const wxString& password);

    // Always -1 with EAGAIN: nothing passes during the handshake.
    int Read(void* buffer, unsigned int size, int& error) override;
    int Peek(void* buffer, unsigned int size, int& error) override;
    int Write(const void* buffer, unsigned int size, int& error) override;
    void OnRateAvailable(RateDirection) override {}

    const wxString& GetProxyUser() const { return m_user; }
    const wxString& GetProxyPassword() const { return m_pass; }

    // The socket until ReleaseSocket(); null afterwards.
    CSocket* GetSocket() const { return m_pSocket; }

    // After success: the socket gets no handler (its queued events are
    // dropped) and this object forgets it.
    void ReleaseSocket();

private:
    enum class State
    {
        idle,
        handshaking,
        connected
    };

    // What the next bytes from the proxy are.
    enum Step
    {
        http_reply = 0,
        socks5_method = 1,
        socks5_auth = 2,
        socks5_request = 3,
        socks5_request_addrtype = 4,
        socks5_request_address = 5,
        socks4_reply = 6
    };

    struct socks4_lookup;

    void operator()(const CEventBase& ev) override;
    void OnSocketEvent(CSocketEventSource* source, SocketEventType type, int error);
    void OnHostAddress(CSocketEventSource* source, const wxString& address);
    void OnSocks4Resolved(int error, std::string address);

    int CheckArguments(ProxyType type, const wxString& host, unsigned int port, const wxString& user,
                       const wxString& password) const;
    void PrepareHttpRequest();
    void PrepareSocks4Request(const std::string& dottedAddress);
    void PrepareSocks5Auth();
    void PrepareSocks5Request();
    void StartSocks4Lookup();

    void SendPending();
    // False when the rest must wait for the socket, or sending failed.
    bool FlushSendBuffer();
    void OnReceive();
    void ReceiveHttpReply();
    void ReceiveSocksReply();
    // Handles one complete SOCKS reply piece in the receive buffer.
    void ProcessSocksPiece();
    void ProcessHttpHeader();
    void Want(int step, size_t bytes);

    // Ends the handshake: idle, and `close` with the error to the owner.
    void Fail(int error);
    void Succeed();
    void PostToOwner(SocketEventType type, int error);

    CSocket* m_pSocket;
    CLogger& m_logger;
    ProxyType m_proxyType{unknown};
    wxString m_host;
    unsigned int m_port{};
    wxString m_user;
    wxString m_pass;
    State m_proxyState{State::idle};
    int m_handshakeState{http_reply};

    std::string m_sendBuffer;
    std::string m_recvBuffer;
    size_t m_recvBufferPos{};
    // SOCKS: the bytes wanted for the current reply piece.
    size_t m_recvBufferLen{};

    bool m_can_write{false};
    bool m_can_read{false};

    std::shared_ptr<socks4_lookup> m_lookup;
};
