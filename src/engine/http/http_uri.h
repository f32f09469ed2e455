#pragma once

// An absolute or relative URI reference as an HTTP download needs it:
// parsed into its parts (IPv6 literals in brackets included), resolved
// strictly against a base address, and turned into the ASCII request target
// and "Host" value of a request. Characters a request target may not hold
// (blanks, non-ASCII letters, a "%" that starts no escape) are sent
// percent-encoded as UTF-8; escapes already present stay as they are.

#include <wx/string.h>

#include <string>

class CHttpUri final
{
public:
    CHttpUri() = default;

    // False for a text that is no URI reference: a bracketed host that does
    // not close, or CR, LF or NUL anywhere. The URI is empty then.
    bool Parse(const wxString& text);

    // This reference resolved against `base` (RFC 3986 section 5.2, strict:
    // a scheme of its own always makes it absolute).
    CHttpUri Resolve(const CHttpUri& base) const;

    bool HasScheme() const { return !m_scheme.empty(); }
    bool HasServer() const { return m_hasAuthority && !m_host.empty(); }
    bool HasPath() const { return !m_path.empty(); }
    bool HasPort() const { return m_hasPort; }
    bool HasQuery() const { return m_hasQuery; }

    const wxString& GetScheme() const { return m_scheme; }
    // Without the brackets of an IPv6 literal.
    const wxString& GetServer() const { return m_host; }
    // The text after ":", which may be empty or no number at all.
    const wxString& GetPort() const { return m_port; }
    const wxString& GetPath() const { return m_path; }
    const wxString& GetQuery() const { return m_query; }
    bool IsIpv6Literal() const { return m_ipv6; }

    // The whole reference as text.
    wxString BuildURI() const;

    // Path, and "?" with the query when there is one, in ASCII.
    std::string RequestTarget() const;

    // The host as it goes on the wire: brackets around an IPv6 literal.
    wxString FormatHost(const wxString& asciiHost) const;

private:
    wxString m_scheme;
    bool m_hasAuthority{false};
    wxString m_userInfo;
    bool m_hasUserInfo{false};
    wxString m_host;
    bool m_ipv6{false};
    bool m_hasPort{false};
    wxString m_port;
    wxString m_path;
    bool m_hasQuery{false};
    wxString m_query;
    bool m_hasFragment{false};
    wxString m_fragment;
};

// RFC 3986's remove_dot_segments.
wxString RemoveDotSegments(const wxString& path);

// `text` as UTF-8 with every byte that `allowed` refuses written as %XX; a
// "%" followed by two hexadecimal digits stays as it is.
std::string PercentEncodeUtf8(const wxString& text, bool (*allowed)(unsigned char));

// `text` as UTF-8 with every byte but the unreserved ones (letters, digits,
// "-", ".", "_", "~") written as %XX, "%" itself included: a value put into
// a query, where "&", "#", "=" or a blank would change the address.
std::string PercentEncodeQueryValue(const wxString& text);
