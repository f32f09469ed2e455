/*
 * Shared fixture for the updater tests: SetUp points the Downloads folder, SSL_CERT_FILE, the
 * options and a CUpdateService override at per-test values, and each test then starts a check
 * server and, when the reply names an installer, an installer server before MakeUpdater or Check.
 * InstallerLine needs the installer server already started, since it reads that server's URL, the
 * generated bytes and their hash. Check starts a check, and WaitWhileBusy runs the GUI events
 * until the state leaves checking and downloading; StateRecorder keeps every announced state.
 * TearDown detaches the recorder and undoes the override and options.
 */
#pragma once

// The update check against local stand-ins: the update service (the
// scriptable HTTPS server answering "update.php", its certificate from
// authority A, which is the pin) and the installer server (nginx, its
// certificate from authority B, which SSL_CERT_FILE names). The Downloads
// folder is a folder of the test's, named in the test's user-dirs.dirs.

#include "engine/kestrelon_engine_context.h"
#include "interface/app/options.h"
#include "interface/update/update_service.h"
#include "interface/update/updater.h"

#include "interface_test_support.h"
#include "support/http_peer.h"
#include "support/nginx_peer.h"
#include "support/peer_process.h"
#include "support/test_certificates.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ks::test {

// Every state the updater announced.
class StateRecorder final : public CUpdateHandler
{
public:
    // Only the state is kept; the build passed alongside it is ignored.
    void OnUpdateState(UpdateCheckState state, const t_build&) override { states.push_back(state); }
    std::vector<UpdateCheckState> states;
};

inline std::string Sha512Of(const std::string& file)
{
    // sha512sum prints the 128 hex digits first, then the file name; the substring keeps just the
    // digits.
    const ProgramResult r = RunProgram({"sha512sum", file});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out.substr(0, 128);
}

class UpdateFixture : public ::testing::Test
{
protected:
    // wxWidgets' base; gui tests start a whole GUI instead.
    virtual void StartWx() { EnsureWx(); }

    // Fixed UTC keeps time-based values stable, and user-dirs.dirs sends the updater's Downloads
    // folder to a fresh temporary folder; XDG_CONFIG_HOME must be set.
    void SetUp() override
    {
        StartWx();
        setenv("TZ", "UTC", 1);
        tzset();
        downloads = MakeTempDir("Downloads");
        const char* config = std::getenv("XDG_CONFIG_HOME");
        ASSERT_TRUE(config);
        WriteFile(std::string(config) + "/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + downloads + "\"\n");
        // The installer server's authority; the pin is authority A's root.
        setenv("SSL_CERT_FILE", authorityB.CaFile().c_str(), 1);
        // The options exist before the service is filled and before any updater reads them.
        COptions::Create(CLocalPath());
        service.rootPem = ReadFile(authorityA.CaFile());
        service.version = "3.0.1";
        service.buildType = "official";
        service.buildDate = wxDateTime(1, wxDateTime::Jan, 2026);
        service.host = "x86_64-linux-gnu";
        UseService();
    }

    // The recorder is detached first so teardown announces nothing to it; the updater is reset
    // before the context it was built from, and the override is cleared before the service member
    // it points to goes away.
    void TearDown() override
    {
        if (updater) {
            updater->RemoveHandler(recorder);
        }
        updater.reset();
        context.reset();
        CUpdateService::OverrideForTests(nullptr);
        COptions::Destroy();
    }

    void UseService() { CUpdateService::OverrideForTests(&service); }

    // The update service, answering `reply`, with a certificate of
    // authority A unless the test gives another one (certificate, key).
    void StartCheckServer(const std::string& reply, const std::string& cert = std::string(),
                          const std::string& key = std::string())
    {
        // Assigning a new server destroys the previous one, so a test can switch replies mid-test.
        checkServer = std::make_unique<HttpPeer>();
        checkServer->AddRoute({"/update.php", 200, reply});
        // With no certificate given, the server uses one from authority A, the pin the check
        // trusts.
        if (cert.empty()) {
            const ServerCertificate a = authorityA.Valid();
            checkServer->UseTls(a.cert_file, a.key_file);
        }
        else {
            checkServer->UseTls(cert, key);
        }
        checkServer->Start();
        service.checkUrl = wxString::FromUTF8(checkServer->BaseUrl() + "/update.php");
        UseService();
    }

