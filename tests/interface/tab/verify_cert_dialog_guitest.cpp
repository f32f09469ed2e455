// The certificate dialog shown for request objects: what it shows for each
// verification result and date, which answers it allows, and what the
// answers leave behind (the run's list, "trustedcerts.xml").

#include "interface/app/ipc_mutex.h"
#include "interface/app/options.h"
#include "interface/app/settings_locations.h"
#include "interface/tab/verify_cert_dialog.h"

#include "engine/notification.h"
#include "dialog_driver.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/choice.h>
#include <wx/statbmp.h>

#include <fstream>
#include <sys/stat.h>

namespace {

using ks::test::AskGui;
using ks::test::ClickControl;
using ks::test::ControlEnabled;
using ks::test::ControlLabel;
using ks::test::ControlShown;
using ks::test::GuiSession;
using ks::test::OnGuiThread;
using ks::test::TopControl;
using ks::test::TopModalDialog;
using ks::test::WhileShown;

// The bytes are 0x30, 0x82 and a tag, so tags tell certificates apart. Days count from now: a
// negative end is expired, a positive start is not yet valid.
CCertificate Certificate(unsigned char tag, int fromDays, int toDays, const wxString& subject,
                         std::vector<wxString> altNames = {})
{
    const unsigned char bytes[] = {0x30, 0x82, tag};
    const wxDateTime now = wxDateTime::Now();
    return CCertificate(bytes, sizeof bytes, now + wxDateSpan::Days(fromDays), now + wxDateSpan::Days(toDays),
                        wxS("4f:2a:01"), wxS("RSA"), 2048, wxS("RSA-SHA256"),
                        wxS("8E:1F:60:9B:71:0A:3C:55:AF:22:91:4D:B3:6E:07:C8:5A:19:E2:44:9F:D0:37:6B:A8:13:CC:5E:72:09:B1:F4"),
                        wxS("A1:B2:C3:D4:E5:F6:07:18:29:3A:4B:5C:6D:7E:8F:90:A1:B2:C3:D4"),
                        wxS("CN=Kestrelon Test CA,O=Kestrelon Tests,C=DE"), subject, std::move(altNames));
}

// failures is a bit set of CERTVERIFY_ values, and 0 reads as verified.
CCertificateNotification Request(std::vector<CCertificate> chain, unsigned int failures, int port = 2121)
{
    CCertificateNotification request(wxS("127.0.0.1"), port, wxS("TLS1.3"), wxS("ECDHE-SECP256R1"),
                                     wxS("AES-256-GCM"), wxS("AEAD"), chain);
    request.SetVerifyResult(failures);
    return request;
}

class VerifyCertDialogGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GuiSession::Get();
        // The static flag survives across tests, so the XRC resources load once per process.
        static bool loaded = false;
        if (!loaded) {
            GuiSession::LoadResources(ks::test::SourceDir() + "/resources/xrc/requests.xrc");
            loaded = true;
        }
        COptions::Create(CLocalPath());
        dir_ = ks::test::MakeTempDir("settings") + "/";
        const wxString dir = wxString::FromUTF8(dir_);
        previous_ = SetSettingsLocations({[dir](const wxString& kind) { return dir + kind + wxS(".xml"); }, {}});
        CInterProcessMutex::SetLockDirectory(dir);
    }
    void TearDown() override
    {
        CInterProcessMutex::SetLockDirectory(wxString());
        SetSettingsLocations(previous_);
        COptions::Destroy();
    }

    // Only existence is checked, because each test starts in an empty folder.
    bool FileWritten() const
    {
        struct stat st{};
        return stat((dir_ + "trustedcerts.xml").c_str(), &st) == 0;
    }

    // Shows the dialog for `request`; `user` acts on the window.
    void Show(CVerifyCertDialog& verifier, CCertificateNotification& request, bool displayOnly,
              const std::function<void(const std::string& window)>& user)
    {
        // The window title tells the modes apart: details for display only, a question otherwise.
        const std::string title = displayOnly ? "^Certificate details$" : "^Unknown certificate$";
        const std::string failure =
            WhileShown([&] { verifier.ShowVerificationDialog(request, displayOnly); },
                       [&] { user(GuiSession::Get().Display().FindWindow(title)); });
        // Any non-empty result from WhileShown fails the test.
        EXPECT_EQ(failure, "");
    }

    std::string dir_;
    SettingsLocations previous_;
};

// The verification result with the wrapping's line breaks taken out.
std::string VerifyResult()
{
    std::string text = ControlLabel("ID_VERIFYRESULT");
    for (char& c : text) {
        // The label wraps, so each '\n' becomes a space. Tests can then compare whole sentences,
        // e.g. the two joined sentences of the revoked case.
        c = c == '\n' ? ' ' : c;
    }
    return text;
}

bool WarningShown()
{
    // Runs on the GUI thread. The warning counts as shown only when the image control exists and
    // holds a valid bitmap.
    return AskGui<bool>([] {
        auto* image = dynamic_cast<wxStaticBitmap*>(TopControl("ID_IMAGE"));
        return image && image->GetBitmap().IsOk();
    });
}

