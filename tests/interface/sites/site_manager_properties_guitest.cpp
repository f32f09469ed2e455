// The Site Manager's right-hand side: what the controls show for a site or a
// bookmark, what they store back, and every refusal of the check that runs
// before an entry is stored, reproduced by typing into the dialog.

#include "site_manager_dialog_support.h"

#include <wx/notebook.h>

#include <functional>

namespace {

using namespace ks::test;

using SiteManagerProperties = SiteManagerGui;

const char* const kSites = R"(<?xml version="1.0" encoding="UTF-8"?>
<Kestrelon3><Servers>
  <Server><Host>alpha.example</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><User>al</User>
    <Pass encoding="base64">cHc=</Pass><Logontype>1</Logontype><TimezoneOffset>-90</TimezoneOffset>
    <MaximumMultipleConnections>0</MaximumMultipleConnections>Alpha
    <Bookmark><Name>b</Name><LocalDir>/b/</LocalDir></Bookmark></Server>
  <Server><Host>web.example</Host><Port>443</Port><Protocol>5</Protocol><Type>0</Type><Logontype>0</Logontype>Web</Server>
  <Server><Host>unix.example</Host><Port>21</Port><Protocol>0</Protocol><Type>1</Type><Logontype>0</Logontype>Unix
    <Bookmark><Name>u</Name><LocalDir>/u/</LocalDir></Bookmark></Server>
</Servers></Kestrelon3>)";

// Casts the tree's item data without checking its type, so `path` must name a site, not a folder
// or bookmark; the pointer is the tree's own record, so edits through it change what the dialog
// loads next.
CSiteManagerItemData_Site* SiteData(const CSiteManagerDialog& dialog, const std::string& path)
{
    return static_cast<CSiteManagerItemData_Site*>(dialog.GetTree()->GetItemData(Item(dialog, path)));
}

// First checks the static mapping from the two choice indexes to a protocol, then that the
// controls show each protocol of the Web site and store it back.
TEST_F(SiteManagerProperties, ProtocolAndEncryptionBothWays)
{
    struct Case
    {
        int protocolIndex;
        int encryptionIndex;
        ServerProtocol protocol;
    };
    // Protocol index 0 with encryption 0 to 3 gives FTP, FTPES, FTPS and INSECURE_FTP; index 1
    // gives SFTP whatever the encryption; encryption -1 (no selection) falls back to FTP.
    for (const Case& c : {Case{0, 0, FTP}, Case{0, 1, FTPES}, Case{0, 2, FTPS}, Case{0, 3, INSECURE_FTP},
                          Case{1, 0, SFTP}, Case{1, 3, SFTP}, Case{0, -1, FTP}}) {
        EXPECT_EQ(CSiteManagerDialog::ProtocolFromChoices(c.protocolIndex, c.encryptionIndex), c.protocol)
            << c.protocolIndex << "/" << c.encryptionIndex;
    }

    env->DropDefaultsDir();
    env->PutSites(kSites);
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    dialog->Show();
    struct Display
    {
        ServerProtocol protocol;
        int protocolIndex;
        int encryptionIndex;
        bool encryptionShown;
        ServerProtocol stored;
    };
    // Each row gives the protocol put into the record, the choices and encryption visibility
    // expected on display, and what leaving the entry stores. For example, HTTPS shows as 0/0 and
    // is stored as FTP.
    for (const Display& c : {Display{FTP, 0, 0, true, FTP}, Display{FTPES, 0, 1, true, FTPES}, Display{FTPS, 0, 2, true, FTPS},
                           Display{INSECURE_FTP, 0, 3, true, INSECURE_FTP}, Display{SFTP, 1, 3, false, SFTP},
                           Display{HTTP, 0, 0, true, FTP}, Display{HTTPS, 0, 0, true, FTP}}) {
        // Moving off Web first stores the previous round's entry and makes the selection of Web
        // below a real change, so its controls are reloaded from the record edited on the next
        // line.
        Select(*dialog, "My Sites");
        CSiteManagerItemData_Site* web = SiteData(*dialog, "My Sites/Web");
        web->server.SetProtocol(c.protocol);
        Select(*dialog, "My Sites/Web");
        EXPECT_EQ(Control<wxChoice>(*dialog, "ID_PROTOCOL")->GetSelection(), c.protocolIndex) << c.protocol;
        EXPECT_EQ(Control<wxChoice>(*dialog, "ID_ENCRYPTION")->GetSelection(), c.encryptionIndex) << c.protocol;
        EXPECT_EQ(Shown(*dialog, "ID_ENCRYPTION"), c.encryptionShown) << c.protocol;
        EXPECT_EQ(Shown(*dialog, "ID_ENCRYPTION_DESC"), c.encryptionShown) << c.protocol;
        // Leaving the entry stores it; HTTP and HTTPS become FTP.
        Select(*dialog, "My Sites");
        EXPECT_EQ(web->server.GetProtocol(), c.stored) << c.protocol;
        // The encryption shown for SFTP stays what the last FTP site set.
        Control<wxChoice>(*dialog, "ID_ENCRYPTION")->SetSelection(3);
    }

    // Choose sends the choice event as a user would, so visibility follows the live choice rather
    // than a reload.
    Select(*dialog, "My Sites/Web");
    Choose(*dialog, "ID_PROTOCOL", 1);
    EXPECT_FALSE(Shown(*dialog, "ID_ENCRYPTION")) << "SFTP hides the encryption choice";
    Choose(*dialog, "ID_PROTOCOL", 0);
    EXPECT_TRUE(Shown(*dialog, "ID_ENCRYPTION"));
    dialog->Hide();
}

