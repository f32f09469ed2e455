// The Site Manager dialog opening, loading, remembering its selection and
// saving: which tree it shows, which entry it selects, what OK, Connect and
// Cancel leave in "sitemanager.xml", and the guard against a second client.

#include "site_manager_dialog_support.h"

#include "interface/app/ipc_mutex.h"
#include "interface/app/xml_helpers.h"
#include "interface/sites/site_import.h"
#include "interface/sites/site_manager.h"
#include "support/peer_process.h"

#include <tinyxml.h>

#include <sched.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>

namespace {

using namespace ks::test;

using SiteManagerOpening = SiteManagerGui;

// No defaults directory means no predefined tree, so My Sites is the real, visible root and the
// predefined root handle is invalid. The expected order puts "a/b\\c" before "Alpha", which a
// plain byte comparison would not do, since 'A' sorts below 'a'. Both entries named "New site" are
// kept. Nothing below My Sites is selected, so Rename and Connect are off while New site stays on.
TEST_F(SiteManagerOpening, WithoutPredefinedSitesMySitesIsTheVisibleRoot)
{
    env->DropDefaultsDir();
    env->PutSitesFixture("sites.xml");
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    wxTreeCtrl* tree = dialog->GetTree();
    EXPECT_FALSE(tree->GetWindowStyle() & wxTR_HIDE_ROOT);
    EXPECT_EQ(tree->GetItemText(tree->GetRootItem()), "My Sites");
    EXPECT_FALSE(dialog->GetPredefinedRoot().IsOk());
    // A label holding a slash or backslash, as "a/b\\c", still counts as a single child here.
    EXPECT_EQ(Children(*dialog, "My Sites"),
              (std::vector<std::string>{"a/b\\c", "Alpha", "New site", "New site", "New site 2", "Team"}));
    EXPECT_EQ(Children(*dialog, "My Sites/Alpha"), (std::vector<std::string>{"b", "d"}));
    EXPECT_TRUE(tree->IsExpanded(Item(*dialog, "My Sites/Alpha"))) << "sites are always expanded";
    EXPECT_EQ(SelectedPath(*dialog), "My Sites");
    EXPECT_FALSE(Enabled(*dialog, "ID_RENAME")) << "My Sites keeps its name";
    EXPECT_FALSE(Enabled(*dialog, "ID_CONNECT"));
    EXPECT_TRUE(Enabled(*dialog, "ID_NEWSITE"));
}

// With predefined sites the tree root is hidden, so "Predefined Sites" and "My Sites" show as
// top-level siblings, predefined first. A predefined entry fills the fields, but the checked
// fields and structural buttons are disabled; Copy and Connect are offered.
TEST_F(SiteManagerOpening, PredefinedSitesUnderAHiddenRoot)
{
    env->PutPredefinedFixture("predefined.xml");
    env->PutSitesFixture("sites.xml");
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    wxTreeCtrl* tree = dialog->GetTree();
    EXPECT_TRUE(tree->GetWindowStyle() & wxTR_HIDE_ROOT);
    EXPECT_EQ(Children(*dialog, ""), (std::vector<std::string>{"Predefined Sites", "My Sites"}));
    // Labels keep "&" literally and the non-ASCII name unchanged, listed after the ASCII one.
    EXPECT_EQ(Children(*dialog, "Predefined Sites/Vendors"), (std::vector<std::string>{"Vendor & Partner", "晨帆云盘"}));

    // Select takes the full label path from the visible top level, here starting at the predefined
    // root.
    Select(*dialog, "Predefined Sites/Vendors/Vendor & Partner");
    EXPECT_TRUE(dialog->IsPredefinedItem(tree->GetSelection()));
    EXPECT_EQ(Text(*dialog, "ID_HOST"), "vendor.example");
    EXPECT_EQ(Text(*dialog, "ID_PORT"), "") << "the default port of FTPS";
    EXPECT_EQ(Control<wxChoice>(*dialog, "ID_ENCRYPTION")->GetSelection(), 2);
    // Each control's name goes into the failure message, so a single wrongly enabled control can
    // be told apart.
    for (const char* name : {"ID_HOST", "ID_PORT", "ID_LOGONTYPE", "ID_USER", "ID_RENAME", "ID_DELETE", "ID_NEWSITE",
                             "ID_NEWFOLDER", "ID_NEWBOOKMARK"}) {
        EXPECT_FALSE(Enabled(*dialog, name)) << name;
    }
    EXPECT_TRUE(Enabled(*dialog, "ID_COPY"));
    EXPECT_TRUE(Enabled(*dialog, "ID_CONNECT"));

    // The dialog is shown non-modally only for the screenshot. FindWindow waits up to 30 seconds
    // for a window whose title is exactly "Site Manager", and the dialog is hidden again before it
    // goes out of scope.
    dialog->Show();
    const std::string window = GuiSession::Get().Display().FindWindow("^Site Manager$", std::chrono::seconds(30), Painting());
    GuiSession::Get().Display().Screenshot(window, "site-manager-predefined", Painting());
    dialog->Hide();
}

// The stored last selection is a path whose first segment is 0 for My Sites or 1 for predefined
// sites, followed by labels. Matching goes label by label and tells case apart, so "0/a" picks
// folder a and not A, and "0/a/y" reaches y. An unknown segment or an empty value ends on My
// Sites, and a bookmark path selects the bookmark itself.
TEST_F(SiteManagerOpening, LastSelectionIsMatchedNameByName)
{
    env->PutPredefinedFixture("predefined.xml");
    // A site's or folder's name is its bare text beside its child elements, while a bookmark names
    // itself in a Name element.
    env->PutSites(R"(<?xml version="1.0" encoding="UTF-8"?>
<Kestrelon3><Servers>
  <Server><Host>h</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><Logontype>0</Logontype>Alpha
    <Bookmark><Name>docs</Name><LocalDir>/d/</LocalDir></Bookmark></Server>
  <Folder>A<Server><Host>h</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><Logontype>0</Logontype>x</Server></Folder>
  <Folder>a<Server><Host>h</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><Logontype>0</Logontype>y</Server></Folder>
</Servers></Kestrelon3>)");
    struct Case
    {
        // Value written to the last-selection option before opening.
        const char* last;
        // Expected selection, as a label path from the visible top level.
        const char* selected;
    };
    for (const Case& c : {Case{"0", "My Sites"}, Case{"1", "Predefined Sites"}, Case{"0/Alpha/docs", "My Sites/Alpha/docs"},
                          Case{"0/Missing", "My Sites"}, Case{"0/a", "My Sites/a"}, Case{"0/a/y", "My Sites/a/y"},
                          Case{"1/Vendors/晨帆云盘", "Predefined Sites/Vendors/晨帆云盘"}, Case{"", "My Sites"}}) {
        // Set before each Open, since the selection is already checked right after opening; each
        // iteration opens a fresh dialog.
        COptions::Get()->SetStringOption(OPTION_SITEMANAGER_LASTSELECTED, wxString::FromUTF8(c.last));
        auto dialog = Open();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(SelectedPath(*dialog), c.selected) << c.last;
    }
}

// In kiosk mode a site with a stored password is shown with logon type Ask. The user name stays,
// but the password field is empty and disabled. Showing it that way must not rewrite the file.
TEST_F(SiteManagerOpening, KioskModeShowsOwnPasswordsAsAsk)
{
    env->PutPredefinedFixture("predefined.xml");
    env->PutSites(R"(<?xml version="1.0" encoding="UTF-8"?>
<Kestrelon3><Servers><Server><Host>h</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><User>bob</User>
<Pass encoding="base64">c2VjcmV0</Pass><Logontype>1</Logontype>Own</Server></Servers></Kestrelon3>)");
    // Read before the option is set and the dialog opens, so a write during opening, selecting or
    // destruction would show as a difference.
    const std::string before = ReadFile(env->SitesFile());
    COptions::Get()->SetIntOption(OPTION_DEFAULT_KIOSKMODE, 1);
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    Select(*dialog, "My Sites/Own");
    EXPECT_EQ(Control<wxChoice>(*dialog, "ID_LOGONTYPE")->GetStringSelection(), CServer::GetNameFromLogonType(ASK));
    EXPECT_EQ(Text(*dialog, "ID_USER"), "bob");
    EXPECT_EQ(Text(*dialog, "ID_PASS"), "");
    EXPECT_FALSE(Enabled(*dialog, "ID_PASS"));
    // Destroying the dialog without OK or Connect is the only way it ends here.
    dialog.reset();
    EXPECT_EQ(ReadFile(env->SitesFile()), before) << "the file changes only when the dialog saves";
}

// A truncated file loads as an empty My Sites and raises exactly one message box, which the
// fixture records in env->boxes.
TEST_F(SiteManagerOpening, BrokenFileLeavesAnEmptyMySites)
{
    env->DropDefaultsDir();
    env->PutSites("<Kestrelon3><Servers><Server>");
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(Children(*dialog, "My Sites"), std::vector<std::string>{});
    ASSERT_EQ(env->boxes.size(), 1u);
    EXPECT_EQ(env->boxes[0].caption, "Error loading xml file");
    // Only the closing sentence, with its leading newline, is matched; the rest of the message is
    // left unpinned.
    EXPECT_NE(env->boxes[0].message.find(
                  "\nAny changes made in the Site Manager will not be saved unless you repair the file."),
              std::string::npos)
        << env->boxes[0].message;
}

using SiteManagerSaving = SiteManagerGui;

// Shows the dialog modally; `act` runs on the GUI thread once it is up.
int RunModal(CSiteManagerDialog& dialog, const std::function<void(CSiteManagerDialog&)>& act)
{
    // Stays -1 if the modal call never stores its return code.
    int result = -1;
    // WhileShown gets the blocking ShowModal call and a second callable. That callable waits for a
    // window titled exactly "Site Manager" before acting, so act works on a dialog already in its
    // modal loop. A non-empty returned string is a failure.
    const std::string failure = WhileShown([&] { result = dialog.ShowModal(); },
                                           [&] {
        GuiSession::Get().Display().FindWindow("^Site Manager$");
        OnGuiThread([&] { act(dialog); });
    });
    // EXPECT rather than ASSERT, so the caller still gets the result to check.
    EXPECT_EQ(failure, "");
    return result;
}

// After Alpha's logon type and non-ASCII user are changed and Team is collapsed, OK must write a
// file equal byte for byte to the saved.xml fixture. The last selection is stored as "0/Alpha",
// with 0 standing for My Sites.
TEST_F(SiteManagerSaving, OkWritesTheTreeInOrder)
{
    env->PutPredefinedFixture("predefined.xml");
    env->PutSitesFixture("sites.xml");
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    const int result = RunModal(*dialog, [](CSiteManagerDialog& d) {
        Select(d, "My Sites/Alpha");
        Choose(d, "ID_LOGONTYPE", ASK);
        SetText(d, "ID_USER", "赵");
        d.GetTree()->Collapse(Item(d, "My Sites/Team"));
        Press(d, "wxID_OK");
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(ReadFile(env->SitesFile()), ReadFile(SitesFixture("saved.xml")));
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_SITEMANAGER_LASTSELECTED), "0/Alpha");
}

// The entries below "Servers" as "kind:name{children}", sites with their
// bookmarks' names.
std::string Outline(TiXmlElement* parent)
{
    // Builds the outline depth first, with one space between siblings.
    std::string out;
    for (TiXmlElement* child = parent->FirstChildElement(); child; child = child->NextSiblingElement()) {
        // The element name decides the entry kind; any other element, such as Host or Port, is
        // skipped.
        const std::string kind = child->Value();
        if (kind != "Folder" && kind != "Server" && kind != "Bookmark") {
            continue;
        }
        // Bookmarks take their name from a Name child, sites and folders from their own trimmed
        // text. So a folder named " " outlines as an empty name.
        const std::string name =
            (kind == "Bookmark" ? GetTextElement(child, "Name") : GetTextElement_Trimmed(child)).utf8_string();
        out += (out.empty() ? "" : " ") + kind + ":" + name;
        if (kind != "Bookmark") {
            // Sites and folders get braces even when empty, bookmarks none. A site with two
            // bookmarks gives "Server:Shown{Bookmark:one Bookmark:two}", and one without gives
            // "Server:Member{}".
            out += "{" + Outline(child) + "}";
        }
    }
    return out;
}

std::string FileOutline(const std::string& path)
{
    TiXmlDocument document;
    // The two sentinel strings make an outline comparison fail with a readable value when the file
    // cannot be parsed or has no Servers element.
    if (!document.LoadFile(path.c_str())) {
        return "unreadable";
    }
    TiXmlElement* servers = document.RootElement() ? document.RootElement()->FirstChildElement("Servers") : nullptr;
    return servers ? Outline(servers) : "no Servers";
}

// Sites whose record this client cannot read and a nameless folder are
// not in the tree; OK keeps them in the file with their bookmarks, in
// their folder, also when that was renamed.
TEST_F(SiteManagerSaving, OkKeepsWhatTheTreeCannotShow)
{
    env->DropDefaultsDir();
    // Builds a site record: the given fields, then a port and logon type, the name as bare text,
    // then optional children such as bookmarks.
    const auto site = [](const std::string& fields, const std::string& name, const std::string& inside = "") {
        return "<Server>" + fields + "<Port>21</Port><Logontype>0</Logontype>" + name + inside + "</Server>";
    };
    const std::string host = "<Host>h.example</Host>";
    const std::string bookmarks =
        "<Bookmark><Name>one</Name><LocalDir>/1/</LocalDir></Bookmark>"
        "<Bookmark><Name>two</Name><RemoteDir>1 0 3 two</RemoteDir></Bookmark>";
    // Besides two plain sites, the file holds protocol 99, an empty host, type 42 inside Team,
    // type -1 inside Old, and a folder whose name is only a space.
    env->PutSites("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Kestrelon3><Servers>" +
                  site(host + "<Protocol>0</Protocol><Type>0</Type>", "Shown", bookmarks) +
                  site(host + "<Protocol>99</Protocol><Type>0</Type>", "Newer protocol", bookmarks) +
                  site("<Host></Host><Protocol>0</Protocol><Type>0</Type>", "No host") +
                  "<Folder>Team" + site(host + "<Protocol>0</Protocol><Type>42</Type>", "Newer type", bookmarks) +
                  site(host + "<Protocol>0</Protocol><Type>0</Type>", "Member") + "</Folder>" +
                  "<Folder>Old" + site(host + "<Protocol>1</Protocol><Type>-1</Type>", "Bad type") + "</Folder>" +
                  "<Folder> " + site(host + "<Protocol>0</Protocol><Type>0</Type>", "In a nameless folder") +
                  "</Folder></Servers></Kestrelon3>\n");
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    // The nameless folder is left out together with its site, as are the unreadable sites at the
    // top level.
    EXPECT_EQ(Children(*dialog, "My Sites"), (std::vector<std::string>{"Old", "Shown", "Team"}));
    EXPECT_EQ(Children(*dialog, "My Sites/Team"), (std::vector<std::string>{"Member"}));
    const int result = RunModal(*dialog, [](CSiteManagerDialog& d) {
        Select(d, "My Sites/Old");
        Press(d, "ID_RENAME");
        FinishLabelEdit(d, "Renamed");
        Press(d, "wxID_OK");
    });
    EXPECT_EQ(result, wxID_OK);
    // In each folder the tree's entries are written first, in tree order, and the kept entries
    // follow in file order. Team gets Member then "Newer type", and My Sites ends with "Newer
    // protocol", "No host" and the nameless folder. Kept sites keep both bookmarks, and "Bad type"
    // goes with its folder under the new name.
    EXPECT_EQ(FileOutline(env->SitesFile()),
              "Folder:Renamed{Server:Bad type{}} "
              "Server:Shown{Bookmark:one Bookmark:two} "
              "Folder:Team{Server:Member{} Server:Newer type{Bookmark:one Bookmark:two}} "
              "Server:Newer protocol{Bookmark:one Bookmark:two} Server:No host{} "
              "Folder:{Server:In a nameless folder{}}");
    // Kept records are written back as they were, so the values this client cannot read are still
    // present.
    const std::string file = ReadFile(env->SitesFile());
    EXPECT_NE(file.find("<Protocol>99</Protocol>"), std::string::npos) << "kept as it was: " << file;
    EXPECT_NE(file.find("<Type>42</Type>"), std::string::npos) << file;

    // Opened again, the dialog shows the same.
    dialog = Open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(Children(*dialog, "My Sites"), (std::vector<std::string>{"Renamed", "Shown", "Team"}));
}

// A site the tree cannot show belongs to the folder it is in: it goes
// where the folder goes and is deleted with it, password and all.
TEST_F(SiteManagerSaving, SitesItCannotShowFollowTheirFolder)
{
    env->DropDefaultsDir();
    // Each site carries a user and an encoded password; only the protocol differs, and protocol 0
    // marks the sites the tree shows.
    const auto site = [](const std::string& protocol, const std::string& name) {
        return "<Server><Host>h.example</Host><Port>21</Port><Protocol>" + protocol +
               "</Protocol><Type>0</Type><User>u</User><Pass encoding=\"base64\">c2VjcmV0</Pass>"
               "<Logontype>1</Logontype>" +
               name + "</Server>";
    };
    const std::string sites = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Kestrelon3><Servers>" +
                              ("<Folder>Old" + site("99", "Gone") + "<Folder>Inner" + site("99", "Gone too") +
                               "</Folder>" + site("0", "Member") + "</Folder>") +
                              ("<Folder>Team" + site("98", "Newer") + site("0", "Keeper") + "</Folder>") +
                              "<Folder>Target</Folder>" + site("97", "Top") + "</Servers></Kestrelon3>\n";
    // Old as written when untouched: the folder Inner and the site Member come first, then Gone,
    // which the tree leaves out; "Gone too" stays inside Inner.
    const std::string old = "Folder:Old{Folder:Inner{Server:Gone too{}} Server:Member{} Server:Gone{}}";
    // Team untouched: Keeper from the tree, then the hidden Newer.
    const std::string team = "Folder:Team{Server:Keeper{} Server:Newer{}}";
    struct Case
    {
        // Names the case in failure messages.
        const char* what;
        // Runs on the GUI thread before OK is pressed.
        std::function<void(CSiteManagerDialog&)> act;
        // Expected FileOutline of the saved file.
        std::string outline;
    };
    // Deleting Old drops its hidden sites too, including the one in Inner. A new folder that takes
    // the name Old starts empty. A rename or move carries the hidden sites along. A copy holds
    // only what the tree shows, so the copied Team has just Keeper while the original keeps Newer.
    const std::vector<Case> cases = {
        {"deleted with everything in it",
         [](CSiteManagerDialog& d) {
             Select(d, "My Sites/Old");
             Press(d, "ID_DELETE");
         },
         "Folder:Target{} " + team + " Server:Top{}"},
        {"deleted, and a new folder of its name is not it",
         [](CSiteManagerDialog& d) {
             Select(d, "My Sites/Old");
             Press(d, "ID_DELETE");
             Select(d, "My Sites");
             Press(d, "ID_NEWFOLDER");
             FinishLabelEdit(d, "Old");
         },
         "Folder:Old{} Folder:Target{} " + team + " Server:Top{}"},
        {"renamed",
         [](CSiteManagerDialog& d) {
             Select(d, "My Sites/Team");
             Press(d, "ID_RENAME");
             FinishLabelEdit(d, "Crew");
         },
         "Folder:Crew{Server:Keeper{} Server:Newer{}} " + old + " Folder:Target{} Server:Top{}"},
        {"moved with a folder inside",
         [](CSiteManagerDialog& d) { d.CopyOrMoveSubtree(Item(d, "My Sites/Old"), Item(d, "My Sites/Target"), false); },
         "Folder:Target{" + old + "} " + team + " Server:Top{}"},
        {"copied: the copy is what the user sees",
         [](CSiteManagerDialog& d) { d.CopyOrMoveSubtree(Item(d, "My Sites/Team"), Item(d, "My Sites/Target"), true); },
         old + " Folder:Target{Folder:Team{Server:Keeper{}}} " + team + " Server:Top{}"},
    };
    // No question before a deletion.
    COptions::Get()->SetStringOption(OPTION_ONETIME_DIALOGS, wxS("0001"));
    for (const Case& c : cases) {
        // Each case starts from the same file and a fresh dialog, so no case sees another's save.
        env->PutSites(sites);
        auto dialog = Open();
        ASSERT_TRUE(dialog) << c.what;
        const int result = RunModal(*dialog, [&c](CSiteManagerDialog& d) {
            c.act(d);
            Press(d, "wxID_OK");
        });
        EXPECT_EQ(result, wxID_OK) << c.what;
        EXPECT_EQ(FileOutline(env->SitesFile()), c.outline) << c.what;
    }
}

// Another client adds sites this one cannot show while the dialog is open
// (an import does not wait for the Site Manager). OK keeps them: in their
// folder wherever the user put it, else in the nearest enclosing folder the
// dialog still has, else in "My Sites". What the dialog had itself in a
// folder the user deleted stays deleted.
TEST_F(SiteManagerSaving, SitesItCannotShowAddedMeanwhileStay)
{
    env->DropDefaultsDir();
    const auto site = [](const std::string& protocol, const std::string& name) {
        return "<Server><Host>h.example</Host><Port>21</Port><Protocol>" + protocol +
               "</Protocol><Type>0</Type><Logontype>0</Logontype>" + name + "</Server>";
    };
    // Before the import, Team holds Keeper and the hidden Newer, and Old holds Member, the hidden
    // Gone and an empty folder Inner.
    env->PutSites("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Kestrelon3><Servers>" +
                  ("<Folder>Team" + site("0", "Keeper") + site("98", "Newer") + "</Folder>") +
                  ("<Folder>Old" + site("0", "Member") + site("99", "Gone") + "<Folder>Inner</Folder></Folder>") +
                  "<Folder>Target</Folder>" + site("97", "Top") + "</Servers></Kestrelon3>\n");
    TiXmlDocument imported;
    // Only the parsed Servers element is handed to the import. It adds hidden sites to Team, to
    // Old/Inner, to a folder Fresh the dialog never had, and to the top level.
    imported.Parse(("<Servers><Folder>Team" + site("99", "Added in Team") + "</Folder>" + "<Folder>Old<Folder>Inner" +
                    site("99", "Added in Inner") + "</Folder></Folder>" + "<Folder>Fresh" +
                    site("99", "In a new folder") + "</Folder>" + site("99", "Added on top") + "</Servers>")
                       .c_str());
    // No question before a deletion.
    COptions::Get()->SetStringOption(OPTION_ONETIME_DIALOGS, wxS("0001"));
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    // Every tree edit happens before the import, so the sites it adds must be placed against the
    // dialog's changed tree when OK saves.
    const int result = RunModal(*dialog, [&imported](CSiteManagerDialog& d) {
        Select(d, "My Sites/Team");
        Press(d, "ID_RENAME");
        FinishLabelEdit(d, "Crew");
        d.CopyOrMoveSubtree(Item(d, "My Sites/Crew"), Item(d, "My Sites/Target"), false);
        Select(d, "My Sites/Old");
        Press(d, "ID_DELETE");
        EXPECT_TRUE(CSiteImport::ImportSites(imported.FirstChildElement("Servers")));
        Press(d, "wxID_OK");
    });
    EXPECT_EQ(result, wxID_OK);
    // "Added in Team" follows its folder, now Crew inside Target, after the two sites Team had.
    // Old and Inner were deleted, so "Added in Inner" falls to My Sites. Fresh was never in the
    // dialog, so its site lands there too, without the folder. Gone stays deleted, and the added
    // sites follow in import order.
    EXPECT_EQ(FileOutline(env->SitesFile()),
              "Folder:Target{Folder:Crew{Server:Keeper{} Server:Newer{} Server:Added in Team{}}} Server:Top{} "
              "Server:Added in Inner{} Server:In a new folder{} Server:Added on top{}");
}

// The file was broken when the dialog opened, which said so, and the user
// repaired it with the dialog open: saving adds the dialog's sites to what
// the repaired file holds.
TEST_F(SiteManagerSaving, ARepairedFileKeepsItsSites)
{
    env->DropDefaultsDir();
    struct Case
    {
        const char* button;
        int result;
    };
    // OK closes with wxID_OK and Connect with wxID_YES; both must save.
    for (const Case& c : {Case{"wxID_OK", wxID_OK}, Case{"ID_CONNECT", wxID_YES}}) {
        env->PutSites("<Kestrelon3><Servers><Server>");
        // Cleared for each case so that each sees only its own load error.
        env->boxes.clear();
        auto dialog = Open();
        ASSERT_TRUE(dialog);
        ASSERT_EQ(env->boxes.size(), 1u);
        EXPECT_EQ(env->boxes[0].caption, "Error loading xml file");
        const int result = RunModal(*dialog, [this, &c](CSiteManagerDialog& d) {
            Press(d, "ID_NEWSITE");
            FinishLabelEdit(d, "Mine");
            SetText(d, "ID_HOST", "mine.example");
            // The repair happens after the new site is made and before the button is pressed, so
            // the save meets a file other than the one that failed to load.
            env->PutSitesFixture("sites.xml");
            Press(d, c.button);
        });
        EXPECT_EQ(result, c.result) << c.button;
        // The dialog's one site comes first, then everything in the repaired file in its own
        // order.
        EXPECT_EQ(FileOutline(env->SitesFile()), "Server:Mine{} " + FileOutline(SitesFixture("sites.xml")))
            << c.button;
        // The repaired file's sites must still be readable by path after the save.
        auto beta = CSiteManager::GetSiteByPath(wxS("0/Team/Beta"));
        ASSERT_TRUE(beta) << c.button;
        EXPECT_EQ(beta->server.GetHost(), "beta.example");
        // The only box is the load error; saving over the repaired file raises none.
        EXPECT_EQ(env->boxes.size(), 1u) << "saved without a word";
    }
}

// No sites file is put in place here before OK. The saved file must have mode 0600, readable and
// writable by its owner alone. It must not hold the password as plain text, yet reading the site
// back by path still returns the password.
TEST_F(SiteManagerSaving, ANewFileKeepsItsSecretsToItsOwner)
{
    env->DropDefaultsDir();
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    const int result = RunModal(*dialog, [](CSiteManagerDialog& d) {
        Press(d, "ID_NEWSITE");
        FinishLabelEdit(d, "Mine");
        SetText(d, "ID_HOST", "127.0.0.1");
        Choose(d, "ID_LOGONTYPE", NORMAL);
        SetText(d, "ID_USER", "me");
        SetText(d, "ID_PASS", "secret");
        Press(d, "wxID_OK");
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(Mode(env->SitesFile()), 0600u);
    auto site = CSiteManager::GetSiteByPath(wxS("0/Mine"));
    ASSERT_TRUE(site);
    EXPECT_EQ(site->server.GetPass(), "secret");
    EXPECT_EQ(ReadFile(env->SitesFile()).find("secret"), std::string::npos) << "stored encoded";
}

// The host is edited and the selection then moved away, so Cancel must discard an edit even after
// the selection has left it; the file must stay byte for byte the same.
TEST_F(SiteManagerSaving, CancelKeepsTheFile)
{
    env->DropDefaultsDir();
    env->PutSitesFixture("sites.xml");
    const std::string before = ReadFile(env->SitesFile());
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    const int result = RunModal(*dialog, [](CSiteManagerDialog& d) {
        Select(d, "My Sites/Alpha");
        SetText(d, "ID_HOST", "changed.example");
        Select(d, "My Sites/Team");
        Press(d, "wxID_CANCEL");
    });
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_EQ(ReadFile(env->SitesFile()), before);
}

// Connect on a folder leaves the dialog open; on a bookmark it closes with wxID_YES. The selected
// site is then the bookmark's site with the bookmark's local directory, and the remote directory
// stays the site's because this bookmark has none. The site's path drops the bookmark, while the
// last-selection option keeps it.
TEST_F(SiteManagerSaving, ConnectHandsOverTheBookmarksDirectories)
{
    env->DropDefaultsDir();
    env->PutSitesFixture("sites.xml");
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    const int result = RunModal(*dialog, [](CSiteManagerDialog& d) {
        Select(d, "My Sites/Team");
        Press(d, "ID_CONNECT");  // a folder: only the bell
        Select(d, "My Sites/Alpha/b");
        Press(d, "ID_CONNECT");
    });
    EXPECT_EQ(result, wxID_YES);
    CSiteManagerItemData_Site site;
    ASSERT_TRUE(dialog->GetSelectedSite(site));
    EXPECT_EQ(site.server.GetHost(), "alpha.example");
    EXPECT_EQ(site.local_dir, "/b/") << "the bookmark's";
    EXPECT_EQ(site.remote_dir.GetPath(), "/site") << "the site's, the bookmark has none";
    EXPECT_FALSE(site.sync);
    EXPECT_EQ(site.path, "0/Alpha");
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_SITEMANAGER_LASTSELECTED), "0/Alpha/b");
}

// Each link pairs a server with the path it was opened from. After OK, path_after says where that
// site is now, or stays empty when its server changed. A rename plus move gives "0/Gamma", a
// changed host gives "", an untouched predefined site keeps "1/Mirror", and a copy leaves the link
// on the original.
TEST_F(SiteManagerSaving, ConnectedSitesFollowTheirPaths)
{
    env->PutPredefinedFixture("predefined.xml");
    env->PutSitesFixture("sites.xml");
    // A missing path yields a default CServer, which the check on the first link's host would
    // catch for Beta.
    auto byPath = [](const char* path) {
        auto site = CSiteManager::GetSiteByPath(wxString::FromUTF8(path));
        return site ? site->server : CServer();
    };
    std::vector<t_siteLink> links{{byPath("0/Team/Beta"), "0/Team/Beta", ""},
                                  {byPath("0/Alpha"), "0/Alpha", ""},
                                  {byPath("1/Mirror"), "1/Mirror", ""},
                                  {byPath("0/New site 2"), "0/New site 2", ""}};
    ASSERT_EQ(links[0].server.GetHost(), "beta.example");
    auto dialog = Open(&links);
    ASSERT_TRUE(dialog);
    const int result = RunModal(*dialog, [](CSiteManagerDialog& d) {
        // Beta renamed and moved; Alpha's server changed; New site 2 copied.
        Select(d, "My Sites/Team/Beta");
        Press(d, "ID_RENAME");
        FinishLabelEdit(d, "Gamma");
        d.CopyOrMoveSubtree(Item(d, "My Sites/Team/Gamma"), Item(d, "My Sites"), false);
        Select(d, "My Sites/Alpha");
        SetText(d, "ID_HOST", "other.example");
        Select(d, "My Sites/New site 2");
        Press(d, "ID_COPY");
        CancelLabelEdit(d);
        Press(d, "wxID_OK");
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(links[0].path_after, "0/Gamma");
    EXPECT_EQ(links[1].path_after, "") << "its server changed";
    EXPECT_EQ(links[2].path_after, "1/Mirror");
    EXPECT_EQ(links[3].path_after, "0/New site 2") << "the original, not the copy";
    std::vector<wxString> bookmarks;
    // Alpha is still found by its path after the save, so its bookmarks can be listed.
    EXPECT_TRUE(CSiteManager::GetBookmarks(wxS("0/Alpha"), bookmarks));
}

// A second client that finds the global lock held asks first: No means no dialog, while Yes opens
// one whose OK leaves the file untouched. Once the holder is killed, the lock can be taken again.
TEST_F(SiteManagerSaving, SecondClientGetsTheQuestionAndNeverSaves)
{
    env->DropDefaultsDir();
    env->PutSitesFixture("sites.xml");
    const std::string before = ReadFile(env->SitesFile());
    // Another client with its Site Manager open holds the guard.
    PeerProcess other("first-client", MakeTempDir("first-client"));
    // flock keeps the lock on its own descriptor (-o: not in the command's)
    // and its process id is the number on the ready line.
    other.Start({"flock", "-o", "-x", CInterProcessMutex::GetLockFileName(MUTEX_SITEMANAGERGLOBAL).utf8_string(),
                 "sh", "-c", "echo READY $PPID; exec tail -f /dev/null"});
    // The ready line carries flock's own process id, since the shell's parent is flock. Killing
    // flock later frees the lock even though tail keeps running.
    const pid_t holder = other.WaitForReadyLine();

    int answer = wxNO;
    // Every box is recorded and answered with the current value of answer, so the same hook serves
    // both the No and the Yes attempt.
    SetMessageBoxHook([&](const wxString& message, const wxString& caption, long style) {
        env->boxes.push_back({message.utf8_string(), caption.utf8_string(), style});
        return answer;
    });
    // Open returns nothing when the question is answered No.
    EXPECT_FALSE(Open()) << "No: not opened";
    ASSERT_EQ(env->boxes.size(), 1u);
    EXPECT_EQ(env->boxes[0],
              (ShownBox{"The Site Manager is opened in another instance of Kestrelon 3.\nDo you want to continue? Any "
                        "changes made in the Site Manager won't be saved then.",
                        "Site Manager already open", wxYES_NO | wxICON_QUESTION}));

    answer = wxYES;
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    // The question comes on every opening while the lock is held, not only the first.
    EXPECT_EQ(env->boxes.size(), 2u) << "asked again";
    const int result = RunModal(*dialog, [](CSiteManagerDialog& d) {
        Select(d, "My Sites/Alpha");
        SetText(d, "ID_HOST", "changed.example");
        Press(d, "wxID_OK");
    });
    EXPECT_EQ(result, wxID_OK);
    // OK still returns wxID_OK but writes nothing.
    EXPECT_EQ(ReadFile(env->SitesFile()), before);
    dialog.reset();

    // The first client dies with its dialog open: the guard is free again.
    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    // A new mutex on the same lock file is polled with TryLock up to 1000 times, yielding the
    // processor between tries; IsLocked then tells whether any try succeeded.
    CInterProcessMutex guard(MUTEX_SITEMANAGERGLOBAL, false);
    // Free once the kernel has closed the dead holder's descriptors.
    for (int i = 0; i < 1000 && !guard.TryLock(); ++i) {
        ::sched_yield();
    }
    EXPECT_TRUE(guard.IsLocked());
}

// Opening with a server to add creates a new site in My Sites named "New site 3", since "New site"
// and "New site 2" are taken, and selects it ready for its label to be finished. After the label
// edit and OK, the link whose path was empty points at "0/Added", and the site keeps the server's
// port.
TEST_F(SiteManagerSaving, ServerToAddBecomesANewConnectedSite)
{
    env->DropDefaultsDir();
    env->PutSitesFixture("sites.xml");
    CServer server;
    server.SetHost(wxS("added.example"), 2121);
    // The link starts with an empty path because the server has no site yet.
    std::vector<t_siteLink> links{{server, "", ""}};
    auto dialog = Open(&links, &server);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(SelectedPath(*dialog), "My Sites/New site 3");
    const int result = RunModal(*dialog, [](CSiteManagerDialog& d) {
        FinishLabelEdit(d, "Added");
        Press(d, "wxID_OK");
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(links[0].path_after, "0/Added");
    auto site = CSiteManager::GetSiteByPath(wxS("0/Added"));
    ASSERT_TRUE(site);
    EXPECT_EQ(site->server.GetPort(), 2121u);
}

}  // namespace
