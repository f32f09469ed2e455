// The certificate dialog: the chain, the fields of one certificate, the
// session and the verification result; accepting once or always.

#include "interface/tab/verify_cert_dialog.h"

#include "engine/notification.h"
#include "interface/app/dialog_ex.h"
#include "interface/app/options.h"
#include "interface/tab/distinguished_name.h"

#include <wx/artprov.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <memory>

namespace {

// "%x" is the locale's date representation, so only the date, without the time of day, is shown.
wxString FormatDate(const wxDateTime& time)
{
    return time.Format(wxS("%x"));
}

// A line of the subject or issuer: shown as it is, "&" included.
void AddLine(wxWindow* parent, wxSizer* sizer, const wxString& label, const wxString& value)
{
    auto* labelText = new wxStaticText(parent, wxID_ANY, wxString());
    labelText->SetLabelText(label);
    // Each line adds two children to the sizer in turn, the label first and then the value.
    sizer->Add(labelText);
    auto* valueText = new wxStaticText(parent, wxID_ANY, wxString());
    valueText->SetLabelText(value);
    sizer->Add(valueText);
}

}  // namespace

// A verified certificate gets one sentence. Otherwise each known failure bit adds its own line, in
// the table's order, and the general sentence is appended when any other bit is set or no known
// bit is; failures EXPIRED|HOSTNAME_MISMATCH give two lines, and failures of 0 on an unverified
// certificate give only the general sentence.
wxString CVerifyCertDialog::VerifyResultText(const CCertificateNotification& request)
{
    if (request.IsVerified()) {
        return _("The certificate was verified.");
    }
    struct Reason
    {
        unsigned int bit;
        const char* text;
    };
    // wxTRANSLATE only marks the texts for translation; they are translated when added below, so
    // the current language applies.
    static const Reason reasons[] = {
        {CERTVERIFY_UNKNOWN_ISSUER, wxTRANSLATE("The certificate was not issued by a trusted certificate authority.")},
        {CERTVERIFY_EXPIRED, wxTRANSLATE("The certificate has expired.")},
        {CERTVERIFY_NOT_YET_VALID, wxTRANSLATE("The certificate is not yet valid.")},
        {CERTVERIFY_HOSTNAME_MISMATCH, wxTRANSLATE("The certificate was not issued for this host name.")},
        {CERTVERIFY_REVOKED, wxTRANSLATE("The certificate has been revoked.")},
        {CERTVERIFY_INSECURE_ALGORITHM, wxTRANSLATE("The certificate was signed with an insecure algorithm.")},
    };
    const unsigned int failures = request.GetVerifyFailures();
    wxString text;
    for (const Reason& r : reasons) {
        if (failures & r.bit) {
            if (!text.empty()) {
                text += wxS("\n");
            }
            text += wxGetTranslation(r.text);
        }
    }
    const unsigned int known = CERTVERIFY_UNKNOWN_ISSUER | CERTVERIFY_EXPIRED | CERTVERIFY_NOT_YET_VALID |
                               CERTVERIFY_HOSTNAME_MISMATCH | CERTVERIFY_REVOKED | CERTVERIFY_INSECURE_ALGORITHM;
    if ((failures & ~known) || text.empty()) {
        if (!text.empty()) {
            text += wxS("\n");
        }
        text += _("The certificate could not be verified.");
    }
    return text;
}

