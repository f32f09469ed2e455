#pragma once

// One X.509 certificate as the interface shows and the trust store keeps it:
// the DER bytes plus the fields read from them. Copies own their bytes.

#include <wx/datetime.h>
#include <wx/string.h>

#include <memory>
#include <vector>

class CCertificate
{
public:
    // Invalid times, no bytes, empty texts, no alternative names.
    CCertificate() = default;
    // Copies `len` bytes from `rawData`; no bytes (null or a length of 0)
    // leaves no buffer and a length of 0.
    CCertificate(const unsigned char* rawData, unsigned int len, const wxDateTime& activationTime,
                 const wxDateTime& expirationTime, const wxString& serial, const wxString& pkalgoname,
                 int pkalgobits, const wxString& signalgoname, const wxString& fingerprint_sha256,
                 const wxString& fingerprint_sha1, const wxString& issuer, const wxString& subject,
                 const std::vector<wxString>& altSubjectNames);

    CCertificate(const CCertificate& op);
    CCertificate& operator=(const CCertificate& op);
    CCertificate(CCertificate&&) noexcept = default;
    CCertificate& operator=(CCertificate&&) noexcept = default;
    ~CCertificate() = default;

    // Null when the certificate holds no bytes.
    const unsigned char* GetRawData(unsigned int& len) const
    {
        len = m_len;
        return m_rawData.get();
    }
    const wxDateTime& GetActivationTime() const { return m_activationTime; }
    const wxDateTime& GetExpirationTime() const { return m_expirationTime; }
    // Lower-case hexadecimal byte pairs joined by ":".
    const wxString& GetSerial() const { return m_serial; }
    const wxString& GetPkAlgoName() const { return m_pkalgoname; }
    int GetPkAlgoBits() const { return m_pkalgobits; }
    const wxString& GetSignatureAlgorithm() const { return m_signalgoname; }
    const wxString& GetFingerPrintSHA256() const { return m_fingerprint_sha256; }
    const wxString& GetFingerPrintSHA1() const { return m_fingerprint_sha1; }
    const wxString& GetIssuer() const { return m_issuer; }
    const wxString& GetSubject() const { return m_subject; }
    const std::vector<wxString>& GetAltSubjectNames() const { return m_altSubjectNames; }

private:
    void CopyRawData(const unsigned char* rawData, unsigned int len);

    wxDateTime m_activationTime;
    wxDateTime m_expirationTime;
    std::unique_ptr<unsigned char[]> m_rawData;
    unsigned int m_len{0};
    wxString m_serial;
    wxString m_pkalgoname;
    int m_pkalgobits{0};
    wxString m_signalgoname;
    wxString m_fingerprint_sha256;
    wxString m_fingerprint_sha1;
    wxString m_issuer;
    wxString m_subject;
    std::vector<wxString> m_altSubjectNames;
};

// Why a certificate chain did not verify; a bit set. The TLS layer fills it
// in, the interface shows each reason.
enum CertificateVerifyFailure : unsigned int
{
    CERTVERIFY_UNKNOWN_ISSUER = 0x01,  // no path to a trusted authority
    CERTVERIFY_EXPIRED = 0x02,
    CERTVERIFY_NOT_YET_VALID = 0x04,
    CERTVERIFY_HOSTNAME_MISMATCH = 0x08,  // the certificate names another host
    CERTVERIFY_REVOKED = 0x10,
    CERTVERIFY_INSECURE_ALGORITHM = 0x20,
    CERTVERIFY_OTHER = 0x40  // any other defect of the chain
};
