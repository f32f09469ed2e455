// The Site Manager's tree operations: names of new entries and copies,
// renaming, deleting, the drop rules of copying and moving subtrees, and
// the export of a subtree.

#include "site_manager_dialog_support.h"

#include "interface/sites/site_manager_drop_target.h"

#include <wx/menu.h>

#include <sys/stat.h>

namespace {

using namespace ks::test;

using SiteManagerTree = SiteManagerGui;

// Names follow the child elements as text. Team holds "New site", "New site 3", lowercase "new
// site 4" and the subfolder Sub, and X carries the bookmark docs; these cases drive the naming and
// duplicate rules below.
const char* const kTree = R"(<?xml version="1.0" encoding="UTF-8"?>
<Kestrelon3><Servers>
  <Folder>Team
    <Server><Host>a.example</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><Logontype>0</Logontype>New site</Server>
    <Server><Host>b.example</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><Logontype>0</Logontype>New site 3</Server>
    <Server><Host>c.example</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><Logontype>0</Logontype>new site 4</Server>
    <Folder>Sub<Server><Host>s.example</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><Logontype>0</Logontype>Deep</Server></Folder>
  </Folder>
  <Folder>Solo
    <Server><Host>o.example</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><Logontype>0</Logontype>Only</Server>
  </Folder>
  <Server><Host>x.example</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><Logontype>0</Logontype>X
    <Bookmark><Name>docs</Name><LocalDir>/docs/</LocalDir></Bookmark></Server>
  <Server><Host>y.example</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><Logontype>0</Logontype>Y</Server>
</Servers></Kestrelon3>)";

TEST_F(SiteManagerTree, FreeNamesStartAtThree)
{
    env->DropDefaultsDir();
    env->PutSites(kTree);
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    struct Case
    {
        const char* parent;
        const char* name;
        const char* free;
    };
    // In Team, "New site", "New site 3" and "new site 4" are taken, and the match ignores case, so
    // 5 is the first free name. In Solo, "only" clashes with "Only", so the next try is "only 3":
    // numbering skips 2. "team" clashes with the folder Team, so folders count too.
    for (const Case& c : {Case{"My Sites/Team", "New site", "New site 5"}, Case{"My Sites/Solo", "New site", "New site"},
                          Case{"My Sites/Solo", "only", "only 3"}, Case{"My Sites", "team", "team 3"}}) {
        EXPECT_EQ(dialog->FindFirstFreeName(Item(*dialog, c.parent), wxString::FromUTF8(c.name)), c.free) << c.name;
    }

    dialog->Show();
    Select(*dialog, "My Sites/Team/New site");
    // The new site goes beside the selected site, in Team, named by the same rule, and its label
    // goes straight into editing.
    Press(*dialog, "ID_NEWSITE");
    EXPECT_EQ(SelectedPath(*dialog), "My Sites/Team/New site 5");
    ASSERT_NE(dialog->GetTree()->GetEditControl(), nullptr) << "its label is being edited";
    // Cancelling the edit keeps the generated name.
    CancelLabelEdit(*dialog);
    SetText(*dialog, "ID_HOST", "new.example");
    Press(*dialog, "ID_NEWBOOKMARK");
    EXPECT_EQ(SelectedPath(*dialog), "My Sites/Team/New site 5/New bookmark");
    CancelLabelEdit(*dialog);
    SetText(*dialog, "ID_BOOKMARK_LOCALDIR", "/l/");
    // A bookmark is selected here, yet the folder is created in the folder that holds the
    // bookmark's site, two levels up.
    Press(*dialog, "ID_NEWFOLDER");
    EXPECT_EQ(SelectedPath(*dialog), "My Sites/Team/New folder") << "in the site's folder";
    CancelLabelEdit(*dialog);
    dialog->Hide();
}