TEST_F(SiteManagerProperties, ShownAndStoredValues)
{
    env->DropDefaultsDir();
    env->PutSites(kSites);
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    dialog->Show();

    // The file's offset of -90 minutes is split into -1 hour and -30 minutes. A limit of 0 leaves
    // the box unchecked, with the spin disabled at 1.
    Select(*dialog, "My Sites/Alpha");
    EXPECT_EQ(Control<wxSpinCtrl>(*dialog, "ID_TIMEZONE_HOURS")->GetValue(), -1);
    EXPECT_EQ(Control<wxSpinCtrl>(*dialog, "ID_TIMEZONE_MINUTES")->GetValue(), -30);
    EXPECT_FALSE(Control<wxCheckBox>(*dialog, "ID_LIMITMULTIPLE")->GetValue()) << "limit 0";
    EXPECT_EQ(Control<wxSpinCtrl>(*dialog, "ID_MAXMULTIPLE")->GetValue(), 1);
    EXPECT_FALSE(Enabled(*dialog, "ID_MAXMULTIPLE"));
    EXPECT_EQ(Text(*dialog, "ID_PASS"), "pw");
    EXPECT_TRUE(Enabled(*dialog, "ID_PASS"));
    EXPECT_FALSE(Enabled(*dialog, "ID_ACCOUNT"));
    EXPECT_FALSE(Enabled(*dialog, "ID_ENCODING"));

    // Each edit below goes through a control or its event, so the enabled states change just as
    // they would for a user.
    Check(*dialog, "ID_LIMITMULTIPLE");
    EXPECT_TRUE(Enabled(*dialog, "ID_MAXMULTIPLE"));
    Check(*dialog, "ID_CHARSET_CUSTOM");
    EXPECT_TRUE(Enabled(*dialog, "ID_ENCODING"));
    SetText(*dialog, "ID_ENCODING", "ISO-8859-15");
    Choose(*dialog, "ID_LOGONTYPE", ACCOUNT);
    EXPECT_TRUE(Enabled(*dialog, "ID_ACCOUNT"));
    SetText(*dialog, "ID_ACCOUNT", "acct");
    SetText(*dialog, "ID_HOST", "[::1]");
    SetText(*dialog, "ID_PORT", "2121");
    Check(*dialog, "ID_TRANSFERMODE_PASSIVE");
    SetText(*dialog, "ID_LOCALDIR", "/home/al/");
    SetText(*dialog, "ID_REMOTEDIR", "/pub");
    Check(*dialog, "ID_SYNC");
    SetText(*dialog, "ID_COMMENTS", "两行\nlines");
    // The host control keeps the brackets after Verify, while the record gets the bare address.
    ASSERT_TRUE(dialog->Verify());
    EXPECT_EQ(Text(*dialog, "ID_HOST"), "[::1]") << "written back bracketed";
    // Copies the controls into the record that SiteData returns.
    ASSERT_TRUE(dialog->StoreSelectedItem());

    const CSiteManagerItemData_Site* alpha = SiteData(*dialog, "My Sites/Alpha");
    EXPECT_EQ(alpha->server.GetHost(), "::1");
    EXPECT_EQ(alpha->server.GetPort(), 2121u);
    // The timezone spins were not touched, so the stored offset is still -90.
    EXPECT_EQ(alpha->server.GetTimezoneOffset(), -90);
    EXPECT_EQ(alpha->server.GetMaximumMultipleConnections(), 1) << "checked with the spin at 1";
    EXPECT_EQ(alpha->server.GetEncodingType(), ENCODING_CUSTOM);
    EXPECT_EQ(alpha->server.GetCustomEncoding(), "ISO-8859-15");
    EXPECT_EQ(alpha->server.GetLogonType(), ACCOUNT);
    EXPECT_EQ(alpha->server.GetAccount(), "acct");
    EXPECT_EQ(alpha->server.GetPasvMode(), MODE_PASSIVE);
    // The name comes from the tree label, not from any control, so it stays "Alpha".
    EXPECT_EQ(alpha->server.GetName(), "Alpha");
    EXPECT_EQ(alpha->local_dir, "/home/al/");
    EXPECT_EQ(alpha->remote_dir.GetPath(), "/pub");
    EXPECT_TRUE(alpha->sync);
    EXPECT_EQ(alpha->comments, wxString::FromUTF8("两行\nlines"));

    // 99999 lies outside 1 to 65535, so StoreSelectedItem stores 21 instead of failing.
    SetText(*dialog, "ID_PORT", "99999");
    ASSERT_TRUE(dialog->StoreSelectedItem());
    EXPECT_EQ(alpha->server.GetPort(), 21u) << "a port out of range stores the default";

    // Logon type goes back to NORMAL first, because the URL below switches the protocol to SFTP
    // and an Account logon with SFTP is refused.
    Choose(*dialog, "ID_LOGONTYPE", NORMAL);
    SetText(*dialog, "ID_HOST", "sftp://name:2222");
    SetText(*dialog, "ID_PORT", "");
    // Verify splits the URL: host "name", port "2222" since the port field is empty, and protocol
    // choice 1, which hides the encryption choice.
    ASSERT_TRUE(dialog->Verify());
    EXPECT_EQ(Text(*dialog, "ID_HOST"), "name");
    EXPECT_EQ(Text(*dialog, "ID_PORT"), "2222");
    EXPECT_EQ(Control<wxChoice>(*dialog, "ID_PROTOCOL")->GetSelection(), 1);
    EXPECT_FALSE(Shown(*dialog, "ID_ENCRYPTION"));

    // Leaving Alpha for its bookmark stores the SFTP protocol that Verify chose; the check after
    // coming back reads it from the record.
    Select(*dialog, "My Sites/Alpha/b");
    EXPECT_FALSE(Shown(*dialog, "ID_NOTEBOOK")) << "a bookmark shows its own page";
    EXPECT_EQ(Text(*dialog, "ID_BOOKMARK_LOCALDIR"), "/b/");
    // The dialog runs without a modal loop here, so the Painting pump yields while xdotool
    // searches for the window and takes the screenshots.
    const std::string window = GuiSession::Get().Display().FindWindow("^Site Manager$", std::chrono::seconds(30), Painting());
    GuiSession::Get().Display().Screenshot(window, "site-manager-bookmark", Painting());
    Select(*dialog, "My Sites/Alpha");
    EXPECT_EQ(SiteData(*dialog, "My Sites/Alpha")->server.GetProtocol(), SFTP);
    GuiSession::Get().Display().Screenshot(window, "site-manager-site", Painting());
    dialog->Hide();
}

