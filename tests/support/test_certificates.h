#pragma once

// A throw-away certificate authority and server certificates made on the fly
// with certtool, for TLS tests that need a chain that verifies (the process
// under test gets SSL_CERT_FILE pointing at the test CA; nothing goes into
// the machine's trust store) and chains that fail for a known reason.

#include "support/peer_process.h"

#include <string>
#include <vector>

namespace ks::test {

struct ServerCertificate
{
    std::string cert_file;  // PEM certificate
    std::string key_file;   // PEM private key (RSA 2048, unencrypted)
    std::string bundle_file;  // certificate followed by key, for servers that want one file
};

class TestCertificates final
{
public:
    // Makes the CA in a fresh folder of the test.
    TestCertificates();

    // What a certificate says; the presets below fill it.
    struct Spec
    {
        std::string name;  // file name stem
        std::string common_name{"localhost"};
        std::vector<std::string> dns_names{"localhost"};
        std::vector<std::string> ip_addresses{"127.0.0.1"};
        bool self_signed{false};
        int valid_from_days{-1};  // relative to now
        int valid_until_days{30};
    };
    ServerCertificate Issue(const Spec& spec);

    // Signed by the test CA for "localhost" and 127.0.0.1: verifies. Made
    // once per object.
    ServerCertificate Valid();
    // Signed by nobody the client trusts (its own key).
    ServerCertificate SelfSigned();
    // Signed by the test CA, but for another host ("wrong.host.invalid").
    ServerCertificate WrongHost();
    // Signed by the test CA for localhost, validity ended yesterday.
    ServerCertificate Expired();

    // The CA certificate: the trust store for the process under test.
    const std::string& CaFile() const { return ca_cert_; }
    // {"SSL_CERT_FILE", CaFile()}.
    EnvList TrustEnv() const;
    const std::string& Dir() const { return dir_; }

    // "AB:CD:..." SHA-256 fingerprint of a PEM certificate.
    static std::string Fingerprint(const std::string& cert_file);

private:
    std::string MakeKey(const std::string& name);
    std::string WriteTemplate(const std::string& name, const std::vector<std::string>& lines);

    std::string dir_;
    std::string ca_cert_;
    std::string ca_key_;
    ServerCertificate valid_;
};

// One CA and valid certificate for the whole test process: what peers use
// when a test gives them no certificate of its own.
TestCertificates& SharedCertificates();

}  // namespace ks::test