TEST_F(VerifyCertDialogGui, SelfSignedAskedWithItsReasonAndTrustedAlways)
{
    CVerifyCertDialog verifier;
    auto request = Request({Certificate(1, -30, 300, wxS("CN=127.0.0.1,O=晨帆云盘,OU=存储,OU=Transfers"),
                                        {wxS("127.0.0.1"), wxS("localhost")})},
                           CERTVERIFY_UNKNOWN_ISSUER);
    Show(verifier, request, false, [&](const std::string& window) {
        // A single failure bit gives a single sentence.
        EXPECT_EQ(VerifyResult(),
                  "The certificate was not issued by a trusted certificate authority.");
        EXPECT_EQ(ControlLabel("ID_HOST"), "127.0.0.1:2121");
        EXPECT_EQ(ControlLabel("ID_PROTOCOL"), "TLS1.3");
        EXPECT_FALSE(ControlShown("ID_CHAIN")) << "one certificate: no chain choice";
        EXPECT_FALSE(WarningShown());
        EXPECT_TRUE(ControlEnabled("ID_ALWAYS"));
        // 95 characters: 48, a line break, 47.
        const std::string sha256 = ControlLabel("ID_FINGERPRINT_SHA256");
        // The first 48 characters are 16 "XX:" groups, so the break comes right after a colon; the
        // size counts the break too.
        EXPECT_EQ(sha256.find('\n'), 48u) << sha256;
        EXPECT_EQ(sha256.size(), 96u);
        GuiSession::Get().Display().Screenshot(window, "certificate-self-signed");
        ClickControl(window, "ID_ALWAYS");
        // OK is clicked only once the box reads as checked, so the dialog closes with Always set.
        EXPECT_TRUE(ks::test::WaitChecked("ID_ALWAYS", true));
        ClickControl(window, "wxID_OK");
    });
    // OK with Always trusts the request, writes the file, and a new verifier trusts it.
    EXPECT_TRUE(request.IsTrusted());
    EXPECT_TRUE(FileWritten());
    CVerifyCertDialog later;
    EXPECT_TRUE(later.IsTrusted(request)) << "kept for later runs";
}

TEST_F(VerifyCertDialogGui, DateWarningsAndRevocationAllowTheRunOnly)
{
    struct Case
    {
        const char* what;
        int fromDays;
        int toDays;
        unsigned int failures;
        const char* result;
        const char* shot;
    };
    // Each date or revocation failure shows the warning image and disables Always. OK still
    // trusts, but only for this verifier.
    const Case cases[] = {
        {"expired", -400, -1, CERTVERIFY_EXPIRED, "The certificate has expired.", "certificate-expired"},
        {"not yet valid", 10, 400, CERTVERIFY_NOT_YET_VALID, "The certificate is not yet valid.", ""},
        {"revoked", -30, 300, CERTVERIFY_REVOKED | CERTVERIFY_UNKNOWN_ISSUER,
         "The certificate was not issued by a trusted certificate authority. The certificate has been revoked.", ""},
    };
    // Pre-increment gives tags 11, 12 and 13, so each case has its own bytes.
    unsigned char tag = 10;
    for (const Case& c : cases) {
        CVerifyCertDialog verifier;
        auto request = Request({Certificate(++tag, c.fromDays, c.toDays, wxS("CN=127.0.0.1"))}, c.failures);
        Show(verifier, request, false, [&](const std::string& window) {
            EXPECT_TRUE(WarningShown()) << c.what;
            EXPECT_FALSE(ControlEnabled("ID_ALWAYS")) << c.what;
            EXPECT_EQ(VerifyResult(), c.result) << c.what;
            // A date label gets its suffix only when that date failed.
            if (c.fromDays > 0) {
                EXPECT_NE(ControlLabel("ID_ACTIVATION_TIME").find(" - Not yet valid!"), std::string::npos);
            }
            if (c.toDays < 0) {
                EXPECT_NE(ControlLabel("ID_EXPIRATION_TIME").find(" - Certificate expired!"), std::string::npos);
            }
            // An empty name means no screenshot.
            if (*c.shot) {
                GuiSession::Get().Display().Screenshot(window, c.shot);
            }
            ClickControl(window, "wxID_OK");
        });
        EXPECT_TRUE(request.IsTrusted()) << c.what;
        EXPECT_TRUE(verifier.IsTrusted(request)) << c.what << ": trusted for the run";
        // Same tag, so the same bytes, but on port 21: the run's trust does not carry over to
        // another port.
        EXPECT_FALSE(verifier.IsTrusted(Request({Certificate(tag, c.fromDays, c.toDays, wxS("CN=x"))}, c.failures, 21)))
            << c.what << ": for its port only";
        EXPECT_FALSE(FileWritten()) << c.what;
        EXPECT_FALSE(CVerifyCertDialog().IsTrusted(request)) << c.what << ": not in a later run";
    }
}

