/*
 * Builds a throw-away CA and server certificates by writing certtool template files and running
 * certtool on them, all in one temporary folder made by the constructor. The constructor makes the
 * CA key, its template and the self-signed CA certificate. Issue then makes a fresh key, a
 * template from a Spec, and a certificate that is either self-signed or signed with the CA key,
 * plus a bundle of the certificate followed by the key. The presets only fill a Spec for Issue;
 * Valid keeps its result in valid_, so it is issued once per object. A certtool failure throws
 * PeerError with the command line and certtool's error output.
 */
#include "support/test_certificates.h"

#include "support/test_environment.h"

#include <cctype>
#include <ctime>
#include <fstream>
#include <sstream>

namespace ks::test {
namespace {

// certtool's template date form, in UTC.
std::string DateFromNow(int days)
{
    // Adds days * 86400 seconds to now, so -1 gives this moment yesterday; gmtime_r keeps the
    // result in UTC, so the local time zone cannot shift a validity boundary.
    std::time_t t = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

std::string Certtool(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"certtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = RunProgram(argv);
    if (r.exit_code != 0) {
        std::string command;
        for (const auto& a : argv) {
            command += a + " ";
        }
        throw PeerError("certtool failed: " + command + "\n" + r.err);
    }
    return r.out;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

TestCertificates::TestCertificates() : dir_(MakeTempDir("certs"))
{
    ca_key_ = MakeKey("ca");
    // The CA is valid from two years back to ten years ahead, so certificates issued with the
    // default window of -1 to 30 days fall inside it.
    const std::string tmpl = WriteTemplate(
        "ca", {"cn = \"Kestrelon Test CA\"", "organization = \"Kestrelon tests\"", "serial = 1", "ca",
               "cert_signing_key", "crl_signing_key", "activation_date = \"" + DateFromNow(-730) + "\"",
               "expiration_date = \"" + DateFromNow(3650) + "\""});
    ca_cert_ = dir_ + "/ca.pem";
    Certtool({"--generate-self-signed", "--load-privkey", ca_key_, "--template", tmpl, "--no-text", "--outfile",
              ca_cert_});
}

std::string TestCertificates::MakeKey(const std::string& name)
{
    const std::string path = dir_ + "/" + name + "-key.pem";
    Certtool({"--generate-privkey", "--key-type=rsa", "--bits=2048", "--no-text", "--outfile", path});
    return path;
}

std::string TestCertificates::WriteTemplate(const std::string& name, const std::vector<std::string>& lines)
{
    const std::string path = dir_ + "/" + name + ".tmpl";
    std::ofstream out(path);
    for (const auto& line : lines) {
        out << line << "\n";
    }
    return path;
}

ServerCertificate TestCertificates::Issue(const Spec& spec)
{
    // This static is shared by every TestCertificates object in the process: each Issue call gets
    // the next serial, starting at 101.
    static int serial = 100;
    ServerCertificate out;
    out.key_file = MakeKey(spec.name);
    out.cert_file = dir_ + "/" + spec.name + ".pem";
    out.bundle_file = dir_ + "/" + spec.name + "-bundle.pem";
    std::vector<std::string> lines{"cn = \"" + spec.common_name + "\"", "serial = " + std::to_string(++serial),
                                   "tls_www_server", "signing_key", "encryption_key",
                                   "activation_date = \"" + DateFromNow(spec.valid_from_days) + "\"",
                                   "expiration_date = \"" + DateFromNow(spec.valid_until_days) + "\""};
    for (const auto& dns : spec.dns_names) {
        lines.push_back("dns_name = \"" + dns + "\"");
    }
    for (const auto& ip : spec.ip_addresses) {
        lines.push_back("ip_address = \"" + ip + "\"");
    }
    // spec.name names the key, template, certificate and bundle files, so two Specs with the same
    // name overwrite each other's files in dir_.
    const std::string tmpl = WriteTemplate(spec.name, lines);
    if (spec.self_signed) {
        Certtool({"--generate-self-signed", "--load-privkey", out.key_file, "--template", tmpl, "--no-text",
                  "--outfile", out.cert_file});
    } else {
        Certtool({"--generate-certificate", "--load-privkey", out.key_file, "--load-ca-certificate", ca_cert_,
                  "--load-ca-privkey", ca_key_, "--template", tmpl, "--no-text", "--outfile", out.cert_file});
    }
    // The certificate comes before the key, so a reader that takes the first PEM block of the
    // bundle gets the certificate.
    std::ofstream(out.bundle_file) << ReadText(out.cert_file) << ReadText(out.key_file);
    return out;
}

ServerCertificate TestCertificates::Valid()
{
    // An empty cert_file means the certificate has not been issued yet.
    if (valid_.cert_file.empty()) {
        Spec spec;
        spec.name = "valid";
        valid_ = Issue(spec);
    }
    return valid_;
}

TestCertificates& SharedCertificates()
{
    // A function-local static: it is built on the first call, and every later caller in the
    // process shares the same CA and folder.
    static TestCertificates shared;
    return shared;
}

ServerCertificate TestCertificates::SelfSigned()
{
    Spec spec;
    spec.name = "self-signed";
    spec.self_signed = true;
    return Issue(spec);
}

ServerCertificate TestCertificates::WrongHost()
{
    Spec spec;
    spec.name = "wrong-host";
    spec.common_name = "wrong.host.invalid";
    spec.dns_names = {"wrong.host.invalid"};
    spec.ip_addresses = {"192.0.2.1"};
    return Issue(spec);
}

ServerCertificate TestCertificates::Expired()
{
    Spec spec;
    spec.name = "expired";
    spec.valid_from_days = -365;
    // The validity ended a day ago, so verification reports an expired certificate rather than one
    // that is not yet valid.
    spec.valid_until_days = -1;
    return Issue(spec);
}

EnvList TestCertificates::TrustEnv() const
{
    return {{"SSL_CERT_FILE", ca_cert_}};
}

std::string TestCertificates::Fingerprint(const std::string& cert_file)
{
    auto r = RunProgram({"openssl", "x509", "-in", cert_file, "-noout", "-fingerprint", "-sha256"});
    // openssl prints a label, then '=', then the colon-separated hex; everything after the first
    // '=' is kept, and the trailing newline is trimmed below.
    const auto eq = r.out.find('=');
    if (r.exit_code != 0 || eq == std::string::npos) {
        throw PeerError("no fingerprint for " + cert_file + ": " + r.err);
    }
    std::string fp = r.out.substr(eq + 1);
    while (!fp.empty() && std::isspace(static_cast<unsigned char>(fp.back()))) {
        fp.pop_back();
    }
    return fp;
}

}  // namespace ks::test
