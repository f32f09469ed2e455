#pragma once

// Which authorities a TLS handshake trusts: the default (the system's trust
// store, or the file that SSL_CERT_FILE names instead), or a given list of
// root certificates alone. The owner of an engine chooses before each
// download; every handshake reads the choice when it starts.

#include <optional>
#include <string>

class CTlsTrustAnchors final
{
public:
    // The default.
    CTlsTrustAnchors() = default;

    // Only these roots (PEM, one or more certificates); SSL_CERT_FILE and
    // the system store play no part. An empty text trusts nothing.
    static CTlsTrustAnchors Roots(std::string pem)
    {
        CTlsTrustAnchors anchors;
        anchors.m_roots = std::move(pem);
        return anchors;
    }

    bool IsDefault() const { return !m_roots.has_value(); }
    // The roots' PEM text; empty for the default.
    const std::string& RootsPem() const
    {
        static const std::string none;
        return m_roots ? *m_roots : none;
    }

private:
    std::optional<std::string> m_roots;
};
