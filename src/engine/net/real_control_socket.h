#pragma once

// The control connection of the protocols that speak over a TCP connection
// of their own (FTP, HTTP): a CSocket with a byte-stream backend, reached
// directly or through the configured HTTP or SOCKS proxy, with international
// host names turned into their ASCII form, a send buffer that keeps the order
// of what the socket could not take at once, and the socket's events turned
// into OnConnect(), OnReceive() and OnClose().
//
// The backend is the rate-limited socket stream; during a proxy handshake
// it is the proxy layer (which passes nothing through), and a protocol may
// put a layer of its own on top (TLS) with DestroyBackend() and
// SetBackend(). Socket events are accepted from the socket and from any
// backend. Everything runs on the engine's event-loop thread.

#include "engine/control_socket.h"
#include "engine/net/socket_events.h"

#include <wx/string.h>

#include <memory>
#include <string>

class CBackend;
class CProxySocket;
class CSocket;
class CSocketEventSource;

class CRealControlSocket : public CControlSocket
{
public:
    explicit CRealControlSocket(CKestrelonEnginePrivate& engine);
    ~CRealControlSocket() override;

    // Takes a copy of the server (its host in ASCII form) and starts
    // connecting; KS_REPLY_WOULDBLOCK while that runs.
    int Connect(const CServer& server) override;
    // The socket is connected.
    bool Connected() override;
    // Tears the transport down, then closes as the base does.
    int DoClose(int code = KS_REPLY_DISCONNECTED) override;

    // Through the proxy ("Proxy type" 1 to 3, unless the server bypasses
    // proxies) or directly: to the current connect record's address when it
    // names one, else to the server.
    virtual int ContinueConnect();

    // Queues bytes for the server, behind anything still waiting. False when
    // writing failed and the connection was closed.
    bool Send(const char* buffer, size_t length);

    // The host in its ASCII (punycode) form; unchanged when it is ASCII
    // already or cannot be converted.
    wxString ConvertDomainName(const wxString& domain);

protected:
    // The transport is connected (also after a proxy handshake, and after a
    // protocol's TLS handshake).
    virtual void OnConnect();
    // Data can be read from the backend.
    virtual void OnReceive();
    // The transport closed or broke (`error` 0: the peer closed).
    virtual int OnClose(int error);

    // Drops every backend (each has left the event loop when this returns)
    // and the send buffer, then closes the socket. Protocols with layers of
    // their own drop their pointers to them first.
    virtual void ResetSocket();

    // Writes what the send buffer holds.
    void OnSend();

    // Whether connections go through the configured proxy ("Proxy type" 1
    // to 3, unless the server bypasses proxies).
    bool UsesProxy() const;
    // Connects the socket to `host`:`port` (ASCII), through the proxy when
    // UsesProxy(). 0 or EINPROGRESS while it runs, else the error number;
    // `proxyFailed` tells that the proxy handshake could not start.
    int ConnectTo(const wxString& host, unsigned int port, bool& proxyFailed);

    // Destroys the current backend, leaving the socket without an event
    // handler; a proxy layer stays owned until ResetSocket(). Do this before
    // building a new layer over the socket.
    void DestroyBackend();
    // Makes `backend` (over m_pSocket, for this handler) the current one.
    void SetBackend(std::unique_ptr<CBackend> backend);

    void operator()(const CEventBase& ev) override;

    // Created with the connection; lives as long as it.
    std::unique_ptr<CSocket> m_pSocket;
    // Reads and writes; null after ResetSocket().
    CBackend* m_pBackend{nullptr};
    // The proxy handshake layer, from the proxied connect to ResetSocket().
    std::unique_ptr<CProxySocket> m_proxyLayer;

private:
    void OnSocketEvent(CSocketEventSource* source, SocketEventType type, int error);
    void OnHostAddress(CSocketEventSource* source, const wxString& address);
    // The proxy reported the end of its handshake: the plain stream takes
    // over the socket.
    void FinishProxyHandshake();
    // The proxy layer with its handshake for `host`:`port`; the proxy's own
    // address goes to the out arguments. EINPROGRESS, else the error.
    int StartProxyHandshake(const wxString& host, unsigned int port, wxString& proxyHost, unsigned int& proxyPort);
    // Writes the send buffer until it is empty or the backend would block;
    // false when the connection was closed.
    bool Flush();

    // The owned current backend when it is not the proxy layer.
    std::unique_ptr<CBackend> m_ownBackend;
    // Bytes the backend has not taken yet, in order.
    std::string m_sendBuffer;
};
