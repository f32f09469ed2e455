#pragma once

// What the TLS layer needs of the connection it works for: the control
// connection implements it (a data connection's TLS layer works for its
// control connection too).

#include "engine/net/tls_trust_anchors.h"

class CAsyncRequestNotification;
class CLogger;
class CRateLimiter;
class CServer;

class CTlsSocketOwner
{
public:
    CTlsSocketOwner() = default;
    virtual ~CTlsSocketOwner() = default;

    CTlsSocketOwner(const CTlsSocketOwner&) = delete;
    CTlsSocketOwner& operator=(const CTlsSocketOwner&) = delete;

    // The connection's log.
    virtual CLogger& GetLogger() = 0;

    // The engine's rate limiter: the encrypted traffic is limited.
    virtual CRateLimiter& GetRateLimiter() = 0;

    // The server the connection is for, or null. Its host and port go into
    // the certificate request.
    virtual const CServer* GetCurrentServer() const = 0;

    // The authorities a handshake that starts now trusts.
    virtual CTlsTrustAnchors GetTrustAnchors() const = 0;

    // Takes ownership of the request and hands it to the interface; the
    // answer comes back through CTlsSocket::TrustCurrentCert.
    virtual void SendAsyncRequest(CAsyncRequestNotification* request) = 0;
};
