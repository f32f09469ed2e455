// The update check against its local stand-ins: the reply's outcomes, the
// choice among release, beta and nightly, the installer downloaded,
// resumed, reused, renamed and verified, and the two trust rules (the
// check trusts the pinned root alone, the installer what SSL_CERT_FILE
// names).

#include "update_test_support.h"

#include "engine/option_index.h"
#include "interface/app/option_table.h"

#include <sys/stat.h>

namespace {

using ks::test::ReadFile;
using ks::test::UpdateFixture;
using ks::test::WriteFile;

using State = UpdateCheckState;

// Uses the base's plain wx start, without a GUI session.
class UpdaterPeer : public UpdateFixture
{};

TEST_F(UpdaterPeer, SameVersionIsIdleAndAHigherOneWithoutUpdatesIsOnlyAnnounced)
{
    // An empty build type is logged as "custom"; "release 3.0.1\n" is 7 + 1 + 5 + 1 = 14 bytes,
    // the count the log must show.
    service.buildType = "";
    StartCheckServer("release 3.0.1\n");
    EXPECT_EQ(Check(), State::idle);
    EXPECT_TRUE(LogHas("Own build type: custom")) << LogText();
    EXPECT_TRUE(LogHas("Parsing 14 bytes of version information.")) << LogText();

    // The query names this build.
    const auto requests = checkServer->Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& target = requests[0].target;
    // The query must start with the platform and version taken from the service, then carry the OS
    // details.
    EXPECT_EQ(target.rfind("/update.php?platform=x86_64-linux-gnu&version=3.0.1&osversion=", 0), 0u) << target;
    EXPECT_NE(target.find("&osarch=64&cpuid="), std::string::npos) << target;

    StartInstallerServer(authorityB);
    // For this build a higher release is only announced: its URL is left empty and the installer
    // server sees no request.
    StartCheckServer(InstallerLine("release", "3.0.2") + "\nNews of 3.0.2\n");
    EXPECT_EQ(Check(), State::new_version);
    EXPECT_EQ(updater->AvailableBuild().version_, "3.0.2");
    EXPECT_TRUE(updater->AvailableBuild().url_.empty());
    EXPECT_EQ(updater->GetChangelog(), "News of 3.0.2");
    EXPECT_EQ(InstallerRequests(), 0);
    // The reply is kept for the next start.
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_UPDATECHECK_NEWVERSION).utf8_string(),
              InstallerLine("release", "3.0.2") + "\nNews of 3.0.2\n");
}

TEST_F(UpdaterPeer, InitTakesTheStoredReplyAndContinuesTheInstaller)
{
    StartInstallerServer(authorityB);
    // No automatic check: only the reply of an earlier run counts.
    COptions::Get()->SetIntOption(OPTION_UPDATECHECK, 0);
    COptions::Get()->SetStringOption(OPTION_UPDATECHECK_NEWVERSION,
                                     wxString::FromUTF8(InstallerLine("release", "3.0.2")));
    MakeUpdater();
    // The instance is registered by Init, not by construction, and is cleared again when the
    // updater is destroyed.
    EXPECT_EQ(CUpdater::GetInstance(), nullptr);
    updater->Init();
    EXPECT_EQ(CUpdater::GetInstance(), updater.get());
    EXPECT_EQ(updater->GetState(), State::downloading);
    EXPECT_EQ(WaitWhileBusy(), State::ready) << LogText();
    EXPECT_TRUE(ReadFile(downloads + "/setup_3.0.2.exe") == installer);
    // No check server was ever started: the download came from the stored reply alone.
    EXPECT_EQ(checkServer, nullptr);

    // While nothing is due, the dialog's call checks nothing either.
    COptions::Get()->SetStringOption(OPTION_UPDATECHECK_LASTDATE,
                                     wxDateTime::Now().Format("%Y-%m-%d %H:%M:%S"));
    updater->CheckOrRetry();
    EXPECT_EQ(updater->GetState(), State::ready);
    updater.reset();
    EXPECT_EQ(CUpdater::GetInstance(), nullptr);
}

