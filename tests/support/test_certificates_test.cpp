/*
 * Checks the certificates from TestCertificates with GnuTLS directly. Verify builds a trust list
 * holding only the test CA, imports one certificate, and returns the status bits from verifying it
 * for a host name and the TLS web server purpose. The first case compares each preset with exactly
 * the bits expected, so an extra failure reason also fails the test. The second checks the form of
 * the fingerprint, TrustEnv, and that the bundle verifies with certtool.
 */
#include "support/test_certificates.h"

#include <gtest/gtest.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <string>

namespace {

// GnuTLS's verdict on `cert` for `host`, trusting only `ca`.
unsigned Verify(const std::string& ca, const std::string& cert, const std::string& host)
{
    gnutls_x509_trust_list_t trust;
    gnutls_x509_trust_list_init(&trust, 0);
    // Expects 1, the number of certificates added, because the CA file holds the CA certificate
    // alone.
    EXPECT_EQ(gnutls_x509_trust_list_add_trust_file(trust, ca.c_str(), nullptr, GNUTLS_X509_FMT_PEM, 0, 0), 1);
    gnutls_datum_t pem{};
    EXPECT_EQ(gnutls_load_file(cert.c_str(), &pem), 0);
    gnutls_x509_crt_t crt;
    gnutls_x509_crt_init(&crt);
    EXPECT_EQ(gnutls_x509_crt_import(crt, &pem, GNUTLS_X509_FMT_PEM), 0);
    // The const_cast is there only because the struct's data field is a non-const pointer.
    gnutls_typed_vdata_st checks[] = {
        {GNUTLS_DT_DNS_HOSTNAME, reinterpret_cast<unsigned char*>(const_cast<char*>(host.c_str())), 0},
        {GNUTLS_DT_KEY_PURPOSE_OID, reinterpret_cast<unsigned char*>(const_cast<char*>(GNUTLS_KP_TLS_WWW_SERVER)), 0},
    };
    // Starts with every bit set, so a verify call that fails before writing the status cannot pass
    // as 0, the valid verdict.
    unsigned status = ~0u;
    EXPECT_EQ(gnutls_x509_trust_list_verify_crt2(trust, &crt, 1, checks, 2, 0, &status, nullptr), 0);
    gnutls_x509_crt_deinit(crt);
    gnutls_free(pem.data);
    // Passing 1 also frees the CA certificates the list holds.
    gnutls_x509_trust_list_deinit(trust, 1);
    return status;
}

// Each certificate must fail for its own reason and no other, or a test
// meant to show one failure would show another.
TEST(TestCertificates, EachChainVerifiesOrFailsForItsStatedReason)
{
    ks::test::TestCertificates certs;
    struct Case
    {
        const char* what;
        ks::test::ServerCertificate cert;
        const char* host;
        unsigned expected;
    };
    const auto valid = certs.Valid();
    const Case cases[] = {
        {"valid by name", valid, "localhost", 0},
        {"valid by address", valid, "127.0.0.1", 0},
        {"self-signed", certs.SelfSigned(), "localhost", GNUTLS_CERT_INVALID | GNUTLS_CERT_SIGNER_NOT_FOUND},
        {"wrong host", certs.WrongHost(), "localhost", GNUTLS_CERT_INVALID | GNUTLS_CERT_UNEXPECTED_OWNER},
        {"expired", certs.Expired(), "localhost", GNUTLS_CERT_INVALID | GNUTLS_CERT_EXPIRED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Verify(certs.CaFile(), c.cert.cert_file, c.host), c.expected) << c.what;
    }
    // The valid certificate, asked for a host it does not name, fails on the owner check alone.
    EXPECT_EQ(Verify(certs.CaFile(), valid.cert_file, "example.org"),
              GNUTLS_CERT_INVALID | GNUTLS_CERT_UNEXPECTED_OWNER);
}

TEST(TestCertificates, FilesAndFingerprint)
{
    ks::test::TestCertificates certs;
    const auto valid = certs.Valid();
    const std::string fp = ks::test::TestCertificates::Fingerprint(valid.cert_file);
    // 32 bytes of two hex digits each, plus 31 colons between them: 64 + 31 = 95.
    EXPECT_EQ(fp.size(), 32u * 3 - 1) << fp;  // 32 bytes as "AB:" pairs
    EXPECT_NE(fp, ks::test::TestCertificates::Fingerprint(certs.CaFile()));
    EXPECT_EQ(certs.TrustEnv().at(0), std::make_pair(std::string("SSL_CERT_FILE"), certs.CaFile()));
    auto r = ks::test::RunProgram({"certtool", "--verify", "--load-ca-certificate", certs.CaFile(), "--infile",
                                   valid.bundle_file});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;  // the bundle starts with the certificate
}

}  // namespace