// The controls of the selected entry as the file had them.
void RestoreGoodValues(CSiteManagerDialog& dialog)
{
    // Puts values the check accepts into the controls, derived from the label. "Alpha" gets host
    // "alpha.example" with a normal logon as "al"; other sites get "<label>.example" as anonymous;
    // bookmark "b" gets local dir "/b/".
    wxTreeCtrlEx* tree = dialog.GetTree();
    const wxTreeItemId item = tree->GetSelection();
    auto* data = static_cast<CSiteManagerItemData*>(item ? tree->GetItemData(item) : nullptr);
    // Returns with the controls untouched when there is no selection or the item has no data.
    if (!data) {
        return;
    }
    const wxString label = tree->GetItemText(item);
    if (data->type == CSiteManagerItemData::BOOKMARK) {
        SetText(dialog, "ID_BOOKMARK_LOCALDIR", "/" + label.utf8_string() + "/");
        SetText(dialog, "ID_BOOKMARK_REMOTEDIR", "");
        Check(dialog, "ID_BOOKMARK_SYNC", false);
        return;
    }
    const bool alpha = label == "Alpha";
    SetText(dialog, "ID_HOST", label.Lower().utf8_string() + ".example");
    // An empty port means the default port, which the check accepts.
    SetText(dialog, "ID_PORT", "");
    Choose(dialog, "ID_PROTOCOL", 0);
    Choose(dialog, "ID_ENCRYPTION", 0);
    Choose(dialog, "ID_LOGONTYPE", alpha ? NORMAL : ANONYMOUS);
    SetText(dialog, "ID_USER", alpha ? "al" : "anonymous");
    SetText(dialog, "ID_PASS", "pw");
    SetText(dialog, "ID_ACCOUNT", "");
    Check(dialog, "ID_CHARSET_AUTO");
    SetText(dialog, "ID_ENCODING", "");
    SetText(dialog, "ID_LOCALDIR", "");
    SetText(dialog, "ID_REMOTEDIR", "");
    Check(dialog, "ID_SYNC", false);
    Choose(dialog, "ID_SERVERTYPE", DEFAULT);
}

