/*
 * Stores a certificate's fields and a private copy of its DER bytes. Construction from data or
 * from another certificate copies the bytes through CopyRawData, so no two objects share a buffer.
 */
#include "engine/net/certificate.h"

#include <cstring>

CCertificate::CCertificate(const unsigned char* rawData, unsigned int len, const wxDateTime& activationTime,
                           const wxDateTime& expirationTime, const wxString& serial, const wxString& pkalgoname,
                           int pkalgobits, const wxString& signalgoname, const wxString& fingerprint_sha256,
                           const wxString& fingerprint_sha1, const wxString& issuer, const wxString& subject,
                           const std::vector<wxString>& altSubjectNames)
    : m_activationTime(activationTime)
    , m_expirationTime(expirationTime)
    , m_serial(serial)
    , m_pkalgoname(pkalgoname)
    , m_pkalgobits(pkalgobits)
    , m_signalgoname(signalgoname)
    , m_fingerprint_sha256(fingerprint_sha256)
    , m_fingerprint_sha1(fingerprint_sha1)
    , m_issuer(issuer)
    , m_subject(subject)
    , m_altSubjectNames(altSubjectNames)
{
    CopyRawData(rawData, len);
}

CCertificate::CCertificate(const CCertificate& op)
    : m_activationTime(op.m_activationTime)
    , m_expirationTime(op.m_expirationTime)
    , m_serial(op.m_serial)
    , m_pkalgoname(op.m_pkalgoname)
    , m_pkalgobits(op.m_pkalgobits)
    , m_signalgoname(op.m_signalgoname)
    , m_fingerprint_sha256(op.m_fingerprint_sha256)
    , m_fingerprint_sha1(op.m_fingerprint_sha1)
    , m_issuer(op.m_issuer)
    , m_subject(op.m_subject)
    , m_altSubjectNames(op.m_altSubjectNames)
{
    CopyRawData(op.m_rawData.get(), op.m_len);
}

CCertificate& CCertificate::operator=(const CCertificate& op)
{
    if (this != &op) {
        // Copy then move: the copy is built first, so if allocating its bytes throws, this object
        // is left unchanged.
        CCertificate copy(op);
        *this = std::move(copy);
    }
    return *this;
}

void CCertificate::CopyRawData(const unsigned char* rawData, unsigned int len)
{
    // Cleared first, so null or zero-length input leaves no buffer and a length of 0 rather than
    // stale bytes.
    m_rawData.reset();
    m_len = 0;
    if (!rawData || !len) {
        return;
    }
    m_rawData = std::make_unique<unsigned char[]>(len);
    std::memcpy(m_rawData.get(), rawData, len);
    m_len = len;
}