TEST_F(UpdaterPeer, AnUpdatableBuildDownloadsVerifiesAndPlacesTheInstaller)
{
    StartInstallerServer(authorityB);
    // The change log drops the first line's leading spaces and the trailing blank lines but keeps
    // the indentation of "fixes".
    StartCheckServer(InstallerLine("release", "3.0.2") + "\n  3.0.2 (2026-02-01)\n  fixes\n\n");
    EXPECT_EQ(Check(), State::ready) << LogText();
    const std::vector<State> expected{State::checking, State::downloading, State::ready};
    EXPECT_EQ(recorder.states, expected);

    const std::string placed = downloads + "/setup_3.0.2.exe";
    EXPECT_EQ(updater->DownloadedFile().utf8_string(), placed);
    EXPECT_TRUE(ReadFile(placed) == installer);
    EXPECT_EQ(updater->BytesDownloaded(), installer.size());
    // Once the installer is placed in Downloads, the temporary file is gone.
    EXPECT_FALSE(ks::test::Exists(TempFile()));
    EXPECT_TRUE(LogHas("Found new release 3.0.2")) << LogText();
    EXPECT_TRUE(LogHas("Checksum match on file ")) << LogText();
    EXPECT_TRUE(LogHas("Local file is " + placed)) << LogText();
    EXPECT_EQ(updater->GetChangelog(), "3.0.2 (2026-02-01)\n  fixes");

    // The temporary folder is private to the user.
    struct stat st;
    ASSERT_EQ(stat((std::string(std::getenv("XDG_CACHE_HOME")) + "/kestrelon").c_str(), &st), 0);
    // Only the permission bits are compared: owner read, write and search, nothing for group or
    // others.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// One case: the beta-check option value and the version the updater must choose from a reply
// offering all three kinds.
struct ChoiceCase
{
    int checkBeta;
    const char* expected;
};

class UpdaterChoice : public UpdaterPeer, public ::testing::WithParamInterface<ChoiceCase>
{};

TEST_P(UpdaterChoice, TheSettingChoosesAmongReleaseBetaAndNightly)
{
    // Values 0, 1 and 2 pick the release, beta and nightly lines respectively.
    COptions::Get()->SetIntOption(OPTION_UPDATECHECK_CHECKBETA, GetParam().checkBeta);
    StartInstallerServer(authorityB);
    StartCheckServer(InstallerLine("release", "3.0.2") + InstallerLine("beta", "3.1.0-beta1") +
                     InstallerLine("nightly", "2026-06-01"));
    EXPECT_EQ(Check(), State::ready) << LogText();
    EXPECT_EQ(updater->AvailableBuild().version_, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Setting, UpdaterChoice,
                         ::testing::Values(ChoiceCase{0, "3.0.2"}, ChoiceCase{1, "3.1.0-beta1"},
                                           ChoiceCase{2, "2026-06-01"}));

TEST_F(UpdaterPeer, APartialTemporaryFileIsResumed)
{
    StartInstallerServer(authorityB);
    StartCheckServer(InstallerLine("release", "3.0.2"));
    MakeUpdater();
    // mkdir must succeed, so the cache folder does not exist before the updater's first check.
    ASSERT_EQ(mkdir((std::string(std::getenv("XDG_CACHE_HOME")) + "/kestrelon").c_str(), 0700), 0);
    // 70000 of 204805 bytes: the rest must come in a single request answered 206, with no full
    // GET.
    WriteFile(TempFile(), installer.substr(0, 70000));

    EXPECT_EQ(Check(), State::ready) << LogText();
    EXPECT_TRUE(ReadFile(downloads + "/setup_3.0.2.exe") == installer);
    EXPECT_EQ(InstallerRequests("206"), 1);
    EXPECT_EQ(InstallerRequests(), 1);
}

TEST_F(UpdaterPeer, ACompleteTemporaryFileIsVerifiedWithoutDownloading)
{
    StartInstallerServer(authorityB);
    StartCheckServer(InstallerLine("release", "3.0.2"));
    ASSERT_EQ(mkdir((std::string(std::getenv("XDG_CACHE_HOME")) + "/kestrelon").c_str(), 0700), 0);
    // A complete temporary file whose hash matches is placed without any request.
    WriteFile(TempFile(), installer);

    EXPECT_EQ(Check(), State::ready) << LogText();
    EXPECT_TRUE(ReadFile(downloads + "/setup_3.0.2.exe") == installer);
    EXPECT_EQ(InstallerRequests(), 0);
}

TEST_F(UpdaterPeer, AnInstallerAlreadyInDownloadsIsReusedAndAnotherFileOfItsNameKept)
{
    StartInstallerServer(authorityB);
    StartCheckServer(InstallerLine("release", "3.0.2"));
    // A file in Downloads with matching content is reused as the download, so nothing is
    // requested.
    WriteFile(downloads + "/setup_3.0.2.exe", installer);
    EXPECT_EQ(Check(), State::ready) << LogText();
    EXPECT_EQ(updater->DownloadedFile().utf8_string(), downloads + "/setup_3.0.2.exe");
    EXPECT_EQ(InstallerRequests(), 0);

    // Another file of that name stays; the installer takes the next name.
    WriteFile(downloads + "/setup_3.0.2.exe", "something else");
    EXPECT_EQ(Check(), State::ready) << LogText();
    EXPECT_EQ(updater->DownloadedFile().utf8_string(), downloads + "/setup_3.0.2 (2).exe");
    EXPECT_EQ(ReadFile(downloads + "/setup_3.0.2.exe"), "something else");
    EXPECT_TRUE(ReadFile(downloads + "/setup_3.0.2 (2).exe") == installer);
    EXPECT_EQ(InstallerRequests(), 1);
}

TEST_F(UpdaterPeer, AWrongHashDeletesTheDownloadAndAnUpperCaseHashIsAccepted)
{
    StartInstallerServer(authorityB);
    std::string wrong = installerHash;
    // Flipping the sixth digit between '0' and '1' makes the hash differ from the real one.
    wrong[5] = wrong[5] == '0' ? '1' : '0';
    StartCheckServer(InstallerLine("release", "3.0.2", "setup_3.0.2.exe", wrong));
    EXPECT_EQ(Check(), State::new_version) << LogText();
    EXPECT_TRUE(LogHas("Checksum mismatch on file ")) << LogText();
    EXPECT_FALSE(ks::test::Exists(downloads + "/setup_3.0.2.exe"));
    // The temporary file is named after the expected hash, here the wrong one, and it is deleted
    // too.
    EXPECT_FALSE(ks::test::Exists(std::string(std::getenv("XDG_CACHE_HOME")) + "/kestrelon/ksupdate_" +
                                  wrong.substr(0, 16) + ".tmp"));

    std::string upper = installerHash;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Upper-case hex digits are accepted as the same hash.
    StartCheckServer(InstallerLine("release", "3.0.2", "setup_3.0.2.exe", upper));
    EXPECT_EQ(Check(), State::ready) << LogText();
    EXPECT_TRUE(ReadFile(downloads + "/setup_3.0.2.exe") == installer);
}

TEST_F(UpdaterPeer, ARepliesWithATabOrOverTheLimitFail)
{
    StartCheckServer("release\t3.0.2\n");
    EXPECT_EQ(Check(), State::failed);
    EXPECT_TRUE(LogHas("Received invalid character in version information")) << LogText();

    // A reply of 131073 bytes is rejected as too large.
    StartCheckServer(std::string(131073, 'a'));
    EXPECT_EQ(Check(), State::failed);
    EXPECT_TRUE(LogHas("Received version information is too large")) << LogText();
}

TEST_F(UpdaterPeer, TheCheckTrustsThePinnedRootAlone)
{
    // Authority B is what SSL_CERT_FILE names, but not the pin.
    const ks::test::ServerCertificate b = authorityB.Valid();
    // A server certified by B fails the check even though SSL_CERT_FILE names B.
    StartCheckServer("release 3.0.1\n", b.cert_file, b.key_file);
    EXPECT_EQ(Check(), State::failed) << LogText();

    // Appending the pinned root to that chain changes nothing.
    const std::string chain = ks::test::MakeTempDir("chain") + "/chain.pem";
    WriteFile(chain, ReadFile(b.cert_file) + ReadFile(authorityA.CaFile()));
    StartCheckServer("release 3.0.1\n", chain, b.key_file);
    EXPECT_EQ(Check(), State::failed) << LogText();
    // No request reached the server, so the connection was refused before any HTTP was sent.
    EXPECT_EQ(checkServer->Requests().size(), 0u);
}

TEST_F(UpdaterPeer, TheInstallerTrustsWhatEveryConnectionTrusts)
{
    // Certified by the pin only, which SSL_CERT_FILE does not name.
    StartInstallerServer(authorityA);
    StartCheckServer(InstallerLine("release", "3.0.2"));
    EXPECT_EQ(Check(), State::new_version) << LogText();
    EXPECT_EQ(InstallerRequests(), 0);
    EXPECT_FALSE(ks::test::Exists(downloads + "/setup_3.0.2.exe"));
}

TEST_F(UpdaterPeer, ARedirectOfTheInstallerToPlainHttpIsRefused)
{
    StartInstallerServer(authorityB);
    const std::string redirect = installerServer->HttpsUrl("/moved/setup_3.0.2.exe");
    const std::string line = "release 3.0.2 " + redirect + " " + std::to_string(installer.size()) + " sha512 " +
                             installerHash + "\n";
    // nginx's own redirect to the same server over https is followed.
    StartCheckServer(line);
    EXPECT_EQ(Check(), State::ready) << LogText();

    ks::test::HttpPeer toHttp;
    const ks::test::ServerCertificate b = authorityB.Valid();
    toHttp.UseTls(b.cert_file, b.key_file);
    toHttp.AddRoute({"/setup_3.0.2.exe", 302, "", {{"Location", installerServer->HttpUrl("/setup_3.0.2.exe")}}});
    toHttp.Start();
    // The placed file is removed so the next check cannot simply reuse it.
    ASSERT_EQ(unlink((downloads + "/setup_3.0.2.exe").c_str()), 0);
    StartCheckServer("release 3.0.3 " + toHttp.BaseUrl() + "/setup_3.0.2.exe " + std::to_string(installer.size()) +
                     " sha512 " + installerHash + "\n");
    EXPECT_EQ(Check(), State::new_version) << LogText();
    EXPECT_TRUE(LogHas("Redirection to")) << LogText();
    // Still one request: the redirected plain http URL was never fetched, so the installer
    // server's log holds only the earlier GET.
    EXPECT_EQ(InstallerRequests(), 1);
}

}  // namespace