// What the check refuses: typed into the control, then OK.
TEST_F(SiteManagerProperties, EveryRefusalNamesItsControl)
{
    // Each case selects an entry, runs its setup, then clears one control and types into it
    // through xdotool. It then presses OK and expects exactly one exclamation box with the
    // message, and focus on the named control.
    env->DropDefaultsDir();
    env->PutSites(kSites);
    const std::string unixName = CServer::GetNameFromServerType(UNIX).utf8_string();
    using Setup = std::function<void(CSiteManagerDialog&)>;
    struct Case
    {
        const char* entry;
        Setup setup;
        const char* typeInto;
        const char* typed;
        const char* focus;
        std::string message;
    };
    const Setup none = [](CSiteManagerDialog&) {};
    // The port case expects focus on ID_HOST, not ID_PORT: the refusal puts focus on the host
    // field.
    const std::vector<Case> cases = {
        {"My Sites/Alpha", none, "ID_HOST", "", "ID_HOST", "You have to enter a hostname."},
        {"My Sites/Alpha", [](CSiteManagerDialog& d) { Choose(d, "ID_PROTOCOL", 1); Choose(d, "ID_LOGONTYPE", ACCOUNT); },
         "ID_HOST", "alpha.example", "ID_LOGONTYPE", "'Account' logontype not supported by selected protocol"},
        {"My Sites/Alpha", none, "ID_HOST", "ftp://[::1", "ID_HOST", "Host starts with '[' but no closing bracket found."},
        {"My Sites/Alpha", none, "ID_PORT", "99999", "ID_HOST",
         "Invalid port given. The port has to be a value from 1 to 65535.\nYou can leave the port field empty to use "
         "the default port."},
        {"My Sites/Alpha", [](CSiteManagerDialog& d) { Check(d, "ID_CHARSET_CUSTOM"); }, "ID_ENCODING", "",
         "ID_ENCODING", "Need to specify a character encoding"},
        {"My Sites/Alpha", none, "ID_USER", "", "ID_USER", "You have to specify a user name"},
        {"My Sites/Alpha", none, "ID_USER", "   ", "ID_USER", "Username cannot be a series of spaces"},
        // Blanks left in the user field after switching to anonymous.
        {"My Sites/Web",
         [](CSiteManagerDialog& d) {
             // Anonymous logon disables the user field, but the blanks typed while it was NORMAL
             // stay in it and are still checked.
             Choose(d, "ID_LOGONTYPE", NORMAL);
             SetText(d, "ID_USER", "   ");
             Choose(d, "ID_LOGONTYPE", ANONYMOUS);
         },
         "ID_HOST", "web.example", "ID_USER", "Username cannot be a series of spaces"},
        {"My Sites/Alpha", [](CSiteManagerDialog& d) { Choose(d, "ID_LOGONTYPE", ACCOUNT); }, "ID_ACCOUNT", "",
         "ID_ACCOUNT", "You have to enter an account name"},
        {"My Sites/Alpha", [](CSiteManagerDialog& d) { Choose(d, "ID_SERVERTYPE", UNIX); }, "ID_REMOTEDIR",
         "relative", "ID_REMOTEDIR",
         "Default remote path cannot be parsed. Make sure it is a valid absolute path for the selected server type."},
        {"My Sites/Alpha", [](CSiteManagerDialog& d) { Check(d, "ID_SYNC"); }, "ID_LOCALDIR", "/only/local/",
         "ID_SYNC", "You need to enter both a local and a remote path to enable synchronized browsing for this site."},
        {"My Sites/Alpha/b", none, "ID_BOOKMARK_REMOTEDIR", "relative", "ID_BOOKMARK_REMOTEDIR",
         "Remote path cannot be parsed. Make sure it is a valid absolute path."},
        {"My Sites/Unix/u", none, "ID_BOOKMARK_REMOTEDIR", "relative", "ID_BOOKMARK_REMOTEDIR",
         "Remote path cannot be parsed. Make sure it is a valid absolute path and is supported by the servertype (" +
             unixName + ") selected on the parent site."},
        {"My Sites/Alpha/b", none, "ID_BOOKMARK_LOCALDIR", "", "ID_BOOKMARK_LOCALDIR",
         "You need to enter at least one path, empty bookmarks are not supported."},
        {"My Sites/Alpha/b", [](CSiteManagerDialog& d) { Check(d, "ID_BOOKMARK_SYNC"); }, "ID_BOOKMARK_LOCALDIR",
         "/b/", "ID_BOOKMARK_SYNC",
         "You need to enter both a local and a remote path to enable synchronized browsing for this bookmark."},
    };

    // ShowModal runs on the GUI thread inside WhileShown; the second lambda is the user, reaching
    // the dialog only through AskGui and the display.
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    auto& display = GuiSession::Get().Display();
    int result = -1;
    const std::string failure = WhileShown([&] { result = dialog->ShowModal(); },
                                           [&] {
        const std::string window = display.FindWindow("^Site Manager$");
        // Focuses the dialog's window and waits for it, so the keystrokes below reach the dialog.
        display.Xdotool({"windowfocus", "--sync", window});
        for (const Case& c : cases) {
            AskGui<bool>([&] {
                // A refusal keeps the entry selected and stores what was
                // refused: put good values back before leaving it.
                RestoreGoodValues(*dialog);
                // Moving to "My Sites" makes the entry's selection a real change, so its controls
                // are reloaded. The good values restored just before let this leave pass the
                // check.
                dialog->GetTree()->SelectItem(Item(*dialog, "My Sites"));
                Select(*dialog, c.entry);
                // Only the box raised by this case's OK is to be counted.
                env->boxes.clear();
                c.setup(*dialog);
                auto* text = Control<wxTextCtrl>(*dialog, c.typeInto);
                // The user turns to the page that holds the control.
                for (wxWindow* page = text; page && page->GetParent(); page = page->GetParent()) {
                    if (auto* notebook = dynamic_cast<wxNotebook*>(page->GetParent())) {
                        notebook->SetSelection(static_cast<size_t>(notebook->FindPage(page)));
                        break;
                    }
                }
                // Select-all followed by BackSpace empties the control; when `typed` is empty the
                // BackSpace alone makes the input.
                text->SetFocus();
                text->SelectAll();
                return true;
            });
            display.Key("BackSpace");
            if (*c.typed) {
                display.Type(c.typed);
            }
            // The typed text has arrived when the control holds it.
            for (int i = 0; i < 500 && AskGui<std::string>([&] { return Text(*dialog, c.typeInto); }) != c.typed; ++i) {
                display.Xdotool({"getmouselocation"});
            }
            AskGui<bool>([&] {
                Press(*dialog, "wxID_OK");
                return true;
            });
            // Boxes and focus are read together on the GUI thread, right after the refusal.
            const auto [boxes, focus] = AskGui<std::pair<std::vector<ShownBox>, std::string>>([&] {
                wxWindow* focused = wxWindow::FindFocus();
                return std::make_pair(env->boxes, focused ? focused->GetName().utf8_string() : std::string());
            });
            ASSERT_EQ(boxes.size(), 1u) << c.entry << " " << c.typeInto << " '" << c.typed << "'";
            EXPECT_EQ(boxes[0].message, c.message) << c.entry << " " << c.typeInto;
            EXPECT_EQ(boxes[0].caption, "Site Manager - Invalid data");
            EXPECT_EQ(boxes[0].style & wxICON_MASK, wxICON_EXCLAMATION);
            EXPECT_EQ(focus, c.focus) << c.message;
        }
        // Ends the modal loop with Cancel. The result checked below shows that no OK in the loop
        // closed the dialog.
        OnGuiThread([&] { dialog->EndModal(wxID_CANCEL); });
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(result, wxID_CANCEL) << "every refusal kept the dialog open";
}

TEST_F(SiteManagerProperties, KioskModeTurnsNormalIntoAsk)
{
    env->DropDefaultsDir();
    env->PutSites(kSites);
    // Kiosk mode must be set before Open so the dialog sees it.
    COptions::Get()->SetIntOption(OPTION_DEFAULT_KIOSKMODE, 1);
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    Select(*dialog, "My Sites/Web");
    Choose(*dialog, "ID_LOGONTYPE", NORMAL);
    SetText(*dialog, "ID_USER", "bob");
    SetText(*dialog, "ID_PASS", "secret");
    env->boxes.clear();
    // Verify returns true and only informs: NORMAL becomes ASK and the password control is
    // cleared, while the user name is kept.
    EXPECT_TRUE(dialog->Verify()) << "not a refusal";
    ASSERT_EQ(env->boxes.size(), 1u);
    EXPECT_EQ(env->boxes[0].message,
              "Saving of passwords has been disabled by you.\n'Normal' and 'Account' logontypes are not available. "
              "Your entry has been changed to 'Ask for password'.");
    EXPECT_EQ(env->boxes[0].caption, "Site Manager - Cannot remember password");
    EXPECT_EQ(env->boxes[0].style & wxICON_MASK, wxICON_INFORMATION);
    EXPECT_EQ(Control<wxChoice>(*dialog, "ID_LOGONTYPE")->GetStringSelection(), CServer::GetNameFromLogonType(ASK));
    EXPECT_EQ(Text(*dialog, "ID_PASS"), "");
    // The stored record follows the changed controls: logon ASK, user "bob".
    ASSERT_TRUE(dialog->StoreSelectedItem());
    EXPECT_EQ(SiteData(*dialog, "My Sites/Web")->server.GetLogonType(), ASK);
    EXPECT_EQ(SiteData(*dialog, "My Sites/Web")->server.GetUser(), "bob");
}

TEST_F(SiteManagerProperties, LeavingASiteWithoutHostIsRefused)
{
    env->DropDefaultsDir();
    env->PutSites(kSites);
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    dialog->Show();
    Select(*dialog, "My Sites/Alpha");
    SetText(*dialog, "ID_HOST", "");
    env->boxes.clear();
    // The selection goes straight to the tree; the change is vetoed by the check, and the record
    // keeps its host because nothing was stored.
    dialog->GetTree()->SelectItem(Item(*dialog, "My Sites/Web"));
    EXPECT_EQ(SelectedPath(*dialog), "My Sites/Alpha") << "the selection stays";
    ASSERT_EQ(env->boxes.size(), 1u);
    EXPECT_EQ(env->boxes[0].message, "You have to enter a hostname.");
    EXPECT_EQ(SiteData(*dialog, "My Sites/Alpha")->server.GetHost(), "alpha.example")
        << "the record refuses an empty host";
    dialog->Hide();
}

}  // namespace
