/*
 * Tests importing sites and settings. Tree flattens a stored servers element into one string of
 * folders and servers, so a whole import is compared at once, and StoredServers reloads the sites
 * file from disk after every import. Cases cover names that collide when importing twice or with
 * existing entries, kiosk modes dropping credentials while keeping everything else, the older
 * attribute-based format with the entries it skips, load and write failures reported in one box
 * each with the file left as it was, and settings import asking a single question before guarded
 * options change.
 */
#include "engine/server.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/app/xml_helpers.h"
#include "interface/sites/legacy_password.h"
#include "interface/sites/settings_import.h"
#include "interface/sites/site_import.h"
#include "sites_test_support.h"
#include "support/root_cases.h"

#include <tinyxml.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ks::test::ShownBox;

// The entries of a "Servers" or "Folder" element as "F:name{...}" and
// "S:name", recursively, in document order.
std::string Tree(TiXmlElement* parent)
{
    std::string out;
    for (TiXmlElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const std::string kind = e->Value();
        if (kind == "Folder") {
            // Nested folders recurse, so folder "Work" holding site Web gives "F:Work{S:Web/Web }
            // ".
            out += "F:" + GetTextElement_Trimmed(e).utf8_string() + "{" + Tree(e) + "} ";
        }
        else if (kind == "Server") {
            // Before "/" is the element's own trimmed text, after it the Name child, empty when
            // there is none (the existing "S:shared/"); Host, Port and other children are skipped,
            // leaving only shape and names.
            out += "S:" + GetTextElement_Trimmed(e).utf8_string() + "/" +
                   GetTextElement(e, "Name").utf8_string() + " ";
        }
    }
    return out;
}

class SiteImport : public ::testing::Test
{
protected:
    void SetUp() override { ks::test::EnsureWx(); }
    void TearDown() override
    {
        COptions::Destroy();
        ks::test::ProcessPendingEvents();
    }

    TiXmlElement* StoredServers()
    {
        // Cleared so nothing from an earlier load lingers; the pointer returned points into
        // stored_ and is valid only until the next call.
        stored_.Clear();
        EXPECT_TRUE(stored_.LoadFile(env_.SitesFile().c_str()));
        TiXmlElement* root = stored_.FirstChildElement("Kestrelon3");
        return root ? root->FirstChildElement("Servers") : nullptr;
    }

    ks::test::SitesTestEnvironment env_;
    TiXmlDocument stored_;
};

// A folder "Work" with a fully filled site, a folder "Shared" with an anonymous site, a folder
// whose name is only spaces, a top-level site "Top" and a server with no text at all; the expected
// trees show neither the blank folder nor the nameless server is imported.
const char kExported[] = R"(<Servers>
  <Folder>Work
    <Server><Host>w.example</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><User>u</User><Pass encoding="base64">cHc=</Pass><Logontype>1</Logontype><Name>Web</Name><Comments>keep me</Comments><LocalDir>/l/</LocalDir><RemoteDir>1 0 1 r</RemoteDir><SyncBrowsing>1</SyncBrowsing><Bookmark><Name>b1</Name><LocalDir>/b/</LocalDir></Bookmark>Web</Server>
  </Folder>
  <Folder>Shared
    <Server><Host>s.example</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><Logontype>0</Logontype>Anon</Server>
  </Folder>
  <Folder>   </Folder>
  <Server><Host>t.example</Host><Port>22</Port><Protocol>1</Protocol><Type>0</Type><User>x</User><Logontype>4</Logontype><Account>acc</Account><Pass>p</Pass><Name>Top</Name>Top</Server>
  <Server><Host>n.example</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><Logontype>0</Logontype></Server>
</Servers>)";

TEST_F(SiteImport, ImportedTwiceSitesAreNumberedFoldersMerged)
{
    // A site already bears the name of the imported folder "Shared".
    env_.PutSites(R"(<?xml version="1.0"?><Kestrelon3><Servers><Server><Host>e</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><Logontype>0</Logontype>shared</Server><Folder>WORK</Folder></Servers></Kestrelon3>)");
    TiXmlDocument doc;
    doc.Parse(kExported);
    // "Work" is merged into the existing "WORK", keeping the stored spelling, while "Shared"
    // collides with the site "shared" and becomes "Shared 2"; the imported Anon gains a Name equal
    // to its text.
    ASSERT_TRUE(CSiteImport::ImportSites(doc.FirstChildElement("Servers")));
    EXPECT_EQ(Tree(StoredServers()),
              "S:shared/ F:WORK{S:Web/Web } F:Shared 2{S:Anon/Anon } S:Top/Top ");
    ASSERT_TRUE(CSiteImport::ImportSites(doc.FirstChildElement("Servers")));
    // Importing again reuses both folders and gives every site whose name is taken in its folder a
    // " 2" suffix, in the element text and the Name alike.
    EXPECT_EQ(Tree(StoredServers()),
              "S:shared/ F:WORK{S:Web/Web S:Web 2/Web 2 } F:Shared 2{S:Anon/Anon S:Anon 2/Anon 2 } S:Top/Top "
              "S:Top 2/Top 2 ");
    EXPECT_TRUE(env_.boxes.empty());
}

