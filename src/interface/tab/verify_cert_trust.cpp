// The trusted certificates: the permanent list that follows
// "trustedcerts.xml" and the list of this run.

#include "interface/tab/verify_cert_dialog.h"

#include "engine/notification.h"
#include "interface/app/ipc_mutex.h"
#include "interface/app/options.h"
#include "interface/app/settings_locations.h"
#include "interface/app/xml_helpers.h"

#include <tinyxml.h>

namespace {

// Copies the certificate's raw bytes. A null pointer from GetRawData gives an empty vector, which
// IsTrusted and TrustPermanently both treat as a certificate that cannot be trusted.
std::vector<unsigned char> CertificateBytes(const CCertificate& certificate)
{
    unsigned int len = 0;
    const unsigned char* data = certificate.GetRawData(len);
    if (!data) {
        return {};
    }
    return std::vector<unsigned char>(data, data + len);
}

// Whole seconds from a wxDateTime value in milliseconds, so 5999 ms gives 5. An invalid time gives
// 0, and ReloadTrustedFile treats a stored time of 0 as damaged.
int64_t Seconds(const wxDateTime& time)
{
    return time.IsValid() ? time.GetValue().GetValue() / 1000 : 0;
}

}  // namespace

// The file is located by the settings helper under the name "trustedcerts"; its contents are read
// by ReloadTrustedFile.
CVerifyCertDialog::CVerifyCertDialog()
    : m_xmlFile(GetSettingsFileName(wxS("trustedcerts")))
{
}

CVerifyCertDialog::~CVerifyCertDialog() = default;

// Each byte is written high nibble first, so 0x3C becomes "3C" and 0x0A becomes "0A". The text is
// always exactly twice as long as the input.
wxString CVerifyCertDialog::BytesToHex(const std::vector<unsigned char>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    wxString text;
    text.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0xf];
    }
    return text;
}

// Reverses BytesToHex. Lower-case letters count as invalid, so "3c" gives an empty vector, as do
// "3" (odd length) and "3G". Callers cannot tell empty input from rejected input, and
// ReloadTrustedFile treats both as damaged.
std::vector<unsigned char> CVerifyCertDialog::HexToBytes(const wxString& text)
{
    if (text.size() % 2) {
        return {};
    }
    auto digit = [](wxUniChar c) {
        if (c >= '0' && c <= '9') {
            return static_cast<int>(c.GetValue() - '0');
        }
        if (c >= 'A' && c <= 'F') {
            return static_cast<int>(c.GetValue() - 'A' + 10);
        }
        return -1;
    };
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size() / 2);
    // The even length was checked above, so text[i + 1] is always in range.
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) {
            return {};
        }
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return bytes;
}

// All three fields must match exactly. The same bytes stored under another host or port do not
// count.
bool CVerifyCertDialog::FindTrusted(const wxString& host, int port, const std::vector<unsigned char>& data,
                                    const std::vector<t_trustedCertEntry>& list)
{
    for (const t_trustedCertEntry& entry : list) {
        if (entry.host == host && entry.port == port && entry.data == data) {
            return true;
        }
    }
    return false;
}

bool CVerifyCertDialog::IsTrusted(const CCertificateNotification& request)
{
    const std::vector<CCertificate> chain = request.GetCertificates();
    if (chain.empty()) {
        return false;
    }
    const std::vector<unsigned char> data = CertificateBytes(chain.front());
    if (data.empty()) {
        return false;
    }
    // The permanent list is refreshed first, so trust saved by another client since the last check
    // is seen. The session list is searched after it.
    ReloadTrustedFile();
    return FindTrusted(request.GetHost(), request.GetPort(), data, m_trustedCerts) ||
           FindTrusted(request.GetHost(), request.GetPort(), data, m_sessionTrustedCerts);
}