void CVerifyCertDialog::ShowVerificationDialog(CCertificateNotification& request, bool displayOnly)
{
    ReloadTrustedFile();

    auto dialog = std::make_unique<wxDialogEx>();
    // If the dialog resource cannot be loaded, the request is left untouched, neither trusted nor
    // refused.
    if (!dialog->Load(nullptr, wxS("ID_VERIFYCERT"))) {
        wxBell();
        return;
    }
    // m_dlg, together with the sizers and certificates set below, is what ShowCertificate and
    // OnChainChoice work on; all of them are reset before this method returns.
    m_dlg = dialog.get();

    // With the kiosk option at 2, the "always" box is hidden, and below it is never honoured.
    const bool kiosk = COptions::Get()->GetIntOption(OPTION_DEFAULT_KIOSKMODE) == 2;
    if (!displayOnly) {
        m_dlg->WrapControlLabel(m_dlg, XRCID("ID_DESC"), 400);
        if (kiosk) {
            XRCCTRL(*m_dlg, "ID_ALWAYS", wxCheckBox)->Hide();
        }
    }
    else {
        // In display-only mode the dialog just shows details: the description, the "always"
        // controls and Cancel are hidden, and the result of ShowModal leaves the request
        // unchanged.
        XRCCTRL(*m_dlg, "ID_DESC", wxStaticText)->Hide();
        XRCCTRL(*m_dlg, "ID_ALWAYS_DESC", wxStaticText)->Hide();
        XRCCTRL(*m_dlg, "ID_ALWAYS", wxCheckBox)->Hide();
        if (wxWindow* cancel = m_dlg->FindWindow(wxID_CANCEL)) {
            cancel->Hide();
        }
        m_dlg->SetTitle(wxS("Certificate details"));
    }

    m_certificates = request.GetCertificates();
    auto* chain = XRCCTRL(*m_dlg, "ID_CHAIN", wxChoice);
    // A single certificate needs no chooser; otherwise the entries are numbered from 0 and the
    // first is selected, matching the certificate shown at the end of setup.
    if (m_certificates.size() == 1) {
        XRCCTRL(*m_dlg, "ID_CHAIN_DESC", wxStaticText)->Hide();
        chain->Hide();
    }
    else {
        for (size_t i = 0; i < m_certificates.size(); ++i) {
            chain->Append(wxString::Format(wxS("%d"), static_cast<int>(i)));
        }
        chain->SetSelection(0);
        chain->Bind(wxEVT_CHOICE, &CVerifyCertDialog::OnChainChoice, this);
    }

    m_dlg->SetChildLabel(XRCID("ID_HOST"), wxString::Format(wxS("%s:%d"), request.GetHost(), request.GetPort()));

    wxWindow* subjectDummy = XRCCTRL(*m_dlg, "ID_SUBJECT_DUMMY", wxStaticText);
    wxWindow* issuerDummy = XRCCTRL(*m_dlg, "ID_ISSUER_DUMMY", wxStaticText);
    // The dummy labels give the height of one line and the sizers that the subject and issuer
    // lines go into; clearing the sizers deletes the dummies.
    m_lineHeight = subjectDummy->GetSize().y;
    m_subjectSizer = subjectDummy->GetContainingSizer();
    m_issuerSizer = issuerDummy->GetContainingSizer();
    m_subjectSizer->Clear(true);
    m_issuerSizer->Clear(true);

    wxSize minSize;
    // Every certificate of the chain is shown once and the largest minimum size is kept, so the
    // dialog has room for whichever entry is chosen later.
    for (const CCertificate& certificate : m_certificates) {
        ShowCertificate(certificate);
        m_dlg->Layout();
        m_dlg->GetSizer()->Fit(m_dlg);
        const wxSize size = m_dlg->GetSizer()->GetMinSize();
        minSize.x = std::max(minSize.x, size.x);
        minSize.y = std::max(minSize.y, size.y);
    }
    m_dlg->GetSizer()->SetMinSize(minSize);

    // The loop left the last certificate on screen, so the first is shown again; only its dates,
    // checked by ShowCertificate, and the revoked bit make a warning.
    bool warning = !m_certificates.empty() && ShowCertificate(m_certificates.front());
    // A revoked certificate is never trusted for good either.
    warning = warning || (request.GetVerifyFailures() & CERTVERIFY_REVOKED);

    m_dlg->SetChildLabel(XRCID("ID_PROTOCOL"), request.GetProtocol());
    m_dlg->SetChildLabel(XRCID("ID_KEYEXCHANGE"), request.GetKeyExchange());
    m_dlg->SetChildLabel(XRCID("ID_CIPHER"), request.GetSessionCipher());
    m_dlg->SetChildLabel(XRCID("ID_MAC"), request.GetSessionMac());
    m_dlg->SetChildLabel(XRCID("ID_VERIFYRESULT"), VerifyResultText(request), 400);

    // A warning swaps in the warning icon and disables the "always" box, so the certificate can be
    // accepted only for this session.
    if (warning) {
        XRCCTRL(*m_dlg, "ID_IMAGE", wxStaticBitmap)
            ->SetBitmap(wxArtProvider::GetBitmap(wxART_WARNING, wxART_OTHER));
        if (!displayOnly) {
            XRCCTRL(*m_dlg, "ID_ALWAYS", wxCheckBox)->Disable();
        }
    }

    m_dlg->Layout();
    m_dlg->GetSizer()->Fit(m_dlg);
    m_dlg->GetSizer()->SetSizeHints(m_dlg);

    const int result = m_dlg->ShowModal();
    if (!displayOnly) {
        // OK marks the request trusted. It is trusted permanently only when there is no warning,
        // no kiosk mode and the box is ticked; otherwise the first certificate's raw bytes are
        // kept with host and port in m_sessionTrustedCerts. Any other result marks the request
        // untrusted.
        if (result == wxID_OK) {
            request.SetTrusted(true);
            if (!warning && !kiosk && XRCCTRL(*m_dlg, "ID_ALWAYS", wxCheckBox)->GetValue()) {
                TrustPermanently(request);
            }
            else if (!m_certificates.empty()) {
                unsigned int len = 0;
                const unsigned char* data = m_certificates.front().GetRawData(len);
                if (data) {
                    m_sessionTrustedCerts.push_back(
                        {request.GetHost(), request.GetPort(), std::vector<unsigned char>(data, data + len)});
                }
            }
        }
        else {
            request.SetTrusted(false);
        }
    }

    // The pointers are cleared before the dialog is destroyed, so OnChainChoice returns early from
    // then on.
    m_dlg = nullptr;
    m_subjectSizer = nullptr;
    m_issuerSizer = nullptr;
    dialog.reset();
    m_certificates.clear();
}