    // nginx with the installer `name` holding `size` bytes, its certificate
    // from `authority`.
    void StartInstallerServer(TestCertificates& authority, size_t size = 200 * 1024 + 5,
                              const std::string& name = "setup_3.0.2.exe")
    {
        NginxPeer::Options o;
        const ServerCertificate cert = authority.Valid();
        o.cert_file = cert.cert_file;
        o.key_file = cert.key_file;
        installerServer = std::make_unique<NginxPeer>(o);
        installer = RandomBytes(size);
        WriteFile(installerServer->Root() + "/" + name, installer);
        installerHash = Sha512Of(installerServer->Root() + "/" + name);
        installerServer->Start();
    }

    // Builds one reply line "kind version url size sha512 hash", e.g. "release 3.0.2 <url> 204805
    // sha512 <128 hex digits>". A non-empty hash overrides the real one.
    std::string InstallerLine(const std::string& kind, const std::string& version,
                              const std::string& name = "setup_3.0.2.exe", std::string hash = std::string())
    {
        if (hash.empty()) {
            hash = installerHash;
        }
        return kind + " " + version + " " + installerServer->HttpsUrl("/" + name) + " " +
               std::to_string(installer.size()) + " sha512 " + hash + "\n";
    }

    void MakeUpdater()
    {
        // The recorder is attached right after construction, so it sees every state from the first
        // check on.
        context = std::make_unique<CKestrelonEngineContext>(*COptions::Get());
        updater = std::make_unique<CUpdater>(*context);
        updater->AddHandler(recorder);
    }

    // Runs the GUI thread's events until the updater rests.
    UpdateCheckState WaitWhileBusy()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            // The updater's results arrive as events, so they must be processed on this thread for
            // the state to change.
            ProcessPendingEvents();
            const UpdateCheckState s = updater->GetState();
            if (s != UpdateCheckState::checking && s != UpdateCheckState::downloading) {
                return s;
            }
            // On timeout it reports a failure and returns the busy state instead of throwing, so
            // the test goes on.
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the updater did not come to rest";
                return s;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    UpdateCheckState Check()
    {
        if (!updater) {
            MakeUpdater();
        }
        // A false return from StartCheck fails the test, but the wait still runs and returns the
        // current state.
        EXPECT_TRUE(updater->StartCheck());
        return WaitWhileBusy();
    }

    bool LogHas(const std::string& text) const
    {
        return updater->GetLog().utf8_string().find(text) != std::string::npos;
    }

    std::string LogText() const { return updater->GetLog().utf8_string(); }

    // GET requests of the installer in nginx's access log.
    int InstallerRequests(const std::string& status = std::string()) const
    {
        const std::string log = ReadFile(installerServer->AccessLog());
        int count = 0;
        size_t pos = 0;
        const std::string needle = "GET /setup";
        while ((pos = log.find(needle, pos)) != std::string::npos) {
            const size_t end = log.find('\n', pos);
            const std::string line = log.substr(pos, end - pos);
            if (status.empty() || line.find("\" " + status + " ") != std::string::npos) {
                ++count;
            }
            pos = end;
        }
        return count;
    }

    // Xorshift steps from a fixed seed, so every run serves the same bytes and the same hash.
    static std::string RandomBytes(size_t size)
    {
        std::string data(size, '\0');
        uint32_t x = 2463534242u;
        for (char& c : data) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
        return data;
    }

    // The temporary name the tests expect under the cache folder: "ksupdate_" plus the hash's
    // first 16 hex digits plus ".tmp".
    std::string TempFile() const
    {
        return std::string(std::getenv("XDG_CACHE_HOME")) + "/kestrelon/ksupdate_" + installerHash.substr(0, 16) +
               ".tmp";
    }

    TestCertificates authorityA;
    TestCertificates authorityB;
    CUpdateService service;
    std::string downloads;
    std::unique_ptr<HttpPeer> checkServer;
    std::unique_ptr<NginxPeer> installerServer;
    std::string installer;
    std::string installerHash;
    std::unique_ptr<CKestrelonEngineContext> context;
    std::unique_ptr<CUpdater> updater;
    StateRecorder recorder;
};

}  // namespace ks::test