// Holds the inter-process mutex across load, pruning and save, so no other client can write
// between them. If the file is unchanged, or Load fails, m_trustedCerts keeps its old entries. A
// file without a TrustedCerts element leaves the list empty.
void CVerifyCertDialog::ReloadTrustedFile(bool evenIfUnchanged)
{
    CReentrantInterProcessMutexLocker lock(MUTEX_TRUSTEDCERTS);
    if (!evenIfUnchanged && !m_xmlFile.Modified()) {
        return;
    }
    TiXmlElement* root = m_xmlFile.Load();
    if (!root) {
        return;
    }
    m_trustedCerts.clear();
    TiXmlElement* certs = root->FirstChildElement("TrustedCerts");
    if (!certs) {
        return;
    }

    // Uses the same whole-second unit that Seconds() writes into the file.
    const int64_t now = wxDateTime::Now().GetValue().GetValue() / 1000;
    bool dropped = false;
    for (TiXmlElement* cert = certs->FirstChildElement("Certificate"); cert;) {
        // The next sibling is taken before RemoveChild, because TinyXML's RemoveChild deletes the
        // node that cert points to.
        TiXmlElement* const next = cert->NextSiblingElement("Certificate");
        t_trustedCertEntry entry;
        entry.data = HexToBytes(GetTextElement(cert, "Data"));
        entry.host = GetTextElement(cert, "Host");
        entry.port = GetTextElementInt(cert, "Port");
        const int64_t activation = GetTextElementLongLong(cert, "ActivationTime");
        const int64_t expiration = GetTextElementLongLong(cert, "ExpirationTime");

        // The port must lie in 1 to 65535, and a stored time of 0 counts as damaged.
        const bool damaged = entry.data.empty() || entry.host.empty() || entry.port < 1 || entry.port > 65535 ||
                             activation == 0 || expiration == 0;
        // Duplicates are checked only against entries already accepted in this pass. The first of
        // two identical active entries stays, and later ones are removed from the file. An entry
        // whose expiration lies before now, say 100 against 200, is dropped as well.
        const bool drop = damaged || expiration < now ||
                          FindTrusted(entry.host, entry.port, entry.data, m_trustedCerts);
        if (drop) {
            certs->RemoveChild(cert);
            dropped = true;
        }
        else if (activation <= now) {
            m_trustedCerts.push_back(std::move(entry));
        }
        // Not valid yet by this clock: kept in the file, not trusted now. A
        // clock set back must not delete trust that other clients share.
        cert = next;
    }
    // The file is saved only when something was removed, so a plain read never rewrites it.
    if (dropped) {
        m_xmlFile.Save(false);
    }
}

void CVerifyCertDialog::TrustPermanently(const CCertificateNotification& request)
{
    const std::vector<CCertificate> chain = request.GetCertificates();
    if (chain.empty()) {
        return;
    }
    const CCertificate certificate = chain.front();
    const std::vector<unsigned char> data = CertificateBytes(certificate);
    if (data.empty()) {
        return;
    }

    // The same reentrant mutex covers reload, append and save, so ReloadTrustedFile's own lock
    // nests inside this one.
    CReentrantInterProcessMutexLocker lock(MUTEX_TRUSTEDCERTS);
    // Read the file again even when its time stamp looks unchanged: another
    // client may have saved within the file system's time resolution, and
    // saving an older document would lose its entry.
    ReloadTrustedFile(true);
    // The certificate is already trusted for good, so nothing is appended.
    if (FindTrusted(request.GetHost(), request.GetPort(), data, m_trustedCerts)) {
        return;
    }
    t_trustedCertEntry entry{request.GetHost(), request.GetPort(), data};

    // Kiosk mode 2 writes nothing, and a file that cannot be read cannot be
    // written: trusted in memory, for this run.
    TiXmlElement* root = m_xmlFile.GetElement();
    if (COptions::Get()->GetIntOption(OPTION_DEFAULT_KIOSKMODE) == 2 || !root) {
        m_sessionTrustedCerts.push_back(std::move(entry));
        return;
    }
    // Creates the TrustedCerts container the first time a certificate is stored.
    TiXmlElement* certs = root->FirstChildElement("TrustedCerts");
    if (!certs) {
        certs = root->LinkEndChild(new TiXmlElement("TrustedCerts"))->ToElement();
    }
    TiXmlElement* cert = certs->LinkEndChild(new TiXmlElement("Certificate"))->ToElement();
    AddTextElement(cert, "Data", BytesToHex(data));
    // Times are stored in whole seconds. A certificate whose validity time is invalid is written
    // as 0 and is dropped as damaged on the next reload.
    AddTextElement(cert, "ActivationTime", wxString::Format("%lld", static_cast<long long>(Seconds(certificate.GetActivationTime()))));
    AddTextElement(cert, "ExpirationTime", wxString::Format("%lld", static_cast<long long>(Seconds(certificate.GetExpirationTime()))));
    AddTextElement(cert, "Host", request.GetHost());
    AddTextElementInt(cert, "Port", request.GetPort());
    // If saving fails, the certificate is still trusted for this run through the session list.
    if (m_xmlFile.Save(true)) {
        m_trustedCerts.push_back(std::move(entry));
    }
    else {
        m_sessionTrustedCerts.push_back(std::move(entry));
    }
}