// Fills the fields of one certificate and returns true when its activation or expiration date is
// invalid, its activation lies after now or its expiration lies before now.
bool CVerifyCertDialog::ShowCertificate(const CCertificate& certificate)
{
    bool warning = false;
    const wxDateTime now = wxDateTime::Now();

    const wxDateTime& activation = certificate.GetActivationTime();
    if (!activation.IsValid()) {
        m_dlg->SetChildLabel(XRCID("ID_ACTIVATION_TIME"), _("Invalid date"));
        warning = true;
    }
    else if (activation > now) {
        m_dlg->SetChildLabel(XRCID("ID_ACTIVATION_TIME"),
                             wxString::Format(_("%s - Not yet valid!"), FormatDate(activation)));
        warning = true;
    }
    else {
        m_dlg->SetChildLabel(XRCID("ID_ACTIVATION_TIME"), FormatDate(activation));
    }

    const wxDateTime& expiration = certificate.GetExpirationTime();
    if (!expiration.IsValid()) {
        m_dlg->SetChildLabel(XRCID("ID_EXPIRATION_TIME"), _("Invalid date"));
        warning = true;
    }
    else if (expiration < now) {
        m_dlg->SetChildLabel(XRCID("ID_EXPIRATION_TIME"),
                             wxString::Format(_("%s - Certificate expired!"), FormatDate(expiration)));
        warning = true;
    }
    else {
        m_dlg->SetChildLabel(XRCID("ID_EXPIRATION_TIME"), FormatDate(expiration));
    }

    m_dlg->SetChildLabel(XRCID("ID_SERIAL"),
                         certificate.GetSerial().empty() ? _("None") : certificate.GetSerial());
    m_dlg->SetChildLabel(XRCID("ID_PKALGO"), wxString::Format(_("%s with %d bits"), certificate.GetPkAlgoName(),
                                                              certificate.GetPkAlgoBits()));
    m_dlg->SetChildLabel(XRCID("ID_SIGNALGO"), certificate.GetSignatureAlgorithm());

    const wxString sha256 = certificate.GetFingerPrintSHA256();
    // The fingerprint is split over two lines after size / 2 + 1 characters; an 11-character text
    // gives 6 characters and then 5.
    const size_t half = sha256.size() / 2 + 1;
    m_dlg->SetChildLabel(XRCID("ID_FINGERPRINT_SHA256"), sha256.Left(half) + wxS("\n") + sha256.Mid(half));
    m_dlg->SetChildLabel(XRCID("ID_FINGERPRINT_SHA1"), certificate.GetFingerPrintSHA1());

    // The subject and issuer sizers are cleared and refilled on each call; the subject panel is
    // frozen while it is rebuilt.
    AddDistinguishedName(XRCCTRL(*m_dlg, "ID_ISSUER_BOX", wxWindow), certificate.GetIssuer(), m_issuerSizer);

    auto* panel = XRCCTRL(*m_dlg, "ID_SUBJECT_PANEL", wxScrolledWindow);
    panel->Freeze();
    AddDistinguishedName(panel, certificate.GetSubject(), m_subjectSizer);

    const std::vector<wxString>& altNames = certificate.GetAltSubjectNames();
    if (!altNames.empty()) {
        wxString names;
        for (const wxString& name : altNames) {
            names += name + wxS("\n");
        }
        // RemoveLast drops the newline after the last name, and the label's plural form follows
        // the count of names.
        names.RemoveLast();
        AddLine(panel, m_subjectSizer, wxPLURAL("Alternative name:", "Alternative names:", altNames.size()), names);
    }

    m_subjectSizer->FitInside(panel);
    wxSize size = m_subjectSizer->GetMinSize();
    // The panel is capped at 15 lines, each one vertical dialog unit plus the line height; when
    // capped, it is widened by the width of a vertical scrollbar to leave room for it.
    const int maxHeight = 15 * (m_dlg->ConvertDialogToPixels(wxSize(0, 1)).y + m_lineHeight);
    if (size.y >= maxHeight) {
        size.y = maxHeight;
        size.x += wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, panel);
    }
    // The scroll step is one line, and at least 1 pixel when the dummy label had no height.
    panel->SetScrollRate(0, std::max(1, m_lineHeight));
    panel->SetMinSize(size);
    panel->Thaw();

    return warning;
}

void CVerifyCertDialog::AddDistinguishedName(wxWindow* parent, const wxString& name, wxSizer* sizer)
{
    // Clear(true) deletes the old line windows, then one line is added for each label and value
    // pair.
    sizer->Clear(true);
    for (const auto& [label, value] : DistinguishedNameLines(name)) {
        AddLine(parent, sizer, label, value);
    }
}

void CVerifyCertDialog::OnChainChoice(wxCommandEvent& event)
{
    const int index = event.GetSelection();
    // Out-of-range selections and calls after the dialog has closed are ignored.
    if (!m_dlg || index < 0 || static_cast<size_t>(index) >= m_certificates.size()) {
        return;
    }
    // The warning returned here is dropped, so the icon and the "always" box keep the state set
    // for the first certificate.
    ShowCertificate(m_certificates[index]);
    m_dlg->Layout();
    m_dlg->GetSizer()->Fit(m_dlg);
    m_dlg->Refresh();
}
