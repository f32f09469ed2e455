// The host key questions and the SFTP encryption details, driven with
// request objects: which dialog a new or changed key opens, what OK with and
// without "always" and Cancel answer, and the keys trusted for the run.

#include "interface/tab/host_key_trust.h"
#include "interface/tab/sftp_encryption_info_dialog.h"

#include "engine/notification.h"
#include "dialog_driver.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

namespace {

using ks::test::ClickControl;
using ks::test::ControlLabel;
using ks::test::GuiSession;
using ks::test::WhileShown;

// Each test shares one GUI session. The request dialogs' resource file is loaded once per process,
// before any test opens a host key question.
class HostKeyDialogGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GuiSession::Get();
        // The static flag stops the resource file from being loaded again when SetUp runs for a
        // later test in the same process.
        static bool loaded = false;
        if (!loaded) {
            GuiSession::LoadResources(ks::test::SourceDir() + "/resources/xrc/requests.xrc");
            loaded = true;
        }
    }

    // Asks about `request`; `user` answers on the window titled `title`.
    static void Ask(CHostKeyNotification& request, const std::string& title,
                    const std::function<void(const std::string& window)>& user)
    {
        // AskHostKeyTrust blocks while its dialog is up, with no parent window. WhileShown runs it
        // alongside `user`, who finds the window by title and answers. An empty result means both
        // sides went through.
        const std::string failure = WhileShown([&] { AskHostKeyTrust(nullptr, request); },
                                               [&] { user(GuiSession::Get().Display().FindWindow(title)); });
        EXPECT_EQ(failure, "");
    }
};

// Titles are given as anchored patterns, so only a window whose whole title matches is found; the
// other dialog's title never matches.
const char kNew[] = "^Unknown host key$";
const char kChanged[] = "^Warning: host key has changed$";
// A fixed fingerprint text. The dialogs must show it unchanged, so the label checks compare
// against its UTF-8 form.
const wxString kKey = wxS("ssh-ed25519 255 SHA256:0vF7mTq3Zk9b2Yx1cW5rLhN8pQeJuA4sD6gH0iK2oMs");

TEST_F(HostKeyDialogGui, AnswersAndTheRunsList)
{
    // One row per question: the request's host, port and changed flag; the title expected; whether
    // "always" is ticked; the button clicked; the two answers expected; and a screenshot name,
    // empty for none.
    struct Case
    {
        const char* what;
        const char* host;
        int port;
        bool changed;
        const char* title;
        bool tickAlways;
        const char* button;
        bool trust;
        bool always;
        const char* shot;
    };
    // The rows use distinct host and port pairs, so a key trusted by one row is not already
    // trusted when a later row asks. The non-ASCII host checks that the host label keeps UTF-8
    // text.
    const Case cases[] = {
        {"new key, OK", "sftp.example.org", 22, false, kNew, false, "wxID_OK", true, false, "host-key-new"},
        {"new key, always", "sftp.example.org", 2222, false, kNew, true, "wxID_OK", true, true, ""},
        {"changed key, Cancel", "晨帆.example.org", 22, true, kChanged, true, "wxID_CANCEL", false, false,
         "host-key-changed"},
    };
    for (const Case& c : cases) {
        CHostKeyNotification request(wxString::FromUTF8(c.host), c.port, kKey, c.changed);
        // Both flags start as the opposite of the expected answer, so the checks after the dialog
        // show the dialog wrote each flag rather than leaving it as it was.
        request.SetTrust(!c.trust);
        request.SetAlwaysTrust(!c.always);
        EXPECT_FALSE(IsHostKeyTrusted(request)) << c.what;
        Ask(request, c.title, [&](const std::string& window) {
            // The label joins host and port with a colon, e.g. "sftp.example.org:2222" for the
            // second row.
            EXPECT_EQ(ControlLabel("ID_HOST"), std::string(c.host) + ":" + std::to_string(c.port)) << c.what;
            EXPECT_EQ(ControlLabel("ID_FINGERPRINT"), kKey.utf8_string()) << c.what;
            // A non-empty name means a screenshot; only the first and third rows take one.
            if (*c.shot) {
                GuiSession::Get().Display().Screenshot(window, c.shot);
            }
            if (c.tickAlways) {
                ClickControl(window, "ID_ALWAYS");
                // Waits until the tick has registered before the button is clicked, so the dialog
                // closes with the box seen as checked.
                EXPECT_TRUE(ks::test::WaitChecked("ID_ALWAYS", true));
            }
            ClickControl(window, c.button);
        });
        EXPECT_EQ(request.GetTrust(), c.trust) << c.what;
        // In the third row "always" was ticked, yet Cancel answers false for it as well as for
        // trust.
        EXPECT_EQ(request.GetAlwaysTrust(), c.always) << c.what;
        // OK, with or without "always", puts the key on the run's list; Cancel leaves it off.
        EXPECT_EQ(IsHostKeyTrusted(request), c.trust) << c.what << ": the run's list";
    }

    // Once trusted, only the same host, port and fingerprint count.
    EXPECT_TRUE(IsHostKeyTrusted(CHostKeyNotification(wxS("sftp.example.org"), 22, kKey, true)));
    // The lookup above matched although its request has the changed flag set, so that flag plays
    // no part. Here port 23 instead of the trusted 22 is enough to miss.
    EXPECT_FALSE(IsHostKeyTrusted(CHostKeyNotification(wxS("sftp.example.org"), 23, kKey)));
    // Host names compare with case: the upper-case spelling does not match.
    EXPECT_FALSE(IsHostKeyTrusted(CHostKeyNotification(wxS("SFTP.example.org"), 22, kKey)));
    // One extra character makes it a different fingerprint.
    EXPECT_FALSE(IsHostKeyTrusted(CHostKeyNotification(wxS("sftp.example.org"), 22, kKey + wxS("x"))));
}