TEST_F(SiteImport, KioskModeKeepsNoPasswordButEverythingElse)
{
    // Modes 1 and 2 behave alike here: any nonzero mode turns the logon into ASK and drops Pass
    // and Account.
    for (int kiosk : {0, 1, 2}) {
        SCOPED_TRACE("kiosk mode " + std::to_string(kiosk));
        COptions::Create(CLocalPath())->SetIntOption(OPTION_DEFAULT_KIOSKMODE, kiosk);
        // Removed so each mode imports into an empty sites file, making "Work" the first folder
        // and "Top" the first top-level server.
        unlink(env_.SitesFile().c_str());
        TiXmlDocument doc;
        doc.Parse(kExported);
        ASSERT_TRUE(CSiteImport::ImportSites(doc.FirstChildElement("Servers")));
        TiXmlElement* servers = StoredServers();
        TiXmlElement* web = servers->FirstChildElement("Folder")->FirstChildElement("Server");
        TiXmlElement* top = servers->FirstChildElement("Server");
        const bool on = kiosk != 0;
        EXPECT_EQ(GetTextElementInt(web, "Logontype"), on ? ASK : NORMAL);
        EXPECT_EQ(GetTextElementInt(top, "Logontype"), on ? ASK : ACCOUNT);
        EXPECT_EQ(web->FirstChildElement("Pass") != nullptr, !on);
        EXPECT_EQ(top->FirstChildElement("Account") != nullptr, !on);
        EXPECT_EQ(GetTextElement(web, "Comments"), "keep me");
        EXPECT_EQ(GetTextElement(web, "RemoteDir"), "1 0 1 r");
        EXPECT_EQ(GetTextElement(web, "LocalDir"), "/l/");
        EXPECT_EQ(GetTextElement(web->FirstChildElement("Bookmark"), "Name"), "b1");
        EXPECT_EQ(GetTextElement_Trimmed(web), "Web");
        COptions::Destroy();
        ks::test::ProcessPendingEvents();
    }
}

