// The trusted certificates kept in "trustedcerts.xml": which entries a read
// keeps, drops or skips, when the file is read again, what trusting writes,
// and two clients trusting at once.

#include "interface/app/ipc_mutex.h"
#include "interface/app/options.h"
#include "interface/app/settings_locations.h"
#include "interface/tab/verify_cert_dialog.h"

#include "engine/notification.h"
#include "interface_test_support.h"

#include <tinyxml.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using ks::test::ReadFile;
using ks::test::WriteFile;

// Parses hex through the dialog's own parser, so a malformed string gives an empty vector and thus
// a certificate without bytes.
std::vector<unsigned char> Bytes(const std::string& hex)
{
    return CVerifyCertDialog::HexToBytes(wxString::FromUTF8(hex));
}

// The default validity window spans the present, so a certificate counts as current unless a test
// passes its own dates. Empty bytes pass a null pointer with length 0.
CCertificate Certificate(const std::vector<unsigned char>& bytes, const wxDateTime& from = wxDateTime(1, wxDateTime::Jan, 2020),
                         const wxDateTime& to = wxDateTime(1, wxDateTime::Jan, 2090))
{
    return CCertificate(bytes.empty() ? nullptr : bytes.data(), static_cast<unsigned int>(bytes.size()), from, to,
                        wxS("01"), wxS("RSA"), 2048, wxS("RSA-SHA256"), wxS("AA:BB"), wxS("CC:DD"),
                        wxS("CN=Test CA"), wxS("CN=server"), {});
}

// Wraps the certificate as a one-element chain. The session strings are fixed, so requests differ
// only in host, port and certificate.
CCertificateNotification Request(const std::string& host, int port, const CCertificate& certificate)
{
    return CCertificateNotification(wxString::FromUTF8(host), port, wxS("TLS1.3"), wxS("ECDHE-X25519"),
                                    wxS("AES-256-GCM"), wxS("AEAD"), {certificate});
}

class TrustedCertificates : public ::testing::Test
{
protected:
    // Each test gets a fresh options store and its own temporary folder. The settings hook maps
    // every kind to "<dir><kind>.xml", which places "trustedcerts.xml" in dir_. The inter-process
    // lock files go to the same folder.
    void SetUp() override
    {
        ks::test::EnsureWx();
        COptions::Create(CLocalPath());
        dir_ = ks::test::MakeTempDir("settings") + "/";
        const wxString dir = wxString::FromUTF8(dir_);
        // previous_ keeps the old locations so TearDown can restore them.
        previous_ = SetSettingsLocations({[dir](const wxString& kind) { return dir + kind + wxS(".xml"); }, {}});
        CInterProcessMutex::SetLockDirectory(dir);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order, with the options store destroyed last.
        CInterProcessMutex::SetLockDirectory(wxString());
        SetSettingsLocations(previous_);
        COptions::Destroy();
    }

    std::string File() const { return dir_ + "trustedcerts.xml"; }

    // host:port of every Certificate in the file, in order.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> entries;
        TiXmlDocument doc;
        // A missing or unparsable file reads as no entries, so "nothing written" and "empty list"
        // look the same here.
        if (!doc.LoadFile(File().c_str())) {
            return entries;
        }
        // Walks Root/TrustedCerts/Certificate. A missing Host or Port element leaves that part
        // empty, e.g. ":21".
        TiXmlElement* certs = doc.RootElement() ? doc.RootElement()->FirstChildElement("TrustedCerts") : nullptr;
        for (TiXmlElement* c = certs ? certs->FirstChildElement("Certificate") : nullptr; c;
             c = c->NextSiblingElement("Certificate")) {
            auto text = [c](const char* name) {
                TiXmlElement* e = c->FirstChildElement(name);
                return std::string(e && e->GetText() ? e->GetText() : "");
            };
            entries.push_back(text("Host") + ":" + text("Port"));
        }
        return entries;
    }

    std::string dir_;
    SettingsLocations previous_;
};