TEST_F(SiteManagerTree, CopiesAreNamedAndPlaced)
{
    env->PutPredefinedFixture("predefined.xml");
    env->PutSites(kTree);
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    dialog->Show();
    Select(*dialog, "My Sites/X");
    Press(*dialog, "ID_COPY");
    // A copy sits beside its source as "Copy of name" and takes its bookmarks with it. The second
    // copy becomes "Copy (3) of X", so copy numbering also starts at 3.
    EXPECT_EQ(SelectedPath(*dialog), "My Sites/Copy of X");
    CancelLabelEdit(*dialog);
    EXPECT_EQ(Children(*dialog, "My Sites/Copy of X"), std::vector<std::string>{"docs"}) << "with its bookmarks";
    Select(*dialog, "My Sites/X");
    Press(*dialog, "ID_COPY");
    EXPECT_EQ(SelectedPath(*dialog), "My Sites/Copy (3) of X");
    CancelLabelEdit(*dialog);

    Select(*dialog, "My Sites/X/docs");
    Press(*dialog, "ID_COPY");
    // A bookmark's copy stays under the same site.
    EXPECT_EQ(SelectedPath(*dialog), "My Sites/X/Copy of docs");
    CancelLabelEdit(*dialog);

    Select(*dialog, "Predefined Sites/Mirror");
    Press(*dialog, "ID_COPY");
    // A predefined site copies into the top of My Sites, and the copy no longer counts as
    // predefined.
    EXPECT_EQ(SelectedPath(*dialog), "My Sites/Copy of Mirror");
    CancelLabelEdit(*dialog);
    EXPECT_EQ(Children(*dialog, "My Sites/Copy of Mirror"), std::vector<std::string>{"docs"});
    EXPECT_FALSE(dialog->IsPredefinedItem(dialog->GetTree()->GetSelection()));

    // A predefined bookmark has no site to go to in My Sites.
    Select(*dialog, "Predefined Sites/Mirror/docs");
    const std::vector<std::string> before = Children(*dialog, "My Sites");
    Press(*dialog, "ID_COPY");
    EXPECT_EQ(SelectedPath(*dialog), "Predefined Sites/Mirror/docs");
    EXPECT_EQ(Children(*dialog, "My Sites"), before);
    dialog->Hide();
}

TEST_F(SiteManagerTree, RenameRefusesDuplicatesAndEmptyLabels)
{
    env->DropDefaultsDir();
    env->PutSites(kTree);
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    dialog->Show();
    struct Case
    {
        const char* item;
        const char* label;
        bool accepted;
        bool box;
    };
    // "x" and "team" clash with X and Team regardless of case and give a box. Blank or empty
    // labels are refused silently. "y" only recases Y itself and is accepted. Sub may become
    // "Solo", since only siblings count.
    for (const Case& c : {Case{"My Sites/Y", "x", false, true}, Case{"My Sites/Y", "team", false, true},
                          Case{"My Sites/Y", "   ", false, false}, Case{"My Sites/Y", "", false, false},
                          Case{"My Sites/Y", "y", true, false}, Case{"My Sites/Team/Sub", "Solo", true, false}}) {
        Select(*dialog, c.item);
        env->boxes.clear();
        Press(*dialog, "ID_RENAME");
        FinishLabelEdit(*dialog, c.label);
        // The parent is everything before the last '/', so "My Sites/Team/Sub" has the parent "My
        // Sites/Team".
        const std::string parent = std::string(c.item).substr(0, std::string(c.item).rfind('/'));
        const std::vector<std::string> children = Children(*dialog, parent);
        EXPECT_EQ(std::count(children.begin(), children.end(), c.label), c.accepted ? 1 : 0) << c.label;
        ASSERT_EQ(env->boxes.size(), c.box ? 1u : 0u) << c.label;
        if (c.box) {
            EXPECT_EQ(env->boxes[0], (ShownBox{"Name already exists", "Cannot rename entry", wxICON_EXCLAMATION}));
        }
        // An accepted rename is undone, so the next case meets the original kTree names.
        if (c.accepted) {
            const std::string renamed = parent + "/" + c.label;
            Select(*dialog, renamed);
            Press(*dialog, "ID_RENAME");
            FinishLabelEdit(*dialog, std::string(c.item).substr(parent.size() + 1));
        }
    }
    Select(*dialog, "My Sites");
    Press(*dialog, "ID_RENAME");
    // The root My Sites never opens a label editor.
    EXPECT_EQ(dialog->GetTree()->GetEditControl(), nullptr) << "My Sites keeps its name";
    dialog->Hide();
}