TEST_F(VerifyCertDialogGui, WrongHostKeepsAlwaysAvailableAndCancelRefuses)
{
    CVerifyCertDialog verifier;
    auto request = Request({Certificate(20, -30, 300, wxS("CN=wrong.host.invalid"))}, CERTVERIFY_HOSTNAME_MISMATCH);
    // Marked trusted beforehand, so the false result below shows that Cancel clears trust, not
    // merely leaves it unset.
    request.SetTrusted(true);
    Show(verifier, request, false, [&](const std::string& window) {
        EXPECT_EQ(VerifyResult(), "The certificate was not issued for this host name.");
        // A host name mismatch alone keeps Always enabled and shows no warning image, unlike the
        // date and revocation failures.
        EXPECT_TRUE(ControlEnabled("ID_ALWAYS"));
        EXPECT_FALSE(WarningShown());
        ClickControl(window, "wxID_CANCEL");
    });
    EXPECT_FALSE(request.IsTrusted());
    EXPECT_FALSE(verifier.IsTrusted(request));
    EXPECT_FALSE(FileWritten());
}

TEST_F(VerifyCertDialogGui, KioskModeTwoHidesAlways)
{
    COptions::Get()->SetIntOption(OPTION_DEFAULT_KIOSKMODE, 2);
    CVerifyCertDialog verifier;
    auto request = Request({Certificate(30, -30, 300, wxS("CN=127.0.0.1"))}, CERTVERIFY_UNKNOWN_ISSUER);
    Show(verifier, request, false, [&](const std::string& window) {
        // Here Always is hidden, not just disabled.
        EXPECT_FALSE(ControlShown("ID_ALWAYS"));
        ClickControl(window, "wxID_OK");
    });
    EXPECT_TRUE(request.IsTrusted());
    EXPECT_FALSE(FileWritten());
}

TEST_F(VerifyCertDialogGui, ChainChoiceRedrawsWithoutShrinkingAndDisplayModeAsksNothing)
{
    CVerifyCertDialog verifier;
    const wxString longSubject =
        wxS("CN=a.very.long.server.name.example.org,O=Example Organisation with a long name,OU=One,OU=Two,"
            "OU=Three,L=Somewhere,ST=Some State,C=DE,DC=example,DC=org,STREET=Long Street 1,EMAIL=admin@example.org");
    // A three-certificate chain whose first subject is long, so the dialog starts out wide.
    auto request = Request({Certificate(40, -30, 300, longSubject, {wxS("a.example.org"), wxS("b.example.org")}),
                            Certificate(41, -300, 3000, wxS("CN=Intermediate")),
                            Certificate(42, -3000, 3000, wxS("CN=Root"))},
                           0);
    Show(verifier, request, true, [&](const std::string& window) {
        // Display mode hides Cancel, Always and the description, so OK is the only answer.
        EXPECT_FALSE(ControlShown("wxID_CANCEL"));
        EXPECT_FALSE(ControlShown("ID_ALWAYS"));
        EXPECT_FALSE(ControlShown("ID_DESC"));
        EXPECT_EQ(VerifyResult(), "The certificate was verified.");
        // Builds each entry plus a comma, then the selection. The expected "0,1,2,0" means the
        // entries are indices and the first certificate is selected.
        EXPECT_EQ(AskGui<std::string>([] {
                      auto* chain = dynamic_cast<wxChoice*>(TopControl("ID_CHAIN"));
                      std::string entries;
                      for (unsigned int i = 0; i < chain->GetCount(); ++i) {
                          entries += chain->GetString(i).utf8_string() + ",";
                      }
                      return entries + std::to_string(chain->GetSelection());
                  }),
                  "0,1,2,0");
        GuiSession::Get().Display().Screenshot(window, "certificate-details-chain");
        const wxSize before = AskGui<wxSize>([] { return TopModalDialog()->GetSize(); });
        // SetSelection sends no event in wxWidgets, so the test builds and processes wxEVT_CHOICE
        // itself to run the dialog's handler.
        OnGuiThread([] {
            auto* chain = dynamic_cast<wxChoice*>(TopControl("ID_CHAIN"));
            chain->SetSelection(2);
            wxCommandEvent event(wxEVT_CHOICE, chain->GetId());
            event.SetInt(2);
            event.SetEventObject(chain);
            chain->GetEventHandler()->ProcessEvent(event);
        });
        const wxSize after = AskGui<wxSize>([] { return TopModalDialog()->GetSize(); });
        // Switching to the short root subject must not shrink the dialog below its earlier size.
        EXPECT_GE(after.x, before.x);
        EXPECT_GE(after.y, before.y);
        GuiSession::Get().Display().Screenshot(window, "certificate-details-root");
        ClickControl(window, "wxID_OK");
    });
    // In display mode the request stays untrusted and nothing is written.
    EXPECT_FALSE(request.IsTrusted()) << "display mode answers nothing";
    EXPECT_FALSE(FileWritten());
}

}  // namespace