TEST_F(HostKeyDialogGui, ChangedKeyDefaultsToCancel)
{
    CHostKeyNotification request(wxS("changed.example.org"), 22, kKey, true);
    Ask(request, kChanged, [&](const std::string& window) {
        // Reads the default item of the topmost modal dialog through AskGui. A dialog without a
        // default item yields 0 and fails the check, so Enter on a changed key answers Cancel.
        EXPECT_EQ(ks::test::AskGui<int>([] {
                      wxWindow* item = ks::test::TopModalDialog()->GetDefaultItem();
                      return item ? item->GetId() : 0;
                  }),
                  wxID_CANCEL);
        ClickControl(window, "wxID_CANCEL");
    });
    EXPECT_FALSE(request.GetTrust());
    // Cancel on a changed key leaves nothing on the run's list.
    EXPECT_FALSE(IsHostKeyTrusted(request));
}

TEST_F(HostKeyDialogGui, EncryptionDetailsShowUnknownForEmptyTexts)
{
    // The key exchange hash and the server-to-client MAC are left empty; both labels must read
    // "unknown" instead of being blank.
    CSftpEncryptionNotification details;
    details.fingerprint = kKey;
    details.kexAlgorithm = wxS("curve25519-sha256");
    details.cipherClientToServer = wxS("chacha20-poly1305@openssh.com");
    details.cipherServerToClient = wxS("aes256-gcm@openssh.com");
    details.macClientToServer = wxS("hmac-sha2-256-etm@openssh.com");
    const std::string failure =
        WhileShown([&] { CSftpEncryptionInfoDialog::Show(details); },
                   [&] {
                       const std::string window = GuiSession::Get().Display().FindWindow("^Encryption details$");
                       EXPECT_EQ(ControlLabel("ID_KEXALGO"), "curve25519-sha256");
                       EXPECT_EQ(ControlLabel("ID_KEXHASH"), "unknown");
                       EXPECT_EQ(ControlLabel("ID_FINGERPRINT"), kKey.utf8_string());
                       EXPECT_EQ(ControlLabel("ID_C2S_CIPHER"), "chacha20-poly1305@openssh.com");
                       EXPECT_EQ(ControlLabel("ID_C2S_MAC"), "hmac-sha2-256-etm@openssh.com");
                       EXPECT_EQ(ControlLabel("ID_S2C_CIPHER"), "aes256-gcm@openssh.com");
                       EXPECT_EQ(ControlLabel("ID_S2C_MAC"), "unknown");
                       GuiSession::Get().Display().Screenshot(window, "sftp-encryption");
                       ClickControl(window, "wxID_OK");
                   });
    EXPECT_EQ(failure, "");
}

}  // namespace