TEST(TrustedCertificateHex, BytesAndTextBothWays)
{
    // Each byte prints as two upper-case digits, e.g. 0x0a becomes "0A".
    EXPECT_EQ(CVerifyCertDialog::BytesToHex({0x00, 0x0a, 0xff, 0x5c}), wxS("000AFF5C"));
    EXPECT_EQ(CVerifyCertDialog::HexToBytes(wxS("000AFF5C")), (std::vector<unsigned char>{0x00, 0x0a, 0xff, 0x5c}));
    // Odd length, a non-hex digit, a space or a sign each fail the whole string. The result is
    // empty, not the bytes parsed so far.
    for (const char* bad : {"0a", "ABC", "0G", "0 ", "+1"}) {
        EXPECT_TRUE(CVerifyCertDialog::HexToBytes(wxString::FromUTF8(bad)).empty()) << bad;
    }
}

TEST_F(TrustedCertificates, ReadingKeepsGoodEntriesDropsDamagedAndSkipsFutureOnes)
{
    // The fixture is in place before the verifier is created.
    WriteFile(File(), ReadFile(ks::test::SourceDir() + "/tests/interface/fixtures/trustedcerts/cleanup.xml"));
    CVerifyCertDialog verifier;

    struct Case
    {
        const char* host;
        int port;
        const char* hex;
        bool trusted;
    };
    // A match needs host, port and bytes all equal. Lower-case hex in the file does not match
    // upper-case request bytes. The expired and the not-yet-valid entries are both refused now.
    const Case cases[] = {
        {"ftp.example.org", 21, "0A1B2C", true},
        {"ftp.example.org", 2121, "0A1B2C", true},
        {"ftp.example.org", 990, "0A1B2C", false},    // another port
        {"www.example.org", 21, "0A1B2C", false},     // another host
        {"ftp.example.org", 21, "0A1B2D", false},     // other bytes
        {"lower.example.org", 21, "0A1B2D", false},   // lower-case hex in the file
        {"expired.example.org", 21, "0A1B32", false},
        {"future.example.org", 990, "0A1B35", false},  // valid only from 2099
    };
    for (const Case& c : cases) {
        // The streamed text names the failing case.
        EXPECT_EQ(verifier.IsTrusted(Request(c.host, c.port, Certificate(Bytes(c.hex)))), c.trusted)
            << c.host << ":" << c.port << " " << c.hex;
    }
    // Reading rewrites the file. The damaged, expired and duplicate entries go, but the
    // not-yet-valid one is kept for later.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"ftp.example.org:21", "future.example.org:990",
                                                   "ftp.example.org:2121"}))
        << "damaged, expired and duplicate entries leave the file; the future one stays";
}

TEST_F(TrustedCertificates, ACertificateWithoutBytesIsNeverTrusted)
{
    CVerifyCertDialog verifier;
    // With no bytes there is nothing to store, so trusting writes no entry.
    verifier.TrustPermanently(Request("h", 21, Certificate({})));
    EXPECT_FALSE(verifier.IsTrusted(Request("h", 21, Certificate({}))));
    EXPECT_TRUE(Entries().empty());
}

TEST_F(TrustedCertificates, TrustingWritesTheEntryThatALaterRunTrusts)
{
    // Times of day are included, so the check below shows that stored times keep their seconds.
    const wxDateTime from(2, wxDateTime::Mar, 2021, 10, 0, 0);
    const wxDateTime to(2, wxDateTime::Mar, 2080, 10, 0, 0);
    {
        CVerifyCertDialog verifier;
        // Trusting twice in one run yields a single entry. The block ends the verifier before the
        // file is read.
        verifier.TrustPermanently(Request("127.0.0.1", 2121, Certificate({0x30, 0x82, 0xab}, from, to)));
        verifier.TrustPermanently(Request("127.0.0.1", 2121, Certificate({0x30, 0x82, 0xab}, from, to)));
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"127.0.0.1:2121"})) << "trusted twice, written once";
    const std::string text = ReadFile(File());
    EXPECT_NE(text.find("<Data>3082AB</Data>"), std::string::npos) << text;
    // The stored times are whole seconds since the epoch. wxDateTime's value is in milliseconds,
    // hence the division by 1000.
    EXPECT_NE(text.find("<ActivationTime>" + std::to_string(from.GetValue().GetValue() / 1000) + "</ActivationTime>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<ExpirationTime>" + std::to_string(to.GetValue().GetValue() / 1000) + "</ExpirationTime>"),
              std::string::npos)
        << text;
    // Within an entry the order is Data, then Host, then Port.
    EXPECT_LT(text.find("<Data>"), text.find("<Host>"));
    EXPECT_LT(text.find("<Host>"), text.find("<Port>"));
    // The file is readable and writable by its owner only.
    EXPECT_EQ(ks::test::Mode(File()), 0600u);

    CVerifyCertDialog later;
    // A fresh verifier trusts from the file alone. Its request uses the default dates, not the
    // stored ones, so only bytes, host and port decide; the port alone decides the next line.
    EXPECT_TRUE(later.IsTrusted(Request("127.0.0.1", 2121, Certificate({0x30, 0x82, 0xab}))));
    EXPECT_FALSE(later.IsTrusted(Request("127.0.0.1", 2122, Certificate({0x30, 0x82, 0xab}))));
}

