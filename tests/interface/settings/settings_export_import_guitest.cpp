// The export and import of settings: the category dialogs as the user sees
// them, the files they write and what the import merges.

#include "interface/app/options.h"
#include "interface/app/xml_helpers.h"
#include "interface/sites/export_dialog.h"
#include "interface/sites/import_dialog.h"

#include "dialog_driver.h"
#include "sites_test_support.h"

#include <tinyxml.h>

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

using ks::test::ClickControl;
using ks::test::ControlShown;
using ks::test::GuiSession;
using ks::test::ShownBox;
using ks::test::WaitChecked;
using ks::test::WhileShown;

// A settings file with a single setting. The import tests expect OPTION_NUMTRANSFERS to read 4
// after it is imported, and 2 when nothing is imported.
const char kSettings[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Kestrelon3><Settings><Setting name="Number of Transfers">4</Setting></Settings></Kestrelon3>
)";

// A sites file with a folder Team holding Beta, then Alpha and Gamma at the top. Only Alpha has a
// user, password, comments and a bookmark. Each Server's trailing text is the name that SiteNames
// reads with GetTextElement_Trimmed.
const char kSites[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Kestrelon3><Servers>
  <Folder>Team<Server><Host>b.example</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><Logontype>0</Logontype><Name>Beta</Name>Beta</Server></Folder>
  <Server><Host>a.example</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><User>u</User><Pass encoding="base64">cHc=</Pass><Logontype>1</Logontype><Name>Alpha</Name><Comments>note</Comments>Alpha<Bookmark><Name>bm</Name><LocalDir>/b/</LocalDir></Bookmark></Server>
  <Server><Host>g.example</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><Logontype>0</Logontype><Name>Gamma</Name>Gamma</Server>
</Servers></Kestrelon3>
)";

// Element names directly under Kestrelon3, in file order; returns {"no file"} when loading fails,
// so the comparison shows that instead of an empty list.
std::vector<std::string> RootChildren(const std::string& path)
{
    std::vector<std::string> names;
    TiXmlDocument doc;
    if (!doc.LoadFile(path.c_str())) {
        return {"no file"};
    }
    for (TiXmlElement* e = doc.FirstChildElement("Kestrelon3")->FirstChildElement(); e; e = e->NextSiblingElement()) {
        names.push_back(e->Value());
    }
    return names;
}

// The names of the sites directly below "Servers" and in its folders.
std::vector<std::string> SiteNames(const std::string& path)
{
    std::vector<std::string> names;
    TiXmlDocument doc;
    if (!doc.LoadFile(path.c_str())) {
        return {"no file"};
    }
    TiXmlElement* servers = doc.FirstChildElement("Kestrelon3")->FirstChildElement("Servers");
    std::vector<TiXmlElement*> parents{servers};
    // Breadth first: folders are appended to parents while it is walked, so an index is used
    // instead of an iterator that push_back could invalidate. For kSites the result is "folder
    // Team", "Alpha", "Gamma", "Beta", with all top-level entries before any folder's contents.
    for (size_t i = 0; i < parents.size(); ++i) {
        for (TiXmlElement* e = parents[i]->FirstChildElement(); e; e = e->NextSiblingElement()) {
            if (std::string(e->Value()) == "Folder") {
                names.push_back("folder " + GetTextElement_Trimmed(e).utf8_string());
                parents.push_back(e);
            }
            else if (std::string(e->Value()) == "Server") {
                names.push_back(GetTextElement_Trimmed(e).utf8_string());
            }
        }
    }
    return names;
}

