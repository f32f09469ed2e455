// The new-bookmark dialog and the bookmarks dialog: refusals, names of new
// entries and copies, what OK writes and what it must leave alone.

#include "interface/app/xml_helpers.h"
#include "interface/sites/bookmarks_dialog.h"
#include "interface/sites/new_bookmark_dialog.h"
#include "interface/sites/site_manager.h"

#include "dialog_driver.h"
#include "sites_test_support.h"

#include <tinyxml.h>

#include <gtest/gtest.h>

#include <wx/radiobut.h>
#include <wx/treectrl.h>

#include <string>
#include <vector>

namespace {

using ks::test::AskGui;
using ks::test::GuiSession;
using ks::test::OnGuiThread;
using ks::test::ShownBox;
using ks::test::TopControl;
using ks::test::TopModalDialog;
using ks::test::WhileShown;

CServer Server()
{
    CServer server;
    server.SetHost("127.0.0.1", 2121);
    server.SetLogonType(NORMAL);
    server.SetUser("user", "pw");
    return server;
}

// The bookmark names of the global file in file order.
std::vector<std::string> GlobalNames(const std::string& path)
{
    std::vector<std::string> names;
    TiXmlDocument doc;
    // A missing or unparsable file yields the single entry "no file", so it cannot compare equal
    // to an empty list.
    if (!doc.LoadFile(path.c_str())) {
        return {"no file"};
    }
    // Only direct Bookmark children of the Kestrelon3 root are read, in document order.
    for (TiXmlElement* e = doc.FirstChildElement("Kestrelon3")->FirstChildElement("Bookmark"); e;
         e = e->NextSiblingElement("Bookmark")) {
        names.push_back(GetTextElement(e, "Name").utf8_string());
    }
    return names;
}

class BookmarkDialogsGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GuiSession::Get();
        GuiSession::LoadResources(ks::test::SourceDir() + "/resources/xrc/bookmarks.xrc");
        GuiSession::LoadResources(ks::test::SourceDir() + "/resources/xrc/sitemanager.xrc");
        // Every message box is recorded and answered with answer_ instead of being shown. The hook
        // runs on the GUI thread, so boxes_ and answer_ are changed there and read through AskGui
        // or OnGuiThread while a dialog is running.
        previousHook_ = SetMessageBoxHook([this](const wxString& message, const wxString& caption, long style) {
            boxes_.push_back({message.utf8_string(), caption.utf8_string(), style});
            return answer_;
        });
    }
    // Puts back the hook saved in SetUp.
    void TearDown() override { SetMessageBoxHook(previousHook_); }

    // The boxes shown so far (read on the GUI thread, which adds them).
    std::vector<ShownBox> Boxes()
    {
        return AskGui<std::vector<ShownBox>>([this] { return boxes_; });
    }
    ShownBox TakeBox()
    {
        return AskGui<ShownBox>([this] {
            ShownBox box = boxes_.empty() ? ShownBox{"<none>", "", 0} : boxes_.back();
            boxes_.clear();
            return box;
        });
    }

    // Presses a button of the open dialog by its command.
    static void Press(const std::string& name)
    {
        // Sends the button event straight to the button's handler, as a click would, without going
        // through the display.
        OnGuiThread([name] {
            wxWindow* button = TopControl(name);
            wxCommandEvent event(wxEVT_BUTTON, button->GetId());
            event.SetEventObject(button);
            button->GetEventHandler()->ProcessEvent(event);
        });
    }
    static void SetText(const std::string& name, const std::string& text)
    {
        // ChangeValue sets the text without a text-changed event.
        OnGuiThread([name, text] { dynamic_cast<wxTextCtrl*>(TopControl(name))->ChangeValue(wxString::FromUTF8(text)); });
    }

    static wxTreeCtrl* Tree() { return dynamic_cast<wxTreeCtrl*>(TopControl("ID_TREE")); }

    // "group: name name ..." per group, the selection marked with "*".
    static std::string TreeText()
    {
        // Only two levels are listed: the root's children as groups and their children as items.
        // E.g. "Global bookmarks: Docs New bookmark*" when New bookmark is selected.
        return AskGui<std::string>([] {
            wxTreeCtrl* tree = Tree();
            std::string out;
            wxTreeItemIdValue c1;
            for (wxTreeItemId group = tree->GetFirstChild(tree->GetRootItem(), c1); group;
                 group = tree->GetNextChild(tree->GetRootItem(), c1)) {
                out += (out.empty() ? "" : " | ") + tree->GetItemText(group).utf8_string() + ":";
                wxTreeItemIdValue c2;
                for (wxTreeItemId item = tree->GetFirstChild(group, c2); item; item = tree->GetNextChild(group, c2)) {
                    out += " " + tree->GetItemText(item).utf8_string() + (item == tree->GetSelection() ? "*" : "");
                }
            }
            return out;
        });
    }

    // Selects the item of that text as a click would (the change may be
    // vetoed).
    static void Select(const std::string& text)
    {
        OnGuiThread([text] {
            wxTreeCtrl* tree = Tree();
            // The search starts at the root itself. Children are pushed in order and popped from
            // the back, so later siblings are checked first; with duplicate texts the last one is
            // chosen.
            std::vector<wxTreeItemId> pending{tree->GetRootItem()};
            while (!pending.empty()) {
                const wxTreeItemId item = pending.back();
                pending.pop_back();
                if (tree->GetItemText(item).utf8_string() == text) {
                    tree->SelectItem(item);
                    return;
                }
                wxTreeItemIdValue cookie;
                for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child;
                     child = tree->GetNextChild(item, cookie)) {
                    pending.push_back(child);
                }
            }
        });
    }

    // Ends the running label edit with `label` typed, as Enter does.
    static void FinishEdit(const std::string& label)
    {
        OnGuiThread([label] {
            wxTreeCtrl* tree = Tree();
            // If no edit control exists the label is left alone and the edit still ends on the
            // selected item.
            if (wxTextCtrl* edit = tree->GetEditControl()) {
                edit->SetValue(wxString::FromUTF8(label));
            }
            // false means not cancelled, so the dialog's end-edit handling sees a committed label.
            tree->EndEditLabel(tree->GetSelection(), false);
        });
    }
    // Ends the running label edit as Escape does.
    static void CancelEdit()
    {
        // true cancels the edit, so a new or copied entry keeps the name it was given.
        OnGuiThread([] { Tree()->EndEditLabel(Tree()->GetSelection(), true); });
    }

    ks::test::SitesTestEnvironment env_;
    std::vector<ShownBox> boxes_;
    // What every hooked box returns; wxOK unless a test changes it on the GUI thread.
    int answer_ = wxOK;
    MessageBoxHook previousHook_;
};