TEST_F(SiteImport, OlderFormSitesKeptAndSkipped)
{
    // The round trip is checked first, so a later failure belongs to the import and not to the
    // encoding; the non-ASCII letter also exercises UTF-8.
    const std::string pw = EncodeLegacyPassword(wxString::FromUTF8("pässword"));
    ASSERT_EQ(DecodeLegacyPassword(pw), wxString::FromUTF8("pässword"));
    // Four importable top-level sites, then sites with port 0, no host, server type 5, logon type
    // 3, no user, an undecodable Pass and an empty name, all expected to be skipped; folder Old
    // holds another "plain", and the site in the unnamed folder is lost.
    const std::string legacy = R"(<Kestrelon><Sites>
      <Site Name="plain" Host="a.example" Port="21" ServerType="0" Logontype="1" User="u" Pass=")" + pw + R"("/>
      <Site Name="sftp" Host="b.example" Port="22" ServerType="3" Logontype="0"/>
      <Site Name="asked" Host="c.example" Port="990" ServerType="1" Logontype="1" DontSavePass="1" User="v"/>
      <Site Name="account" Host="d.example" Port="21" ServerType="2" Logontype="2" User="w" Pass=")" + pw + R"(" Account="acct"/>
      <Site Name="port 0" Host="x" Port="0" ServerType="0" Logontype="0"/>
      <Site Name="no host" Host="" Port="21" ServerType="0" Logontype="0"/>
      <Site Name="type 5" Host="x" Port="21" ServerType="5" Logontype="0"/>
      <Site Name="logon 3" Host="x" Port="21" ServerType="0" Logontype="3"/>
      <Site Name="no user" Host="x" Port="21" ServerType="0" Logontype="1" Pass=")" + pw + R"("/>
      <Site Name="bad pass" Host="x" Port="21" ServerType="0" Logontype="1" User="u" Pass="12"/>
      <Site Name="" Host="x" Port="21" ServerType="0" Logontype="0"/>
      <Folder Name="Old"><Site Name="plain" Host="e.example" Port="21" ServerType="4" Logontype="0"/></Folder>
      <Folder Name=""><Site Name="lost" Host="f.example" Port="21" ServerType="0" Logontype="0"/></Folder>
    </Sites></Kestrelon>)";
    TiXmlDocument doc;
    doc.Parse(legacy.c_str());
    // The existing "Plain" makes the top-level "plain" import as "plain 2", while the "plain"
    // inside Old keeps its name since that folder has no such site.
    env_.PutSites(R"(<?xml version="1.0"?><Kestrelon3><Servers><Server><Host>e</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><Logontype>0</Logontype>Plain</Server></Servers></Kestrelon3>)");
    ASSERT_TRUE(CSiteImport::ImportLegacySites(doc.FirstChildElement("Kestrelon")->FirstChildElement("Sites")));

    TiXmlElement* servers = StoredServers();
    // The folder Old appears ahead of the top-level sites imported alongside it.
    EXPECT_EQ(Tree(servers), "S:Plain/ F:Old{S:plain/plain } S:plain 2/plain 2 S:sftp/sftp S:asked/asked "
                             "S:account/account ");
    struct Expected
    {
        const char* name;
        ServerProtocol protocol;
        unsigned int port;
        LogonType logon;
        const char* user;
        const char* pass;
        const char* account;
    };
    const Expected expected[] = {
        {"plain 2", FTP, 21, NORMAL, "u", "pässword", ""},
        {"sftp", SFTP, 22, ANONYMOUS, "anonymous", "", ""},
        {"asked", FTPS, 990, ASK, "v", "", ""},
        {"account", FTPES, 21, ACCOUNT, "w", "pässword", "acct"},
    };
    // Starts at the second server, skipping the existing "Plain", so the order matches the table
    // below.
    TiXmlElement* element = servers->FirstChildElement("Server")->NextSiblingElement("Server");
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(element);
        CServer server;
        ASSERT_TRUE(GetServer(element, server));
        EXPECT_EQ(server.GetName(), wxString::FromUTF8(e.name));
        EXPECT_EQ(server.GetProtocol(), e.protocol);
        EXPECT_EQ(server.GetPort(), e.port);
        EXPECT_EQ(server.GetLogonType(), e.logon);
        // An anonymous record's user and password are not compared.
        if (e.logon != ANONYMOUS) {
            EXPECT_EQ(server.GetUser(), wxString::FromUTF8(e.user));
        }
        if (e.logon != ANONYMOUS) {
            EXPECT_EQ(server.GetPass(), wxString::FromUTF8(e.pass));
        }
        EXPECT_EQ(server.GetAccount(), wxString::FromUTF8(e.account));
        // Any password written must be Base64-encoded; the final check confirms the clear text
        // appears nowhere in the file.
        if (TiXmlElement* pass = element->FirstChildElement("Pass")) {
            EXPECT_STREQ(pass->Attribute("encoding"), "base64");
        }
        element = element->NextSiblingElement("Server");
    }
    EXPECT_EQ(ks::test::ReadFile(env_.SitesFile()).find("pässword"), std::string::npos);
}

TEST_F(SiteImport, UnloadableSitesFileIsReported)
{
    // With the sites file unloadable the import refuses, shows exactly one box and leaves the file
    // byte for byte.
    env_.PutSites("<Kestrelon3><Servers>");  // malformed, no backup
    TiXmlDocument doc;
    doc.Parse(kExported);
    EXPECT_FALSE(CSiteImport::ImportSites(doc.FirstChildElement("Servers")));
    ASSERT_EQ(env_.boxes.size(), 1u);
    EXPECT_EQ(env_.boxes[0].message, "Could not load \"" + env_.SitesFile() +
                                         "\", please make sure the file is valid and can be accessed.\nAny "
                                         "changes made in the Site Manager will not be saved.");
    EXPECT_EQ(env_.boxes[0].caption, "Error loading xml file");
    EXPECT_EQ(ks::test::ReadFile(env_.SitesFile()), "<Kestrelon3><Servers>");
}

// Writes to a full tmpfs.
KS_CASES_NEED_ROOT("SiteImport.UnwritableSitesFileIsReported", ks::test::kSmallTmpfsNeedsRoot);

TEST_F(SiteImport, UnwritableSitesFileIsReported)
{
    ks::test::SmallTmpfs disk;
    if (!disk.Mount()) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.Error();
    }
    // The settings folder moves onto the tmpfs so the sites file is written there.
    env_.SetSettingsDir(disk.Dir() + "/");
    env_.PutSites("<Kestrelon3><Servers/></Kestrelon3>");
    // Filling the disk to zero free bytes makes the save fail; the last check shows the original
    // file survives the failed write.
    ASSERT_TRUE(disk.FillLeaving(0));
    TiXmlDocument doc;
    doc.Parse(kExported);
    EXPECT_FALSE(CSiteImport::ImportSites(doc.FirstChildElement("Servers")));
    ASSERT_EQ(env_.boxes.size(), 1u);
    EXPECT_EQ(env_.boxes[0].caption, "Error writing xml file");
    EXPECT_EQ(ks::test::ReadFile(env_.SitesFile()), "<Kestrelon3><Servers/></Kestrelon3>");
}