// Each test gets a GUI session, the export/import XRC, a fresh options store and file-chooser
// hooks on both dialogs. The hooks record the title they are given and return chosen_, and they
// capture this, so TearDown puts back the previous hooks before the fixture is destroyed.
class SettingsTransferGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The GUI session is obtained before any resources are loaded into it.
        GuiSession::Get();
        GuiSession::LoadResources(ks::test::SourceDir() + "/resources/xrc/settings_export_import.xrc");
        COptions::Create(CLocalPath());
        previousExport_ = CExportDialog::SetFileChooser([this](wxWindow*, const wxString& title) {
            titles_.push_back(title.utf8_string());
            return wxString::FromUTF8(chosen_);
        });
        previousImport_ = CImportDialog::SetFileChooser([this](wxWindow*, const wxString& title) {
            titles_.push_back(title.utf8_string());
            return wxString::FromUTF8(chosen_);
        });
    }

    void TearDown() override
    {
        CExportDialog::SetFileChooser(previousExport_);
        CImportDialog::SetFileChooser(previousImport_);
        COptions::Destroy();
    }

    // Runs the export; the user checks `boxes` and presses `button`.
    void Export(const std::vector<std::string>& boxes, const std::string& button = "wxID_OK",
                const std::string& screenshot = {})
    {
        // The dialog gets null arguments, and Run blocks while it is shown; Answer therefore
        // answers it from the second function of WhileShown.
        Answer([] { CExportDialog(nullptr, nullptr).Run(); }, "^Export settings$", boxes, button, screenshot);
    }

    void Import(const std::vector<std::string>& boxes, const std::string& screenshot = {})
    {
        Answer([] { CImportDialog(nullptr, nullptr).Run(); }, "^Import settings$", boxes, "wxID_OK", screenshot);
    }

    // Records which of the three category boxes the dialog shows, takes an optional screenshot,
    // checks each requested box and then presses the button. A box that does not become checked
    // throws with its name, and the text WhileShown returns must be empty.
    void Answer(const std::function<void()>& run, const std::string& title, const std::vector<std::string>& boxes,
                const std::string& button, const std::string& screenshot)
    {
        const std::string failure = WhileShown(run, [&] {
            auto& display = GuiSession::Get().Display();
            const std::string window = display.FindWindow(title);
            // Cleared each run so shown_ reflects only the latest dialog.
            shown_.clear();
            for (const char* name : {"ID_SITEMANAGER", "ID_SETTINGS", "ID_QUEUE"}) {
                if (ControlShown(name)) {
                    shown_.push_back(name);
                }
            }
            if (!screenshot.empty()) {
                display.Screenshot(window, screenshot);
            }
            for (const std::string& box : boxes) {
                ClickControl(window, box);
                if (!WaitChecked(box, true)) {
                    throw std::runtime_error(box + " not checked");
                }
            }
            ClickControl(window, button);
        });
        EXPECT_EQ(failure, "");
    }

    // Test environment providing the settings folder, the sites file and the message boxes shown.
    ks::test::SitesTestEnvironment env_;
    // Path returned by both file-chooser hooks.
    std::string chosen_;
    std::vector<std::string> titles_;
    std::vector<std::string> shown_;
    CExportDialog::FileChooser previousExport_;
    CImportDialog::FileChooser previousImport_;
};

