#pragma once

// The certificate credentials that every TLS session of the process uses:
// the system's trust store, or the file that SSL_CERT_FILE names instead.
// Loading the system store (some 150 authorities) costs milliseconds, far
// more than a data connection's resumed handshake, so it is loaded once and
// shared; it is loaded anew only when SSL_CERT_FILE or the store's file
// changed since. A session keeps the credentials it was given for its whole
// life. A handshake whose owner names roots of its own gets credentials that
// hold those roots alone.

#include "engine/log_message_type.h"
#include "engine/net/tls_trust_anchors.h"

#include <functional>
#include <memory>

struct gnutls_certificate_credentials_st;

class CTlsTrustStore final
{
public:
    using Credentials = std::shared_ptr<gnutls_certificate_credentials_st>;
    // Told of a failed or empty load: the library's code and the function
    // that failed, with the weight of the failure; a null function: the
    // store holds no authorities.
    using Complaint = std::function<void(int code, const char* function, LogMessageType type)>;

    CTlsTrustStore() = delete;

    // The credentials for `anchors`; null when they cannot be allocated (the
    // complaint tells why).
    static Credentials Get(const CTlsTrustAnchors& anchors, const Complaint& complain);
};
