// Certificate checks against "trustedcerts.xml" with 500 entries: the
// request queue asks for every certificate that did not verify. The file is
// read again only when it changed, so a check is a lock, a look at the
// file's time stamp and a search of the list in memory; the reference is a
// plain std::set lookup of (host, port, bytes) without any file. A third
// case changes the file's time stamp before every check, so each check reads
// and parses the whole file again.

#include "engine/notification.h"
#include "interface/app/ipc_mutex.h"
#include "interface/app/options.h"
#include "interface/app/settings_locations.h"
#include "interface/tab/verify_cert_dialog.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kEntries = 500;
constexpr int kCertificateBytes = 1200;  // a typical DER server certificate

struct Entry
{
    std::string host;
    int port;
    std::vector<unsigned char> data;
};

CCertificateNotification Request(const Entry& entry)
{
    const CCertificate certificate(entry.data.data(), static_cast<unsigned int>(entry.data.size()),
                                   wxDateTime(1, wxDateTime::Jan, 2020), wxDateTime(1, wxDateTime::Jan, 2090),
                                   wxS("01"), wxS("RSA"), 2048, wxS("RSA-SHA256"), wxS("AA:BB"), wxS("CC:DD"),
                                   wxS("CN=Test CA"), wxS("CN=server"), {});
    return CCertificateNotification(wxString::FromUTF8(entry.host), entry.port, wxS("TLS1.3"), wxS("ECDHE-X25519"),
                                    wxS("AES-256-GCM"), wxS("AEAD"), {certificate});
}

// The settings folder with its trusted file of kEntries certificates.
class Fixture
{
public:
    Fixture()
    {
        wxInitialize();
        char pattern[] = "/tmp/ks-trusted-bench-XXXXXX";
        if (!mkdtemp(pattern)) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        dir_ = std::string(pattern) + "/";
        setenv("XDG_CONFIG_HOME", pattern, 1);
        COptions::Create(CLocalPath());
        const wxString dir = wxString::FromUTF8(dir_);
        SetSettingsLocations({[dir](const wxString& kind) { return dir + kind + wxS(".xml"); }, {}});
        CInterProcessMutex::SetLockDirectory(dir);

        std::mt19937 random(42);
        std::ofstream file(dir_ + "trustedcerts.xml");
        file << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Kestrelon3>\n<TrustedCerts>\n";
        for (int i = 0; i < kEntries; ++i) {
            Entry entry{"host" + std::to_string(i % 50) + ".example", 990 + i / 50, {}};
            for (int b = 0; b < kCertificateBytes; ++b) {
                entry.data.push_back(static_cast<unsigned char>(random()));
            }
            file << "<Certificate><Data>"
                 << CVerifyCertDialog::BytesToHex(entry.data).utf8_string()
                 << "</Data><ActivationTime>1577836800</ActivationTime><ExpirationTime>3786825600</ExpirationTime>"
                 << "<Host>" << entry.host << "</Host><Port>" << entry.port << "</Port></Certificate>\n";
            entries.push_back(std::move(entry));
        }
        file << "</TrustedCerts>\n</Kestrelon3>\n";
    }

    ~Fixture() { std::filesystem::remove_all(dir_); }

    void Touch() const
    {
        static long stamp = 1700000000;
        ++stamp;
        const timespec times[2] = {{stamp, 0}, {stamp, 0}};
        utimensat(AT_FDCWD, (dir_ + "trustedcerts.xml").c_str(), times, 0);
    }

    std::vector<Entry> entries;

private:
    std::string dir_;
};

Fixture& Get()
{
    static Fixture fixture;
    return fixture;
}

// Every 7th check asks for an unknown certificate, the rest for entries
// spread over the file.
std::vector<CCertificateNotification> Requests()
{
    std::vector<CCertificateNotification> requests;
    for (int i = 0; i < 70; ++i) {
        Entry entry = Get().entries[static_cast<size_t>(i * 37 % kEntries)];
        if (i % 7 == 0) {
            entry.data[kCertificateBytes / 2] ^= 0xff;
        }
        requests.push_back(Request(entry));
    }
    return requests;
}

void BM_TrustedFileUnchanged(benchmark::State& state)
{
    const std::vector<CCertificateNotification> requests = Requests();
    CVerifyCertDialog verifier;
    size_t i = 0;
    int trusted = 0;
    for (auto _ : state) {
        trusted += verifier.IsTrusted(requests[i++ % requests.size()]);
    }
    benchmark::DoNotOptimize(trusted);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrustedFileUnchanged);

void BM_TrustedFileChangedEachTime(benchmark::State& state)
{
    const std::vector<CCertificateNotification> requests = Requests();
    CVerifyCertDialog verifier;
    size_t i = 0;
    int trusted = 0;
    for (auto _ : state) {
        Get().Touch();
        trusted += verifier.IsTrusted(requests[i++ % requests.size()]);
    }
    benchmark::DoNotOptimize(trusted);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrustedFileChangedEachTime);

// The reference: the same questions answered from a std::set in memory
// (the certificate's bytes taken from the request, as the verifier does).
void BM_ReferenceSetLookup(benchmark::State& state)
{
    const std::vector<CCertificateNotification> requests = Requests();
    std::set<std::tuple<wxString, int, std::vector<unsigned char>>> set;
    for (const Entry& entry : Get().entries) {
        set.emplace(wxString::FromUTF8(entry.host), entry.port, entry.data);
    }
    size_t i = 0;
    int trusted = 0;
    for (auto _ : state) {
        const CCertificateNotification& request = requests[i++ % requests.size()];
        const std::vector<CCertificate> chain = request.GetCertificates();
        unsigned int len = 0;
        const unsigned char* raw = chain.front().GetRawData(len);
        trusted += set.count({request.GetHost(), request.GetPort(), std::vector<unsigned char>(raw, raw + len)}) > 0;
    }
    benchmark::DoNotOptimize(trusted);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReferenceSetLookup);

}  // namespace
