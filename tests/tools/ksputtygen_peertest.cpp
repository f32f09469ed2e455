// ksputtygen converts keys made by OpenSSH's and OpenSSL's tools (PEM,
// PKCS#8, plain and protected, RSA, ECDSA and Ed25519) into unprotected
// OpenSSH key files that OpenSSH reads back and that zovozo logs in with.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "support/peer_process.h"
#include "support/root_cases.h"
#include "zovozo_session.h"

namespace ks::zovozo::test {
namespace {

using ks::test::RunProgram;
using ks::test::SshdPeer;

struct KeyCase
{
    const char* name;
    std::vector<std::string> make;   // command making the key at "{key}"
    std::string password;
    const char* fileReply;           // "00" supported, "01" needs conversion
};

void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<std::string> Expand(std::vector<std::string> argv, const std::string& key)
{
    for (auto& arg : argv) {
        for (size_t at; (at = arg.find("{key}")) != std::string::npos;) {
            arg.replace(at, 5, key);
        }
    }
    return argv;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// "type base64" of an OpenSSH public key line.
std::string PublicKeyOf(const std::string& file, const std::string& password = {})
{
    auto r = RunProgram({"ssh-keygen", "-y", "-P", password, "-f", file});
    std::istringstream fields(r.out);
    std::string type, blob;
    fields >> type >> blob;
    return r.exit_code == 0 ? type + " " + blob : "ssh-keygen failed: " + r.err;
}

const std::vector<KeyCase>& Cases()
{
    static const std::vector<KeyCase> cases = {
        {"rsa-pem", {"ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-m", "PEM", "-N", "", "-f", "{key}"}, "", "01"},
        {"rsa-pem-protected",
         {"ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-m", "PEM", "-N", "pw rsa", "-f", "{key}"}, "pw rsa", "01"},
        {"rsa-pkcs8", {"ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-m", "PKCS8", "-N", "", "-f", "{key}"}, "", "01"},
        {"rsa-pkcs8-protected",
         {"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-aes-256-cbc", "-pass",
          "pass:pw8", "-out", "{key}"},
         "pw8", "01"},
        {"ecdsa256-pem", {"ssh-keygen", "-q", "-t", "ecdsa", "-b", "256", "-m", "PEM", "-N", "", "-f", "{key}"}, "", "01"},
        {"ecdsa384-pkcs8-protected",
         {"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-384", "-aes-128-cbc", "-pass",
          "pass:pw ec", "-out", "{key}"},
         "pw ec", "01"},
        {"ecdsa256-pkcs8", {"ssh-keygen", "-q", "-t", "ecdsa", "-b", "256", "-m", "PKCS8", "-N", "", "-f", "{key}"}, "",
         "01"},
        {"ecdsa521-pem-protected",
         {"ssh-keygen", "-q", "-t", "ecdsa", "-b", "521", "-m", "PEM", "-N", "pw521", "-f", "{key}"}, "pw521", "01"},
        {"ed25519-pkcs8", {"openssl", "genpkey", "-algorithm", "ed25519", "-out", "{key}"}, "", "01"},
        {"ed25519-pkcs8-protected",
         {"openssl", "genpkey", "-algorithm", "ed25519", "-aes-256-cbc", "-pass", "pass:pw ed", "-out", "{key}"},
         "pw ed", "01"},
        {"ed25519-openssh-protected", {"ssh-keygen", "-q", "-t", "ed25519", "-N", "pw o", "-C", "c", "-f", "{key}"},
         "pw o", "00"},
        {"ecdsa-openssh-protected", {"ssh-keygen", "-q", "-t", "ecdsa", "-N", "pw e", "-C", "c", "-f", "{key}"},
         "pw e", "00"},
    };
    return cases;
}

// Each key converted, checked as a file (KeyIsConvertedToAnOpenSshFile),
// and logged in with (ConvertedKeyLogsIn, which needs the SSH test server).
class KsputtygenConversion : public ::testing::TestWithParam<KeyCase>
{
protected:
    // Makes the key, converts it to converted_ and checks what ksputtygen
    // replied and wrote; publicKey_ is the converted key's "type base64".
    void Convert()
    {
        const KeyCase& c = GetParam();
        const std::string program = ks::test::ProgramDir() + "/ksputtygen";
        const std::string dir = ks::test::MakeTempDir("keys");
        const std::string key = dir + "/" + c.name;
        converted_ = dir + "/" + c.name + ".converted";
        auto made = RunProgram(Expand(c.make, key));
        ASSERT_EQ(made.exit_code, 0) << made.err;

        const std::string input = "file " + key + "\nencrypted\npassword " + c.password + "\nload\nwrite " +
                                  converted_ + "\ncomment\ndata\n";
        auto r = RunProgram({program}, {}, input);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        auto replies = Lines(r.out);
        ASSERT_EQ(replies.size(), 7u) << r.out;
        EXPECT_EQ(replies[0], c.fileReply);
        EXPECT_EQ(replies[1], c.password.empty() ? "00" : "01");
        EXPECT_EQ(replies[2], "0");
        EXPECT_EQ(replies[3], "0");
        EXPECT_EQ(replies[4], "0");
        EXPECT_EQ(replies[5][0], '0');

        struct stat info {};
        ASSERT_EQ(stat(converted_.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        publicKey_ = PublicKeyOf(converted_);
        ASSERT_EQ(publicKey_.find("ssh-keygen failed"), std::string::npos) << publicKey_;
        // OpenSSH itself reads every source but PKCS#8 Ed25519 keys.
        if (std::string(c.name).rfind("ed25519-pkcs8", 0) != 0) {
            EXPECT_EQ(publicKey_, PublicKeyOf(key, c.password));
        }
        auto fp = RunProgram({"ssh-keygen", "-l", "-E", "sha256", "-f", converted_});
        std::istringstream fields(fp.out);
        std::string bits, fingerprint;
        fields >> bits >> fingerprint;
        EXPECT_EQ(replies[6], "0" + publicKey_.substr(0, publicKey_.find(' ')) + " " + fingerprint);
    }

    std::string converted_;
    std::string publicKey_;
};

TEST_P(KsputtygenConversion, KeyIsConvertedToAnOpenSshFile)
{
    Convert();
}

KS_CASES_NEED_ROOT("Keys/KsputtygenConversion.ConvertedKeyLogsIn/*", ks::test::kSshdPeerNeedsRoot);

TEST_P(KsputtygenConversion, ConvertedKeyLogsIn)
{
    ASSERT_NO_FATAL_FAILURE(Convert());
    SshdPeer peer;
    std::ofstream(peer.Dir() + "/authorized_keys", std::ios::app) << publicKey_ << " " << GetParam().name << "\n";
    peer.Start();
    ZovozoSession z;
    ASSERT_TRUE(z.Run("keyfile \"" + converted_ + "\""));
    EXPECT_TRUE(ZovozoSession::Succeeded(z.Open(peer, {})));
}

INSTANTIATE_TEST_SUITE_P(Keys, KsputtygenConversion, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 ch = ch == '-' ? '_' : ch;
                             }
                             return name;
                         });

TEST(Ksputtygen, SupportedKeysNeedNoConversionAndErrorsAreReplies)
{
    const std::string program = ks::test::ProgramDir() + "/ksputtygen";
    const std::string dir = ks::test::MakeTempDir("keys");
    const std::string key = dir + "/id";
    ASSERT_EQ(RunProgram({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "me@there", "-f", key}).exit_code, 0);
    std::ofstream(dir + "/text") << "just text\n";
    const std::string protectedKey = dir + "/pkcs8";
    ASSERT_EQ(RunProgram({"openssl", "genpkey", "-algorithm", "ed25519", "-aes-256-cbc", "-pass", "pass:right", "-out",
                          protectedKey})
                  .exit_code,
              0);

    const std::string input = "file " + key + "\nencrypted\nload\ncomment\ndata\n"
                              "file " + dir + "/text\nload\n"
                              "file " + dir + "/missing\n"
                              "file " + protectedKey + "\nencrypted\npassword wrong\nload\ncomment\nwrite " + dir +
                              "/never\n"
                              "password right\nload\nwrite " + dir + "/id\nbogus\n";
    auto r = RunProgram({program}, {}, input);
    ASSERT_EQ(r.exit_code, 0);
    auto replies = Lines(r.out);
    ASSERT_EQ(replies.size(), 18u) << r.out;
    // Known gap: libssh cannot export RSA keys read from a protected
    // OpenSSH file, so those are refused with advice instead.
    const std::string rsa = dir + "/rsa";
    ASSERT_EQ(RunProgram({"ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-N", "pw", "-f", rsa}).exit_code, 0);
    auto refused = Lines(RunProgram({program}, {}, "file " + rsa + "\npassword pw\nload\n").out);
    ASSERT_EQ(refused.size(), 3u);
    EXPECT_EQ(refused[2].rfind("2Cannot convert this password-protected key", 0), 0u) << refused[2];
    EXPECT_EQ(replies[0], "00");
    EXPECT_EQ(replies[1], "00");
    EXPECT_EQ(replies[2], "0");
    EXPECT_EQ(replies[3], "0me@there");
    EXPECT_EQ(replies[4].rfind("0ssh-ed25519 SHA256:", 0), 0u) << replies[4];
    EXPECT_EQ(replies[5][0], '2') << "not a key";
    EXPECT_EQ(replies[6][0], '2') << "nothing selected";
    EXPECT_EQ(replies[7][0], '2') << "missing file";
    EXPECT_EQ(replies[8], "01");
    EXPECT_EQ(replies[9], "01");
    EXPECT_EQ(replies[10], "0");
    EXPECT_EQ(replies[11], "2Wrong password");
    EXPECT_EQ(replies[12][0], '2') << "no key loaded";
    EXPECT_EQ(replies[13][0], '2') << "no key loaded";
    EXPECT_FALSE(std::ifstream(dir + "/never").good());
    EXPECT_EQ(replies[14], "0");
    EXPECT_EQ(replies[15], "0");
    EXPECT_EQ(replies[16], "0") << "an existing file is replaced";
    EXPECT_EQ(replies[17][0], '2');
}

}  // namespace
}  // namespace ks::zovozo::test
