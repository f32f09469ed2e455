// Text between the server's character set and wxString, and the working
// directory from a PWD reply.

#include "engine/control_socket.h"

#include <wx/strconv.h>
#include <wx/translation.h>

void CControlSocket::DisableUtf8()
{
    // A server forced to UTF-8 stays so; its odd line goes the other ways.
    if (m_pCurrentServer && m_pCurrentServer->GetEncodingType() == ENCODING_UTF8) {
        return;
    }
    LogMessage(LogMessageType::Status, _("Invalid character sequence received, disabling UTF-8. Select UTF-8 option "
                                         "in site manager to force UTF-8."));
    m_utf8 = false;
}

void CControlSocket::InitCustomEncoding(const CServer& server)
{
    if (server.GetEncodingType() != ENCODING_CUSTOM) {
        return;
    }
    LogMessage(LogMessageType::DebugInfo, "Using custom encoding: %s", server.GetCustomEncoding());
    auto conv = std::make_unique<wxCSConv>(server.GetCustomEncoding());
    // An unknown name converts nothing; the other character sets remain.
    if (conv->IsOk()) {
        m_customConv = std::move(conv);
    }
    else {
        m_customConv.reset();
    }
}

namespace {

// Whether every byte is below `limit` and none is NUL.
bool AllBelow(const char* bytes, size_t length, unsigned int limit)
{
    for (size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (!byte || byte >= limit) {
            return false;
        }
    }
    return true;
}

// Each byte as the character of the same number: what UTF-8 makes of ASCII
// and ISO-8859-1 of any byte, without the converters' two passes.
wxString Widen(const char* bytes, size_t length)
{
    wxString text(length, wxS(' '));
    wxString::iterator out = text.begin();
    for (size_t i = 0; i < length; ++i, ++out) {
        *out = static_cast<wxChar>(static_cast<unsigned char>(bytes[i]));
    }
    return text;
}

}  // namespace

wxString CControlSocket::ConvToLocal(const char* bytes, size_t length)
{
    if (!length) {
        return wxString();
    }
    if (m_utf8) {
        // Listings and replies are mostly ASCII.
        if (AllBelow(bytes, length, 0x80)) {
            return Widen(bytes, length);
        }
        wxString text(bytes, wxMBConvStrictUTF8(), length);
        if (!text.empty()) {
            return text;
        }
        DisableUtf8();
    }
    if (m_customConv) {
        wxString text(bytes, *m_customConv, length);
        if (!text.empty()) {
            return text;
        }
    }
    // Every byte is a character of ISO-8859-1.
    if (AllBelow(bytes, length, 0x100)) {
        return Widen(bytes, length);
    }
    return wxString(bytes, wxConvISO8859_1, length);
}

std::string CControlSocket::ConvToServer(const wxString& text, bool forceUtf8)
{
    if (m_utf8 || forceUtf8) {
        const wxScopedCharBuffer utf8 = text.utf8_str();
        if (utf8.length() || forceUtf8) {
            return std::string(utf8.data(), utf8.length());
        }
    }
    if (m_customConv) {
        const wxScopedCharBuffer converted = text.mb_str(*m_customConv);
        if (converted.length()) {
            return std::string(converted.data(), converted.length());
        }
    }
    // Empty when the text holds characters beyond ISO-8859-1.
    const wxScopedCharBuffer latin1 = text.mb_str(wxConvISO8859_1);
    return std::string(latin1.data() ? latin1.data() : "", latin1.length());
}

bool CControlSocket::ParsePwdReply(const wxString& reply, bool unquoted, const CServerPath& defaultPath)
{
    wxString path = reply;
    if (!unquoted) {
        size_t first = path.find('"');
        size_t last = path.rfind('"');
        if (first == wxString::npos || first >= last) {
            first = path.find('\'');
            last = path.rfind('\'');
            if (first != wxString::npos && first < last) {
                LogMessage(LogMessageType::DebugInfo,
                           "Broken server sending single-quoted path instead of double-quoted path.");
            }
        }
        if (first == wxString::npos || first >= last) {
            LogMessage(LogMessageType::DebugInfo,
                       "Broken server, no quoted path found in pwd reply, trying first token as path");
            const size_t blank = path.find(' ');
            if (blank == wxString::npos) {
                path.clear();
            }
            else {
                path = path.Mid(blank + 1);
                const size_t end = path.find(' ');
                if (end != wxString::npos) {
                    path.Truncate(end);
                }
            }
        }
        else {
            path = path.Mid(first + 1, last - first - 1);
            path.Replace("\"\"", "\"");
        }
    }

    if (m_pCurrentServer && (m_workingDir.empty() || m_workingDir.GetType() == DEFAULT)) {
        m_workingDir.SetType(m_pCurrentServer->GetType());
    }
    if (!path.empty() && m_workingDir.SetPath(path)) {
        return true;
    }

    if (!path.empty()) {
        LogMessage(LogMessageType::Error, _("Failed to parse returned path."));
    }
    else {
        LogMessage(LogMessageType::Error, _("Server returned empty path."));
    }
    if (defaultPath.empty()) {
        return false;
    }
    LogMessage(LogMessageType::DebugWarning, "Assuming path is '%s'.", defaultPath.GetPath());
    m_workingDir = defaultPath;
    return true;
}