TEST_F(SettingsTransferGui, ExportedSitesAndSettingsImportIntoAFreshInstallation)
{
    env_.PutSites(kSites);
    ks::test::WriteFile(env_.SettingsDir() + "kestrelon.xml", kSettings);
    const std::vector<std::string> sites = SiteNames(env_.SitesFile());
    // The site names are taken before export so the import into a fresh folder can be compared
    // with them.
    chosen_ = ks::test::MakeTempDir("export") + "/Kestrelon.xml";

    Export({"ID_SITEMANAGER", "ID_SETTINGS"}, "wxID_OK", "export");
    EXPECT_EQ(shown_, (std::vector<std::string>{"ID_SITEMANAGER", "ID_SETTINGS"}));
    EXPECT_EQ(titles_, (std::vector<std::string>{"Select file for exported data"}));
    EXPECT_EQ(RootChildren(chosen_), (std::vector<std::string>{"Servers", "Settings"}));
    // The exported file must be readable and writable by its owner only.
    EXPECT_EQ(ks::test::Mode(chosen_), 0600u);
    EXPECT_TRUE(env_.boxes.empty());

    // Another installation.
    env_.SetSettingsDir(ks::test::MakeTempDir("fresh") + "/");
    Import({"ID_SITEMANAGER", "ID_SETTINGS"}, "import");
    EXPECT_EQ(shown_, (std::vector<std::string>{"ID_SITEMANAGER", "ID_SETTINGS"}));
    EXPECT_EQ(titles_.back(), "Select file to import settings from");
    EXPECT_EQ(SiteNames(env_.SitesFile()), sites);
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_NUMTRANSFERS), 4);
    const std::vector<ShownBox> messages{
        {"The settings have been imported. You have to restart Kestrelon for all settings to have effect.",
         "Import successful", wxOK},
        {"The selected categories have been imported.", "Import successful", wxOK}};
    EXPECT_EQ(env_.boxes, messages);

    // The same file again: every site doubled under a numbered name, the
    // folders merged.
    env_.boxes.clear();
    // Importing the same sites again adds each one under a numbered name, after the existing
    // entries at the same level. Beta 2 joins Beta inside the single Team folder, and only the
    // categories message appears because settings were not chosen.
    Import({"ID_SITEMANAGER"});
    EXPECT_EQ(SiteNames(env_.SitesFile()), (std::vector<std::string>{"folder Team", "Alpha", "Gamma", "Alpha 2",
                                                                    "Gamma 2", "Beta", "Beta 2"}));
    TiXmlDocument stored;
    ASSERT_TRUE(stored.LoadFile(env_.SitesFile().c_str()));
    // The first top-level Server is the original Alpha; its comments and bookmark must have
    // survived the second import.
    TiXmlElement* alpha = stored.FirstChildElement("Kestrelon3")->FirstChildElement("Servers")->FirstChildElement("Server");
    EXPECT_EQ(GetTextElement(alpha, "Comments"), "note");
    EXPECT_EQ(GetTextElement(alpha->FirstChildElement("Bookmark"), "Name"), "bm");
    EXPECT_EQ(env_.boxes, (std::vector<ShownBox>{messages[1]}));
}

// A file holding only settings offers only the settings box. With no box checked, OK still reports
// success but imports nothing, so the option keeps its value of 2.
TEST_F(SettingsTransferGui, OnlyTheCategoriesOfTheFileAreOffered)
{
    chosen_ = ks::test::MakeTempDir("import") + "/settings-only.xml";
    ks::test::WriteFile(chosen_, kSettings);
    Import({});
    EXPECT_EQ(shown_, (std::vector<std::string>{"ID_SETTINGS"}));
    EXPECT_EQ(env_.boxes, (std::vector<ShownBox>{{"The selected categories have been imported.", "Import successful",
                                                  wxOK}}));
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_NUMTRANSFERS), 2) << "nothing chosen, nothing imported";
}

// With no category checked, the export reports an error and never opens the chooser. An unloadable
// sites file is listed as unreadable while the settings are still written. The chooser title
// depends on the selection: "data" for both categories, "settings" or "sites" for one.
TEST_F(SettingsTransferGui, ExportRefusalsAndUnreadableCategories)
{
    chosen_ = ks::test::MakeTempDir("export") + "/out.xml";
    Export({});
    EXPECT_TRUE(titles_.empty()) << "no file chooser without a category";
    EXPECT_EQ(env_.boxes,
              (std::vector<ShownBox>{{"No category to export selected", "Error exporting settings", wxICON_ERROR}}));

    // A sites file that cannot be loaded (malformed, no backup) is reported,
    // the settings are exported all the same.
    env_.boxes.clear();
    env_.PutSites("<Kestrelon3><Servers>");
    ks::test::WriteFile(env_.SettingsDir() + "kestrelon.xml", kSettings);
    Export({"ID_SITEMANAGER", "ID_SETTINGS"});
    EXPECT_EQ(RootChildren(chosen_), (std::vector<std::string>{"Settings"}));
    EXPECT_EQ(env_.boxes, (std::vector<ShownBox>{{"The following categories could not be read and were not "
                                                  "exported:\n\nSite Manager entries",
                                                  "Error exporting settings", wxICON_ERROR}}));
    EXPECT_EQ(titles_, (std::vector<std::string>{"Select file for exported data"}));

    titles_.clear();
    env_.boxes.clear();
    // The cancelled export calls no chooser, so the single title comes from the export after it.
    Export({"ID_SETTINGS"}, "wxID_CANCEL");
    Export({"ID_SETTINGS"});
    EXPECT_EQ(titles_, (std::vector<std::string>{"Select file for exported settings"}));
    Export({"ID_SITEMANAGER"});
    EXPECT_EQ(titles_.back(), "Select file for exported sites");
}

