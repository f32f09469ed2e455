/*
 * Builds the address of a remote file or directory and puts addresses on the system clipboard.
 * FormatRemoteUrl joins the protocol prefix, the encoded user, the host and the path, and
 * EncodePath percent-encodes each path byte that IsPathCharacter rejects. CopyRemoteUrls writes
 * the finished strings either as one URL object or as lines of text.
 */
#include "interface/views/remote/remote_url.h"

#include "engine/http/http_uri.h"
#include "engine/server.h"
#include "interface/app/message_box.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/intl.h>

namespace {

bool IsPathCharacter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

std::string EncodePath(const wxString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    const wxScopedCharBuffer utf8 = text.utf8_str();
    std::string encoded;
    encoded.reserve(utf8.length());
    // Each byte of the UTF-8 form is judged on its own, so one non-ASCII character becomes several
    // escapes. For example, a blank (byte 0x20) becomes %20.
    for (size_t i = 0; i < utf8.length(); ++i) {
        const auto c = static_cast<unsigned char>(utf8.data()[i]);
        if (IsPathCharacter(c)) {
            encoded += static_cast<char>(c);
        }
        else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 0xf];
        }
    }
    return encoded;
}

}  // namespace

wxString FormatRemoteUrl(const CServer& server, const wxString& remoteName)
{
    wxString url;
    const wxString prefix = CServer::GetPrefixFromProtocol(server.GetProtocol());
    // A protocol without a prefix gives an address that starts with the user or the host, without
    // "://".
    if (!prefix.empty()) {
        url = prefix + "://";
    }
    if (server.GetLogonType() != ANONYMOUS) {
        url += wxString::FromUTF8(PercentEncodeQueryValue(server.GetUser())) + "@";
    }
    url += server.FormatHost();
    // Paths of servers without a leading slash (VMS, MVS, DOS drives) still
    // make a path of the address.
    if (!remoteName.StartsWith("/")) {
        url += "/";
    }
    url += wxString::FromUTF8(EncodePath(remoteName));
    return url;
}

void CopyRemoteUrls(const std::vector<wxString>& urls)
{
    if (urls.empty()) {
        return;
    }
    // On failure the user is told, and nothing is written.
    if (!wxTheClipboard->Open()) {
        wxMessageBoxEx(_("Could not open clipboard"), _("Could not copy URLs"), wxICON_EXCLAMATION);
        return;
    }
    if (urls.size() == 1) {
        wxTheClipboard->SetData(new wxURLDataObject(urls.front()));
    }
    else {
        wxString text;
        for (const wxString& url : urls) {
            text += url + wxS("\r\n");
        }
        wxTheClipboard->SetData(new wxTextDataObject(text));
    }
    // Flush leaves the data on the clipboard after the program ends.
    wxTheClipboard->Flush();
    wxTheClipboard->Close();
}