TEST_F(BookmarkDialogsGui, NewBookmarkRefusalsThenGlobalAndSiteBookmarks)
{
    // A stored "Taken" makes the duplicate case fire, and the case uses "TAKEN" to show the name
    // check ignores letter case.
    ks::test::WriteFile(env_.BookmarksFile(),
                        "<Kestrelon3><Bookmark><Name>Taken</Name><LocalDir>/t/</LocalDir></Bookmark></Kestrelon3>");
    const CServer server = Server();
    wxString sitePath;
    CServerPath remote;
    remote.SetPath("/pub/");
    int result = 0;
    const std::string failure = WhileShown(
        [&] { result = CNewBookmarkDialog(nullptr, sitePath, &server).Run("/home/u/", remote); },
        [&] {
            auto& display = GuiSession::Get().Display();
            const std::string window = display.FindWindow("^New bookmark$");
            display.Screenshot(window, "new-bookmark");
            struct Case
            {
                const char* name;
                const char* local;
                const char* remote;
                bool sync;
                ShownBox box;
            };
            // The cases run in order on the same open dialog. Each one resets name, both paths and
            // the sync box, must raise its box, and must leave the dialog open.
            const Case cases[] = {
                {"", "/l/", "/r/", false, {"You need to enter a name for the bookmark.", "New bookmark", wxICON_EXCLAMATION}},
                {" \t ", "/l/", "/r/", false,
                 {"You need to enter a name for the bookmark.", "New bookmark", wxICON_EXCLAMATION}},
                {"n", "/l/", "no path", false, {"Could not parse remote path.", "New bookmark", wxICON_EXCLAMATION}},
                {"n", "", "", false,
                 {"You need to enter at least one path, empty bookmarks are not supported.", "New bookmark",
                  wxICON_EXCLAMATION}},
                {"n", "/l/", "", true,
                 {"You need to enter both a local and a remote path to enable synchronized browsing for this "
                  "bookmark.",
                  "New bookmark", wxICON_EXCLAMATION}},
                {"TAKEN", "/l/", "", false, {"Name of bookmark already exists.", "New bookmark", wxICON_EXCLAMATION}},
            };
            for (const Case& c : cases) {
                SetText("ID_NAME", c.name);
                SetText("ID_LOCALPATH", c.local);
                SetText("ID_REMOTEPATH", c.remote);
                OnGuiThread([c] { dynamic_cast<wxCheckBox*>(TopControl("ID_SYNC"))->SetValue(c.sync); });
                Press("wxID_OK");
                EXPECT_EQ(TakeBox(), c.box) << c.name << "|" << c.local << "|" << c.remote;
                EXPECT_TRUE(AskGui<bool>([] { return TopModalDialog() != nullptr; })) << "the dialog stays open";
            }
            // A site bookmark: the connection is not in the Site Manager yet.
            SetText("ID_NAME", "Pub");
            SetText("ID_LOCALPATH", "/home/u/");
            SetText("ID_REMOTEPATH", "/pub/");
            // A site bookmark for a server not in the Site Manager first asks to add it. Answering
            // yes stores the connection as "0/New site" and writes the bookmark under it.
            OnGuiThread([] { dynamic_cast<wxRadioButton*>(TopControl("ID_TYPE_SITE"))->SetValue(true); });
            OnGuiThread([this] { answer_ = wxYES; });
            Press("wxID_OK");
        });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(boxes_, (std::vector<ShownBox>{{"Site-specific bookmarks require the server to be stored in the Site "
                                              "Manager.\nAdd current connection to the site manager?",
                                              "New bookmark", wxICON_QUESTION | wxYES_NO}}));
    EXPECT_EQ(sitePath, "0/New site");
    std::vector<wxString> names;
    ASSERT_TRUE(CSiteManager::GetBookmarks(sitePath, names));
    EXPECT_EQ(names, (std::vector<wxString>{"Pub"}));
    // The site bookmark must not touch the global file.
    EXPECT_EQ(GlobalNames(env_.BookmarksFile()), (std::vector<std::string>{"Taken"}));

    // Without a server only a global bookmark can be made.
    wxString none;
    // Without a server the site type is disabled; the global bookmark is added, and the file then
    // lists Global ahead of Taken.
    const std::string noServer = WhileShown([&] { CNewBookmarkDialog(nullptr, none, nullptr).Run("/x/", CServerPath()); },
                                            [&] {
                                                GuiSession::Get().Display().FindWindow("^New bookmark$");
                                                EXPECT_FALSE(ks::test::ControlEnabled("ID_TYPE_SITE"));
                                                SetText("ID_NAME", "Global");
                                                Press("wxID_OK");
                                            });
    EXPECT_EQ(noServer, "");
    EXPECT_EQ(GlobalNames(env_.BookmarksFile()), (std::vector<std::string>{"Global", "Taken"}));
}