TEST_F(SiteImport, GuardedSettingsNeedTheUsersYes)
{
    // Guarded settings (editor, file associations, log file, both proxies) plus one unguarded,
    // Number of Transfers.
    const char settings[] = R"(<Settings>
      <Setting name="Default editor">2/usr/bin/evil</Setting>
      <Setting name="Custom file associations">txt evil</Setting>
      <Setting name="Logging file">/tmp/log</Setting>
      <Setting name="FTP Proxy type">1</Setting>
      <Setting name="FTP Proxy host">proxy.example</Setting>
      <Setting name="FTP Proxy user">pu</Setting>
      <Setting name="FTP Proxy password">secret</Setting>
      <Setting name="FTP Proxy login sequence">PASS %p</Setting>
      <Setting name="Proxy type">2</Setting>
      <Setting name="Proxy host">socks.example</Setting>
      <Setting name="Proxy port">1080</Setting>
      <Setting name="Proxy user">su</Setting>
      <Setting name="Proxy password">hidden</Setting>
      <Setting name="Number of Transfers">5</Setting>
    </Settings>)";
    // Index 9 is OPTION_PROXY_HOST, which is why before[9] is its old value below.
    const unsigned int guarded[] = {OPTION_EDIT_DEFAULTEDITOR, OPTION_EDIT_CUSTOMASSOCIATIONS, OPTION_LOGGING_FILE,
                                    OPTION_FTP_PROXY_TYPE, OPTION_FTP_PROXY_HOST, OPTION_FTP_PROXY_USER,
                                    OPTION_FTP_PROXY_PASS, OPTION_FTP_PROXY_CUSTOMLOGINSEQUENCE,
                                    OPTION_PROXY_TYPE, OPTION_PROXY_HOST, OPTION_PROXY_PORT, OPTION_PROXY_USER,
                                    OPTION_PROXY_PASS};
    for (int answer : {wxYES, wxNO}) {
        SCOPED_TRACE(answer == wxYES ? "Yes" : "No");
        COptions* options = COptions::Create(CLocalPath());
        std::vector<wxString> before;
        // Recorded as strings, ints included, so the No run can show that no guarded option
        // changed.
        for (unsigned int index : guarded) {
            before.push_back(options->GetStringOption(index));
        }
        std::vector<std::string> questions;
        // Every message box is answered with this run's answer and its text kept; the previous
        // hook is restored right after the import.
        const MessageBoxHook previous = SetMessageBoxHook([&](const wxString& message, const wxString&, long) {
            questions.push_back(message.utf8_string());
            return answer;
        });
        TiXmlDocument doc;
        doc.Parse(settings);
        ImportSettings(doc.FirstChildElement("Settings"), nullptr);
        SetMessageBoxHook(previous);

        // One question covers all guarded settings, with values shown but both passwords masked as
        // asterisks.
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_NE(questions[0].find("FTP Proxy login sequence: PASS %p"), std::string::npos) << questions[0];
        EXPECT_NE(questions[0].find("Proxy password: ******"), std::string::npos) << questions[0];
        EXPECT_EQ(questions[0].find("secret"), std::string::npos);
        EXPECT_EQ(questions[0].find("hidden"), std::string::npos);
        // The unguarded setting is applied whatever the answer.
        EXPECT_EQ(options->GetIntOption(OPTION_NUMTRANSFERS), 5);
        EXPECT_EQ(options->GetStringOption(OPTION_PROXY_HOST), answer == wxYES ? "socks.example" : before[9]);
        for (size_t i = 0; answer == wxNO && i < std::size(guarded); ++i) {
            EXPECT_EQ(options->GetStringOption(guarded[i]), before[i]) << GetOptionInfo(guarded[i]).name;
        }
        if (answer == wxYES) {
            EXPECT_EQ(options->GetStringOption(OPTION_LOGGING_FILE), "/tmp/log");
            EXPECT_EQ(options->GetIntOption(OPTION_PROXY_PORT), 1080);
            EXPECT_EQ(options->GetStringOption(OPTION_FTP_PROXY_CUSTOMLOGINSEQUENCE), "PASS %p");
        }
        COptions::Destroy();
        ks::test::ProcessPendingEvents();
    }
}

}  // namespace
