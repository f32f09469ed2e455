/*
 * Splits a URI reference into scheme, authority parts, path, query and fragment, resolves
 * references against a base address, and turns the parts back into text. Parse fills the fields
 * that Resolve copies between a reference and its base. Resolve relies on MergePaths and
 * RemoveDotSegments for paths. BuildURI and RequestTarget reassemble the result, the latter as
 * percent-encoded UTF-8 bytes. Both encoders share EncodeUtf8 and differ in which bytes pass and
 * in whether existing escapes are kept.
 */
#include "engine/http/http_uri.h"

namespace {

bool IsAlpha(wxUniChar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(wxUniChar c)
{
    return c >= '0' && c <= '9';
}

bool IsHexDigit(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsValidScheme(const wxString& scheme)
{
    // The first character must be a letter; the rest may also be digits, '+', '-' or '.'.
    if (scheme.empty() || !IsAlpha(scheme[0])) {
        return false;
    }
    for (const wxUniChar c : scheme) {
        if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

// RFC 3986's pchar without the escapes, which PercentEncodeUtf8 keeps.
bool IsPathChar(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    switch (c) {
    case '-': case '.': case '_': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
    case ':': case '@': case '/':
        return true;
    default:
        return false;
    }
}

bool IsQueryChar(unsigned char c)
{
    return c == '?' || IsPathChar(c);
}

// Section 5.2.3: the reference's path below the base's directory.
wxString MergePaths(const CHttpUri& base, const wxString& path)
{
    if (base.HasServer() && base.GetPath().empty()) {
        return "/" + path;
    }
    // Otherwise the base path up to and including its last '/' is kept, so base "/a/b" and "c"
    // give "/a/c". A base path without any '/' leaves the reference path alone.
    const size_t slash = base.GetPath().rfind('/');
    if (slash == wxString::npos) {
        return path;
    }
    return base.GetPath().Left(slash + 1) + path;
}

}  // namespace

bool CHttpUri::Parse(const wxString& text)
{
    *this = CHttpUri();
    // A CR, LF or NUL anywhere rejects the text, leaving the object empty.
    if (text.find_first_of(wxString("\r\n", 2) + wxUniChar(0)) != wxString::npos) {
        return false;
    }

    wxString rest = text;
    // The fragment is split off first and then the query, so a '?' after '#' stays in the
    // fragment.
    const size_t hash = rest.find('#');
    if (hash != wxString::npos) {
        m_hasFragment = true;
        m_fragment = rest.Mid(hash + 1);
        rest.Truncate(hash);
    }
    const size_t question = rest.find('?');
    if (question != wxString::npos) {
        m_hasQuery = true;
        m_query = rest.Mid(question + 1);
        rest.Truncate(question);
    }

    const size_t colon = rest.find(':');
    // A colon ends a scheme only when it comes before the first '/' and follows a valid scheme
    // name, so "a/b:c" and "1x:y" stay paths. With no '/' at all, any colon qualifies.
    if (colon != wxString::npos && colon < rest.find('/') && IsValidScheme(rest.Left(colon))) {
        m_scheme = rest.Left(colon);
        rest = rest.Mid(colon + 1);
    }

    if (rest.StartsWith("//")) {
        m_hasAuthority = true;
        // The authority runs to the next '/'; without one, the path is empty.
        const size_t end = rest.find('/', 2);
        wxString authority = rest.Mid(2, end == wxString::npos ? wxString::npos : end - 2);
        rest = end == wxString::npos ? wxString() : rest.Mid(end);

        // The last '@' splits off the user info, so "u@x@host" gives user info "u@x".
        const size_t at = authority.rfind('@');
        if (at != wxString::npos) {
            m_hasUserInfo = true;
            m_userInfo = authority.Left(at);
            authority = authority.Mid(at + 1);
        }
        wxString portPart;
        // A bracketed IPv6 host needs its ']' and may be followed only by a port. The brackets are
        // not kept in m_host.
        if (authority.StartsWith("[")) {
            const size_t close = authority.find(']');
            if (close == wxString::npos) {
                *this = CHttpUri();
                return false;
            }
            m_ipv6 = true;
            m_host = authority.Mid(1, close - 1);
            portPart = authority.Mid(close + 1);
            if (!portPart.empty() && portPart[0] != ':') {
                *this = CHttpUri();
                return false;
            }
        }
        else {
            // Without brackets, the first ':' starts the port.
            const size_t portColon = authority.find(':');
            m_host = authority.Left(portColon);
            if (portColon != wxString::npos) {
                portPart = authority.Mid(portColon);
            }
        }
        // "host:" sets m_hasPort with empty port text.
        if (!portPart.empty()) {
            m_hasPort = true;
            m_port = portPart.Mid(1);
        }
    }
    m_path = rest;
    return true;
}

CHttpUri CHttpUri::Resolve(const CHttpUri& base) const
{
    CHttpUri target;
    // An absolute reference is taken as it is, with its dot segments removed.
    if (HasScheme()) {
        target = *this;
        target.m_path = RemoveDotSegments(m_path);
        return target;
    }
    // A reference with an authority keeps its own host, path and query, but it takes the base's
    // scheme below.
    if (m_hasAuthority) {
        target = *this;
        target.m_path = RemoveDotSegments(m_path);
    }
    else {
        target = base;
        // An empty path keeps the base's path, and keeps the base's query unless the reference
        // brings one.
        if (m_path.empty()) {
            if (m_hasQuery) {
                target.m_hasQuery = true;
                target.m_query = m_query;
            }
        }
        else {
            target.m_path = RemoveDotSegments(m_path.StartsWith("/") ? m_path : MergePaths(base, m_path));
            target.m_hasQuery = m_hasQuery;
            target.m_query = m_query;
        }
    }
    target.m_scheme = base.m_scheme;
    // The fragment always comes from the reference, even when the reference has none.
    target.m_hasFragment = m_hasFragment;
    target.m_fragment = m_fragment;
    return target;
}

wxString CHttpUri::BuildURI() const
{
    wxString text;
    if (HasScheme()) {
        text << m_scheme << ':';
    }
    if (m_hasAuthority) {
        text << "//";
        if (m_hasUserInfo) {
            text << m_userInfo << '@';
        }
        // IPv6 hosts get their brackets back here.
        text << FormatHost(m_host);
        if (m_hasPort) {
            text << ':' << m_port;
        }
    }
    text << m_path;
    if (m_hasQuery) {
        text << '?' << m_query;
    }
    if (m_hasFragment) {
        text << '#' << m_fragment;
    }
    return text;
}

std::string CHttpUri::RequestTarget() const
{
    // The target carries only the path and query. Characters outside the allowed sets become %XX
    // of their UTF-8 bytes, while existing escapes stay as they are.
    std::string target = PercentEncodeUtf8(m_path, IsPathChar);
    if (m_hasQuery) {
        target += '?';
        target += PercentEncodeUtf8(m_query, IsQueryChar);
    }
    return target;
}

wxString CHttpUri::FormatHost(const wxString& asciiHost) const
{
    return m_ipv6 ? "[" + asciiHost + "]" : asciiHost;
}

wxString RemoveDotSegments(const wxString& path)
{
    wxString input = path;
    wxString output;
    while (!input.empty()) {
        // Each pass either removes a leading dot segment or moves the first segment to the output.
        if (input.StartsWith("../")) {
            input.erase(0, 3);
        }
        else if (input.StartsWith("./")) {
            input.erase(0, 2);
        }
        else if (input.StartsWith("/./")) {
            input.erase(0, 2);
        }
        else if (input == "/.") {
            input = "/";
        }
        else if (input.StartsWith("/../") || input == "/..") {
            // "/.." at the end leaves "/", and "/../x" leaves "/x". Either way the last segment
            // already in the output is removed; an empty output stays empty.
            input = input == "/.." ? wxString("/") : input.Mid(3);
            const size_t slash = output.rfind('/');
            output.Truncate(slash == wxString::npos ? 0 : slash);
        }
        else if (input == "." || input == "..") {
            input.clear();
        }
        else {
            // A segment runs from its leading '/' to the next one: "/a/b" moves "/a" to the output
            // and keeps "/b".
            const size_t next = input.find('/', 1);
            output += input.Left(next);
            input = next == wxString::npos ? wxString() : input.Mid(next);
        }
    }
    return output;
}

namespace {

std::string EncodeUtf8(const wxString& text, bool (*allowed)(unsigned char), bool keepEscapes)
{
    static const char hex[] = "0123456789ABCDEF";
    const wxScopedCharBuffer utf8 = text.utf8_str();
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t length = utf8.length();
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = bytes[i];
        // An escape is kept only when both hex digits follow within the text, so "%4" becomes
        // "%254" and "%zz" becomes "%25zz".
        if (allowed(c) ||
            (keepEscapes && c == '%' && i + 2 < length && IsHexDigit(bytes[i + 1]) && IsHexDigit(bytes[i + 2]))) {
            out += static_cast<char>(c);
        }
        else {
            // The hex digits are uppercase: a space gives "%20", and "é" gives its two UTF-8
            // bytes, "%C3%A9".
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

bool IsUnreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

std::string PercentEncodeUtf8(const wxString& text, bool (*allowed)(unsigned char))
{
    return EncodeUtf8(text, allowed, true);
}

std::string PercentEncodeQueryValue(const wxString& text)
{
    // Only unreserved bytes pass, and '%' itself becomes "%25", so the value's text arrives
    // unchanged after decoding.
    return EncodeUtf8(text, IsUnreserved, false);
}