// Three bookmarks: "New bookmark", "NEW BOOKMARK 2" with a remote dir that does not parse, and
// "Docs". The tree leaves the second out, but the file must keep it and its name stays taken.
const char kGlobal[] = R"(<Kestrelon3>
  <Bookmark><Name>New bookmark</Name><LocalDir>/a/</LocalDir></Bookmark>
  <Bookmark><Name>NEW BOOKMARK 2</Name><LocalDir>/l/</LocalDir><RemoteDir>not a path</RemoteDir></Bookmark>
  <Bookmark><Name>Docs</Name><RemoteDir>1 0 4 docs</RemoteDir></Bookmark>
</Kestrelon3>)";

TEST_F(BookmarkDialogsGui, NamesCopiesRenamesDeletesAndHiddenBookmarksSurvive)
{
    ks::test::WriteFile(env_.BookmarksFile(), kGlobal);
    wxString sitePath;
    int result = 0;
    const std::string failure = WhileShown([&] { result = CBookmarksDialog(nullptr, sitePath, nullptr).Run(); }, [&] {
        auto& display = GuiSession::Get().Display();
        const std::string window = display.FindWindow("^Bookmarks$");
        // Only the global group is shown without a server, listed as Docs, New bookmark.
        EXPECT_EQ(TreeText(), "Global bookmarks: Docs New bookmark") << "no site group without a server";
        EXPECT_FALSE(ks::test::ControlEnabled("ID_DELETE"));

        // The hidden "NEW BOOKMARK 2" counts.
        Press("ID_NEW");
        // New picks "New bookmark 3" because "New bookmark" and the hidden "NEW BOOKMARK 2" are
        // both taken, ignoring case.
        CancelEdit();
        EXPECT_EQ(TreeText(), "Global bookmarks: Docs New bookmark New bookmark 3*");
        // An empty bookmark cannot be left.
        Select("Docs");
        // Leaving the pathless new entry is refused and its selection holds, so the local dir set
        // next goes to "New bookmark 3".
        EXPECT_EQ(TakeBox().message, "You need to enter at least one path, empty bookmarks are not supported.");
        SetText("ID_BOOKMARK_LOCALDIR", "/three/");
        Press("ID_COPY");
        CancelEdit();
        Select("New bookmark 3");
        Press("ID_COPY");
        CancelEdit();
        // The first copy of X is "Copy of X"; with that taken, the next is "Copy (2) of X". The
        // newest copy is selected, and the tree is sorted by name.
        EXPECT_EQ(TreeText(),
                  "Global bookmarks: Copy (2) of New bookmark 3* Copy of New bookmark 3 Docs New bookmark New bookmark 3");
        display.Screenshot(window, "bookmarks");

        // Renaming to a sibling's name in other letter case.
        Select("Copy of New bookmark 3");
        // Sibling names are compared ignoring case, so "docs" clashes with "Docs" and the name is
        // kept.
        Press("ID_RENAME");
        FinishEdit("docs");
        EXPECT_EQ(TakeBox(), (ShownBox{"Name already exists", "Cannot rename entry", wxICON_EXCLAMATION}));
        Press("ID_RENAME");
        FinishEdit("Alpha");
        // The rename may land after the edit ends, so poll until Alpha is first in the sorted
        // group and selected.
        ks::test::PollUntil([] { return TreeText().rfind("Global bookmarks: Alpha*", 0) == 0; }, std::chrono::seconds(10));
        EXPECT_EQ(TreeText().substr(0, 25), "Global bookmarks: Alpha* ");

        // An unparsable remote path holds the selection; deleting still works.
        Select("Docs");
        // With Docs holding a relative remote path, leaving it, copying and OK all raise the same
        // box while Docs stays selected.
        SetText("ID_BOOKMARK_REMOTEDIR", "relative");
        Select("Alpha");
        EXPECT_EQ(TakeBox().message, "Remote path cannot be parsed. Make sure it is a valid absolute path.");
        Press("ID_COPY");
        EXPECT_EQ(TakeBox().message, "Remote path cannot be parsed. Make sure it is a valid absolute path.");
        Press("wxID_OK");
        EXPECT_EQ(TakeBox().message, "Remote path cannot be parsed. Make sure it is a valid absolute path.");
        EXPECT_NE(TreeText().find("Docs*"), std::string::npos);
        // Delete is not held back by the bad path and removes Docs.
        Press("ID_DELETE");
        EXPECT_EQ(TreeText(), "Global bookmarks: Alpha Copy (2) of New bookmark 3 New bookmark New bookmark 3");
        Press("wxID_OK");
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(result, wxID_OK);
    // The file keeps the hidden "NEW BOOKMARK 2" first, then the visible entries in tree order.
    // Afterwards, AddBookmark still refuses its name in lower case.
    EXPECT_EQ(GlobalNames(env_.BookmarksFile()), (std::vector<std::string>{"NEW BOOKMARK 2", "Alpha",
                                                                            "Copy (2) of New bookmark 3",
                                                                            "New bookmark", "New bookmark 3"}));
    // The hidden bookmark's name stays taken.
    EXPECT_FALSE(CBookmarksDialog::AddBookmark("new bookmark 2", "/x/", CServerPath(), false));
}

// A nameless bookmark would never be read back; renaming one to nothing
// or to blanks is refused in both groups and OK keeps them all.
TEST_F(BookmarkDialogsGui, BlankNamesAreRefused)
{
    // The sites fixture gives site 0/Alpha the bookmarks b and d.
    env_.PutSitesFixture("sites.xml");
    ks::test::WriteFile(env_.BookmarksFile(),
                        "<Kestrelon3><Bookmark><Name>g</Name><LocalDir>/g/</LocalDir></Bookmark></Kestrelon3>");
    const CServer server = Server();
    wxString sitePath = "0/Alpha";
    const std::string failure = WhileShown([&] { CBookmarksDialog(nullptr, sitePath, &server).Run(); }, [&] {
        GuiSession::Get().Display().FindWindow("^Bookmarks$");
        EXPECT_EQ(TreeText(), "Global bookmarks: g | Site-specific bookmarks: b d");
        struct Case
        {
            const char* name;
            const char* after;
        };
        // In each group, renaming to an empty name and to blanks leaves the tree unchanged, with
        // the entry still selected and no box shown.
        for (const Case& c : {Case{"g", "Global bookmarks: g* | Site-specific bookmarks: b d"},
                              Case{"b", "Global bookmarks: g | Site-specific bookmarks: b* d"}}) {
            for (const char* blank : {"", "   "}) {
                Select(c.name);
                Press("ID_RENAME");
                FinishEdit(blank);
                EXPECT_EQ(TreeText(), c.after) << c.name << " renamed to \"" << blank << "\"";
            }
        }
        Press("wxID_OK");
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(boxes_, std::vector<ShownBox>{});
    EXPECT_EQ(GlobalNames(env_.BookmarksFile()), (std::vector<std::string>{"g"}));
    std::vector<wxString> names;
    ASSERT_TRUE(CSiteManager::GetBookmarks(sitePath, names));
    EXPECT_EQ(names, (std::vector<wxString>{"b", "d"}));
}

TEST_F(BookmarkDialogsGui, SiteRenamedMeanwhileKeepsItsBookmarks)
{
    env_.PutSitesFixture("sites.xml");
    const std::string before = ks::test::ReadFile(env_.SitesFile());
    const CServer server = Server();
    wxString sitePath = "0/Alpha";
    const std::string failure = WhileShown([&] { CBookmarksDialog(nullptr, sitePath, &server).Run(); }, [&] {
        GuiSession::Get().Display().FindWindow("^Bookmarks$");
        EXPECT_EQ(TreeText(), "Global bookmarks: | Site-specific bookmarks: b d");
        Select("b");
        Press("ID_DELETE");
        // Another client renames the site.
        std::string renamed = before;
        // 18 is the length of "<Name>Alpha</Name>" and 5 that of "Alpha". Only the site name text
        // changes, in both places, before OK saves.
        renamed.replace(renamed.find("<Name>Alpha</Name>"), 18, "<Name>Omega</Name>");
        renamed.replace(renamed.find("Alpha\n"), 5, "Omega");
        ks::test::WriteFile(env_.SitesFile(), renamed);
        Press("wxID_OK");
    });
    EXPECT_EQ(failure, "");
    // Saving against 0/Alpha fails with one error box. The site now at 0/Omega still has b and d,
    // so the deletion of b was never written.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Error saving bookmarks");
    std::vector<wxString> names;
    ASSERT_TRUE(CSiteManager::GetBookmarks("0/Omega", names));
    EXPECT_EQ(names, (std::vector<wxString>{"b", "d"}));
}

}  // namespace