TEST_F(SiteManagerTree, DeleteAsksUnlessSwitchedOff)
{
    env->DropDefaultsDir();
    env->PutSites(kTree);
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    dialog->Show();
    auto& display = GuiSession::Get().Display();

    Select(*dialog, "My Sites/Solo/Only");
    // WhileShown runs the press and, while the confirmation dialog is up, the second action. That
    // action locates the window by title, captures it, and ends the modal dialog with Yes.
    const std::string failure = WhileShown([&] { Press(*dialog, "ID_DELETE"); },
                                           [&] {
        const std::string window = display.FindWindow("^Delete Site Manager entry$");
        display.Screenshot(window, "site-manager-delete");
        OnGuiThread([] { TopModalDialog()->EndModal(wxID_YES); });
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(Children(*dialog, "My Sites/Solo"), std::vector<std::string>{});
    // Deleting a folder's last child also collapses the folder, and the selection moves to that
    // folder.
    EXPECT_FALSE(dialog->GetTree()->IsExpanded(Item(*dialog, "My Sites/Solo"))) << "its only child went";
    EXPECT_EQ(SelectedPath(*dialog), "My Sites/Solo");

    // With the one-time dialogs option set to this value, delete asks nothing, and the selection
    // falls to the deleted item's parent.
    COptions::Get()->SetStringOption(OPTION_ONETIME_DIALOGS, wxS("0001"));
    Select(*dialog, "My Sites/Y");
    Press(*dialog, "ID_DELETE");
    EXPECT_TRUE(!Item(*dialog, "My Sites/Y").IsOk()) << "deleted without a question";
    EXPECT_EQ(SelectedPath(*dialog), "My Sites");
    dialog->Hide();
}

TEST_F(SiteManagerTree, DropRules)
{
    env->PutPredefinedFixture("predefined.xml");
    env->PutSites(kTree);
    struct Case
    {
        const char* source;
        const char* target;
        bool copy;
        bool result;
        const char* arrived;  // the path of the new item, when done
    };
    // A bookmark moves only onto another site. A site cannot land on a bookmark or on a site. A
    // folder cannot go into itself or its own subtree. Nothing may be dropped into Predefined
    // Sites, and predefined items may be copied into My Sites but not moved.
    const std::vector<Case> cases = {
        {"My Sites/X/docs", "My Sites/Y", false, true, "My Sites/Y/docs"},
        {"My Sites/X/docs", "My Sites/Team", false, false, nullptr},
        {"My Sites/Y", "My Sites/X/docs", false, false, nullptr},
        {"My Sites/Y", "My Sites/X", false, false, nullptr},
        {"My Sites/Team", "My Sites/Team/Sub", false, false, nullptr},
        {"My Sites/Team", "My Sites/Team", true, false, nullptr},
        {"My Sites/Team/Sub", "My Sites/Team", false, false, nullptr},
        {"My Sites/Team/Sub", "My Sites/Team", true, false, nullptr},
        {"My Sites/Team/Sub", "My Sites/Solo", false, true, "My Sites/Solo/Sub/Deep"},
        {"My Sites/Y", "Predefined Sites/Vendors", true, false, nullptr},
        {"Predefined Sites/Vendors", "My Sites", false, false, nullptr},
        {"Predefined Sites/Vendors", "My Sites", true, true, "My Sites/Vendors/晨帆云盘"},
        {"My Sites/Team", "My Sites", true, false, nullptr},
    };
    for (const Case& c : cases) {
        // Each case opens its own dialog.
        auto dialog = Open();
        ASSERT_TRUE(dialog);
        env->boxes.clear();
        // The source must survive a copy or a refused drop and vanish only after a successful
        // move.
        const bool sourceStays = c.copy || !c.result;
        EXPECT_EQ(dialog->CopyOrMoveSubtree(Item(*dialog, c.source), Item(*dialog, c.target), c.copy), c.result)
            << c.source << " -> " << c.target;
        if (c.arrived) {
            EXPECT_TRUE(Item(*dialog, c.arrived).IsOk()) << c.arrived;
        }
        EXPECT_EQ(Item(*dialog, c.source).IsOk(), sourceStays) << c.source;
        // Only two cases show the duplicate-name box: copying Sub into Team and copying Team into
        // My Sites, where the target already holds that name. Moving Sub into its own parent is
        // refused with no box.
        const bool duplicate = c.copy && std::string(c.target) == "My Sites/Team" &&
                               std::string(c.source) == "My Sites/Team/Sub";
        const bool rootDuplicate = c.copy && std::string(c.source) == "My Sites/Team" &&
                                   std::string(c.target) == "My Sites";
        if (duplicate || rootDuplicate) {
            ASSERT_EQ(env->boxes.size(), 1u) << c.source;
            EXPECT_EQ(env->boxes[0],
                      (ShownBox{"An item with the same name as the dragged item already exists at the target location.",
                                "Failed to copy or move sites", wxICON_INFORMATION}));
        }
        else {
            EXPECT_EQ(env->boxes.size(), 0u) << c.source << " -> " << c.target;
        }
    }
}

TEST_F(SiteManagerTree, MovedSiteKeepsItsConnectionACopyDoesNot)
{
    env->DropDefaultsDir();
    env->PutSites(kTree);
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    auto* y = static_cast<CSiteManagerItemData_Site*>(dialog->GetTree()->GetItemData(Item(*dialog, "My Sites/Y")));
    // Marks Y as connected so the copy and the move can be told apart: the copy gets -1 and the
    // moved item keeps 0.
    y->connected_item = 0;
    ASSERT_TRUE(dialog->CopyOrMoveSubtree(Item(*dialog, "My Sites/Y"), Item(*dialog, "My Sites/Solo"), true));
    auto* copy = static_cast<CSiteManagerItemData_Site*>(dialog->GetTree()->GetItemData(Item(*dialog, "My Sites/Solo/Y")));
    EXPECT_EQ(copy->connected_item, -1);
    ASSERT_TRUE(dialog->CopyOrMoveSubtree(Item(*dialog, "My Sites/Y"), Item(*dialog, "My Sites/Team"), false));
    auto* moved = static_cast<CSiteManagerItemData_Site*>(dialog->GetTree()->GetItemData(Item(*dialog, "My Sites/Team/Y")));
    EXPECT_EQ(moved->connected_item, 0);
}

TEST_F(SiteManagerTree, DropWithoutOwnDragIsRefused)
{
    env->DropDefaultsDir();
    env->PutSites(kTree);
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    dialog->Show();
    wxTreeCtrl* tree = dialog->GetTree();
    wxRect rect;
    // The point lies inside Y's label rectangle, 2 pixels from its left edge and at half its
    // height.
    ASSERT_TRUE(tree->GetBoundingRect(Item(*dialog, "My Sites/Y"), rect, true));
    const wxPoint at = rect.GetPosition() + wxPoint(2, rect.height / 2);
    CSiteManagerDropTarget target(dialog.get());
    // No drag was started from the dialog's own tree, so each drop-target callback refuses and the
    // tree stays unchanged.
    EXPECT_EQ(target.OnEnter(at.x, at.y, wxDragMove), wxDragNone);
    EXPECT_EQ(target.OnDragOver(at.x, at.y, wxDragCopy), wxDragNone);
    EXPECT_FALSE(target.OnDrop(at.x, at.y));
    EXPECT_EQ(target.OnData(at.x, at.y, wxDragMove), wxDragNone);
    EXPECT_EQ(Children(*dialog, "My Sites/Y"), std::vector<std::string>{});
    dialog->Hide();
}

// Opens the context menu of an item and closes it again; the export then
// acts on that item.
void OpenContextMenu(CSiteManagerDialog& dialog, const std::string& path)
{
    // Escape dismisses the popup menu as soon as it opens, so the menu handler returns; Skip lets
    // other menu-open handlers still run.
    auto close = [](wxMenuEvent& event) {
        GuiSession::Get().Display().Key("Escape");
        event.Skip();
    };
    dialog.Bind(wxEVT_MENU_OPEN, close);
    // Sending the item-menu event makes that item the one the later export acts on.
    wxTreeEvent menu(wxEVT_TREE_ITEM_MENU, dialog.GetTree(), Item(dialog, path));
    dialog.GetTree()->GetEventHandler()->ProcessEvent(menu);
    // Unbinding keeps later menus from being closed by this handler.
    dialog.Unbind(wxEVT_MENU_OPEN, close);
}

void Export(CSiteManagerDialog& dialog, const std::string& path)
{
    OpenContextMenu(dialog, path);
    // The export command is dispatched directly rather than picked from the menu.
    wxCommandEvent exportCommand(wxEVT_MENU, XRCID("ID_EXPORT"));
    dialog.GetEventHandler()->ProcessEvent(exportCommand);
}

TEST_F(SiteManagerTree, ExportWritesTheSubtree)
{
    env->PutPredefinedFixture("predefined.xml");
    env->PutSites(kTree);
    const std::string target = MakeTempDir("export") + "/sites.xml";
    // The export's file dialog is replaced by a chooser that always returns target; the previous
    // chooser is kept and restored at the end.
    auto previous = CSiteManagerDialog::SetExportFileChooser([&](wxWindow*) { return wxString::FromUTF8(target); });
    auto dialog = Open();
    ASSERT_TRUE(dialog);
    dialog->Show();

    struct Case
    {
        const char* item;
        const char* expected;
    };
    for (const Case& c : {Case{"My Sites/Solo", "export_folder.xml"}, Case{"My Sites/X/docs", "export_bookmark.xml"},
                          Case{"Predefined Sites/Vendors", "export_predefined.xml"}}) {
        ::unlink(target.c_str());
        Export(*dialog, c.item);
        // Folder, bookmark and predefined subtrees must each match their fixture byte for byte and
        // be written at mode 0600.
        EXPECT_EQ(ReadFile(target), ReadFile(SitesFixture(c.expected))) << c.item;
        EXPECT_EQ(Mode(target), 0600u) << c.item;
    }

    // A folder standing at the chosen name.
    ::unlink(target.c_str());
    // A directory at the target path makes the write fail, which must give one error box with the
    // prefix checked below.
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    env->boxes.clear();
    Export(*dialog, "My Sites/Y");
    ASSERT_EQ(env->boxes.size(), 1u);
    EXPECT_EQ(env->boxes[0].caption, "Error writing xml file");
    EXPECT_EQ(env->boxes[0].style & wxICON_MASK, wxICON_ERROR);
    EXPECT_EQ(env->boxes[0].message.rfind(
                  "Could not write \"" + target + "\", the selected sites could not be exported: ", 0),
              0u)
        << env->boxes[0].message;
    CSiteManagerDialog::SetExportFileChooser(previous);
    dialog->Hide();
}

}  // namespace