TEST_F(SettingsTransferGui, ImportsThatShowNoCategoryDialog)
{
    const std::string dir = ks::test::MakeTempDir("import");
    const std::string link = dir + "/settings-link";
    // A link to the settings folder, so "link/x.xml" names a file there by another path; the
    // refusal must still apply.
    ASSERT_EQ(symlink(env_.SettingsDir().c_str(), link.c_str()), 0);
    const std::string legacy =
        R"(<Kestrelon><Sites><Site Name="old" Host="o.example" Port="21" ServerType="0" Logontype="0"/></Sites></Kestrelon>)";
    const ShownBox refused{"You cannot import settings from Kestrelon's own settings directory.", "Error importing",
                           wxICON_ERROR};
    const ShownBox nothing{"File does not contain any importable data.", "Error importing", wxICON_ERROR};
    const ShownBox older{"The file you have selected contains site manager data from a previous version of "
                         "Kestrelon.\nDue to differences in the storage format, only host, port, username and "
                         "password will be imported.\nContinue with the import?",
                         "Import data from older version", wxICON_QUESTION | wxYES_NO};
    // Each case ends before any category dialog appears: a refusal for paths inside the settings
    // folder (direct, through the link or through "./"), no importable data, or the question about
    // the older format. Only a Yes to that question writes a sites file, holding the site "old".
    struct Case
    {
        const char* what;
        std::string path;
        std::string content;
        int answer;
        std::vector<ShownBox> boxes;
        std::vector<std::string> sites;
    };
    const Case cases[] = {
        {"in the settings directory", env_.SettingsDir() + "x.xml", kSettings, wxOK, {refused}, {"no file"}},
        {"through a link", link + "/x.xml", kSettings, wxOK, {refused}, {"no file"}},
        {"through a dot", env_.SettingsDir() + "./x.xml", kSettings, wxOK, {refused}, {"no file"}},
        {"no category", dir + "/empty.xml", "<Kestrelon3><Other/></Kestrelon3>", wxOK, {nothing}, {"no file"}},
        {"no XML", dir + "/text.xml", "plain text", wxOK, {nothing}, {"no file"}},
        {"older form, No", dir + "/old.xml", legacy, wxNO, {older}, {"no file"}},
        {"older form, Yes", dir + "/old.xml", legacy, wxYES, {older}, {"old"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ks::test::WriteFile(c.path, c.content);
        std::vector<ShownBox> boxes;
        // Every box is recorded and answered with the case's answer; the previous hook is put back
        // after each run.
        const MessageBoxHook previous = SetMessageBoxHook([&](const wxString& m, const wxString& t, long style) {
            boxes.push_back({m.utf8_string(), t.utf8_string(), style});
            return c.answer;
        });
        chosen_ = c.path;
        CImportDialog(nullptr, nullptr).Run();
        SetMessageBoxHook(previous);
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(SiteNames(env_.SitesFile()), c.sites);
        // Each case's file is removed, which also keeps x.xml from staying in the settings folder.
        unlink(c.path.c_str());
    }
}

}  // namespace