TEST_F(TrustedCertificates, KioskModeTwoTrustsForTheRunOnly)
{
    // With this kiosk setting, trusting lasts only for this verifier: nothing reaches the file,
    // and a new verifier refuses.
    COptions::Get()->SetIntOption(OPTION_DEFAULT_KIOSKMODE, 2);
    CVerifyCertDialog verifier;
    verifier.TrustPermanently(Request("h", 21, Certificate({1, 2, 3})));
    EXPECT_TRUE(verifier.IsTrusted(Request("h", 21, Certificate({1, 2, 3}))));
    EXPECT_TRUE(Entries().empty());
    EXPECT_FALSE(CVerifyCertDialog().IsTrusted(Request("h", 21, Certificate({1, 2, 3}))));
}

TEST_F(TrustedCertificates, TheFileIsReadAgainOnlyWhenItChanged)
{
    CVerifyCertDialog verifier;
    // This first trust creates the file and fills the list in memory.
    verifier.TrustPermanently(Request("h", 21, Certificate({1, 2, 3})));
    ASSERT_TRUE(verifier.IsTrusted(Request("h", 21, Certificate({1, 2, 3}))));

    // Another content under the same time stamp: the list in memory stays.
    struct stat before{};
    // Takes the stamps before the write. utimensat then puts both back exactly, nanoseconds
    // included.
    ASSERT_EQ(stat(File().c_str(), &before), 0);
    WriteFile(File(), "<?xml version=\"1.0\"?>\n<Kestrelon3><TrustedCerts/></Kestrelon3>\n");
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, File().c_str(), times, 0), 0);
    EXPECT_TRUE(verifier.IsTrusted(Request("h", 21, Certificate({1, 2, 3}))));

    // A new time stamp: read again.
    const timespec later[2] = {{before.st_mtim.tv_sec + 10, 0}, {before.st_mtim.tv_sec + 10, 0}};
    // Ten seconds past the old modification time, so the stamp differs. The rewritten empty list
    // then replaces the one in memory.
    ASSERT_EQ(utimensat(AT_FDCWD, File().c_str(), later, 0), 0);
    EXPECT_FALSE(verifier.IsTrusted(Request("h", 21, Certificate({1, 2, 3}))));
}

TEST_F(TrustedCertificates, TwoProcessesTrustingAtOnceLoseNoEntry)
{
    // Child 0 trusts ports 1000–1019 and child 1 ports 2000–2019. The sets never overlap, so 40
    // distinct entries are expected.
    constexpr int kEach = 20;
    std::vector<pid_t> children;
    for (int process = 0; process < 2; ++process) {
        // The child inherits the settings hook and lock directory, so both children write the same
        // file under the same lock.
        const pid_t pid = fork();
        if (pid == 0) {
            CVerifyCertDialog verifier;
            for (int i = 0; i < kEach; ++i) {
                verifier.TrustPermanently(
                    Request("127.0.0.1", 1000 * (process + 1) + i, Certificate({0x30, static_cast<unsigned char>(i)})));
            }
            // _exit skips test-framework and static teardown in the child, so only the parent
            // reports results.
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const std::vector<std::string> entries = Entries();
    // Counting distinct host:port pairs catches an entry lost when one child's write replaced the
    // other's.
    EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()).size(), 2u * kEach);
    // A fresh reader also shows that each entry kept its own bytes.
    CVerifyCertDialog reader;
    for (int process = 0; process < 2; ++process) {
        for (int i = 0; i < kEach; ++i) {
            EXPECT_TRUE(reader.IsTrusted(
                Request("127.0.0.1", 1000 * (process + 1) + i, Certificate({0x30, static_cast<unsigned char>(i)}))))
                << process << " " << i;
        }
    }
}

}  // namespace
