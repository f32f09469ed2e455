#pragma once

// The verdict on a TLS server's certificate. Certificates the user trusts
// are kept for good in "trustedcerts.xml" (shared with every running client
// and re-read whenever another one changed it) or for the rest of the run.
// A request for one of them is answered without asking; any other one is
// shown in the certificate dialog, which accepts it once or always. The
// same dialog shows the current connection's certificate without a
// question.

#include "engine/net/certificate.h"
#include "interface/app/xml_file.h"

#include <wx/event.h>

#include <vector>

class CCertificateNotification;
class wxDialogEx;
class wxSizer;
class wxWindow;

class CVerifyCertDialog final : public wxEvtHandler
{
public:
    CVerifyCertDialog();
    ~CVerifyCertDialog() override;

    CVerifyCertDialog(const CVerifyCertDialog&) = delete;
    CVerifyCertDialog& operator=(const CVerifyCertDialog&) = delete;

    // The request's server certificate is trusted for its host and port,
    // for good or for this run. A certificate without bytes never is.
    bool IsTrusted(const CCertificateNotification& request);

    // Asks (writing the verdict into the request's trusted flag) or, with
    // `displayOnly`, only shows the certificate.
    void ShowVerificationDialog(CCertificateNotification& request, bool displayOnly = false);

    // Trusts the request's server certificate for good: appended to
    // "trustedcerts.xml" (not in kiosk mode 2, where it is kept for the run
    // in memory only).
    void TrustPermanently(const CCertificateNotification& request);

    // Two upper-case hex digits per byte; and back, empty for odd lengths or
    // any character outside 0-9 and A-F.
    static wxString BytesToHex(const std::vector<unsigned char>& bytes);
    static std::vector<unsigned char> HexToBytes(const wxString& text);

    // The texts of the verification result: "The certificate was verified."
    // or one line per reason it failed.
    static wxString VerifyResultText(const CCertificateNotification& request);

private:
    struct t_trustedCertEntry
    {
        wxString host;
        int port{};
        std::vector<unsigned char> data;
    };

    // Rebuilds the permanent list when the file changed on disk, dropping
    // entries that are damaged, expired or duplicate from the file.
    void ReloadTrustedFile(bool evenIfUnchanged = false);
    static bool FindTrusted(const wxString& host, int port, const std::vector<unsigned char>& data,
                            const std::vector<t_trustedCertEntry>& list);

    bool ShowCertificate(const CCertificate& certificate);
    void AddDistinguishedName(wxWindow* parent, const wxString& name, wxSizer* sizer);
    void OnChainChoice(wxCommandEvent& event);

    std::vector<t_trustedCertEntry> m_trustedCerts;
    std::vector<t_trustedCertEntry> m_sessionTrustedCerts;
    CXmlFile m_xmlFile;

    std::vector<CCertificate> m_certificates;
    wxDialogEx* m_dlg{};
    wxSizer* m_subjectSizer{};
    wxSizer* m_issuerSizer{};
    int m_lineHeight{};
};
