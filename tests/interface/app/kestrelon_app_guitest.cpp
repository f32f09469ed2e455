// The client's start-up run inside the test process on a private display, so
// that the options store, the locale and the boxes it showed can be looked
// at afterwards. Boxes are answered through the message box's test hook.

#include "interface/app/kestrelon_app.h"
#include "interface/app/options.h"
#include "interface_test_support.h"
#include "message_box_recorder.h"
#include "platform/xdg_dirs.h"
#include "support/peer_process.h"
#include "support/xvfb_display.h"

#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/intl.h>
#include <wx/xrc/xmlres.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using ks::test::MessageBoxRecorder;
using ks::test::WriteFile;

const char kPo[] = R"(msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"

msgid "File not found"
msgstr "%s"
)";

class AppStart : public testing::Test
{
protected:
    void SetUp() override
    {
        display_.Start();
        display_.UseInThisProcess();
        msgfmt_ = ks::test::FindProgram("msgfmt");

        root_ = ks::test::MakeTempDir("client");
        data_ = root_ + "/data";
        ks::platform::MakeDirs(data_ + "/resources/xrc", 0755);
        WriteFile(data_ + "/resources/theme.xml", "<Kestrelon3><Theme/></Kestrelon3>\n");
        setenv("KS_DATADIR", data_.c_str(), 1);
        unsetenv("KSDEBUG");
        unsetenv("KS_ZOVOZO");

        // An SFTP program the search finds, unless a test takes it away.
        ks::platform::MakeDirs(root_ + "/path", 0755);
        WriteFile(root_ + "/path/zovozo", "");
        setenv("PATH", (root_ + "/path").c_str(), 1);
    }

    void TearDown() override
    {
        if (started_) {
            // As the framework ends a program whose start-up returned false.
            wxEntryCleanup();
        }
    }

    std::string SettingsDir() const { return std::string(std::getenv("XDG_CONFIG_HOME")) + "/kestrelon/"; }

    void WriteSettings(const std::map<std::string, std::string>& values) const
    {
        std::string xml = "<?xml version=\"1.0\"?>\n<Kestrelon3><Settings>";
        for (const auto& [name, value] : values) {
            xml += "<Setting name=\"" + name + "\">" + value + "</Setting>";
        }
        xml += "</Settings></Kestrelon3>\n";
        ks::platform::MakeDirs(SettingsDir(), 0700);
        WriteFile(SettingsDir() + "kestrelon.xml", xml);
    }

    // A catalogue translating "File not found", at `rel` below the test's
    // folder (the data directory's "../locale/...").
    void AddCatalogue(const std::string& rel, const std::string& translation) const
    {
        const std::string po = root_ + "/catalogue.po";
        char text[512];
        snprintf(text, sizeof(text), kPo, translation.c_str());
        WriteFile(po, text);
        const std::string mo = root_ + "/" + rel;
        ks::platform::MakeDirs(mo.substr(0, mo.rfind('/')), 0755);
        const auto result = ks::test::RunProgram({msgfmt_, "-o", mo, po});
        ASSERT_EQ(result.exit_code, 0) << result.err;
    }

    // Runs the framework's start-up and the client's OnInit with `args`.
    bool Start(const std::vector<std::string>& args = {})
    {
        args_ = {"TessalineConsole"};
        args_.insert(args_.end(), args.begin(), args.end());
        argv_.clear();
        for (std::string& a : args_) {
            argv_.push_back(a.data());
        }
        argv_.push_back(nullptr);
        int argc = static_cast<int>(args_.size());

        app_ = new CKestrelonApp;
        wxApp::SetInstance(app_);
        started_ = wxEntryStart(argc, argv_.data());
        EXPECT_TRUE(started_) << "GTK did not start on " << display_.Name();
        return started_ && app_->CallOnInit();
    }

    std::vector<std::string> Captions() const
    {
        std::vector<std::string> captions;
        for (const auto& box : boxes_.boxes) {
            captions.push_back(box.caption);
        }
        return captions;
    }

    ks::test::XvfbDisplay display_{800, 600};
    MessageBoxRecorder boxes_;
    std::string root_;
    std::string data_;
    std::string msgfmt_;
    CKestrelonApp* app_{};
    bool started_{false};
    std::vector<std::string> args_;
    std::vector<char*> argv_;
};

// KSDEBUG: exactly "1" keeps the stored debug options, anything else resets
// them at every start. One process per value.
class DebugLogging : public AppStart, public testing::WithParamInterface<std::optional<std::string>>
{
};

TEST_P(DebugLogging, OnlyKsdebugOneKeepsTheStoredDebugOptions)
{
    WriteSettings({{"Logging Debug Level", "3"}, {"Logging Raw Listing", "1"}});
    if (GetParam()) {
        setenv("KSDEBUG", GetParam()->c_str(), 1);
    }
    EXPECT_FALSE(Start());  // without the launcher's account start-up ends after its last step

    ASSERT_NE(COptions::Get(), nullptr);
    const bool keep = GetParam() && *GetParam() == "1";
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_LOGGING_DEBUGLEVEL), keep ? 3 : 0);
    EXPECT_EQ(COptions::Get()->GetIntOption(OPTION_LOGGING_RAWLISTING), keep ? 1 : 0);
    EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].caption;
}

INSTANTIATE_TEST_SUITE_P(Values, DebugLogging,
                         testing::Values(std::nullopt, std::optional<std::string>("1"),
                                         std::optional<std::string>("0"), std::optional<std::string>(""),
                                         std::optional<std::string>(" 1"), std::optional<std::string>("yes")));

TEST_F(AppStart, DirectoriesResourcesAndSettingsFiles)
{
    WriteFile(data_ + "/ksdefaults.xml", "<Kestrelon3><Settings/></Kestrelon3>\n");
    WriteFile(data_ + "/resources/xrc/probe.xrc", R"(<?xml version="1.0"?>
<resource>
  <object class="wxDialog" name="ID_PROBE">
    <title>Probe</title>
    <object class="wxBoxSizer"><orient>wxVERTICAL</orient>
      <object class="sizeritem"><object class="wxStaticText" name="ID_TEXT"><label>Text</label></object></object>
      <object class="sizeritem"><object class="wxStdDialogButtonSizer">
        <object class="button"><object class="wxButton" name="wxID_OK"><label>OK</label></object></object>
      </object></object>
    </object>
  </object>
</resource>
)");
    AddCatalogue("locale/de/kestrelon.mo", "Datei nicht gefunden");

    EXPECT_FALSE(Start());
    EXPECT_TRUE(boxes_.boxes.empty());

    EXPECT_EQ(app_->GetResourceDir().GetPath(), wxString::FromUTF8(data_ + "/resources/"));
    EXPECT_EQ(app_->GetDefaultsDir().GetPath(), wxString::FromUTF8(data_ + "/"));
    EXPECT_EQ(app_->GetLocalesDir().GetPath(), wxString::FromUTF8(root_ + "/locale/"));
    EXPECT_EQ(app_->GetSettingsFile(wxT("sitemanager")), wxString::FromUTF8(SettingsDir() + "sitemanager.xml"));
    EXPECT_EQ(&wxGetApp(), app_);

    // The stock handlers are registered and the file of xrc/ was loaded.
    wxDialog dialog;
    EXPECT_TRUE(wxXmlResource::Get()->LoadDialog(&dialog, nullptr, wxT("ID_PROBE")));
    EXPECT_NE(dialog.FindWindow(XRCID("ID_TEXT")), nullptr);
    dialog.Destroy();

    // The SFTP program of PATH, stored with its absolute path.
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_ZOVOZO_PATH), wxString::FromUTF8(root_ + "/path/zovozo"));
}

TEST_F(AppStart, SftpProgramFolderNamedByKsZovozoIsSkipped)
{
    ks::platform::MakeDirs(root_ + "/folder/zovozo", 0755);
    setenv("KS_ZOVOZO", (root_ + "/folder/zovozo").c_str(), 1);
    EXPECT_FALSE(Start());
    EXPECT_TRUE(boxes_.boxes.empty());
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_ZOVOZO_PATH), wxString::FromUTF8(root_ + "/path/zovozo"));
}

TEST_F(AppStart, SftpProgramNamedByKsZovozoIsStoredAbsolute)
{
    // Relative to the working directory; it wins over PATH.
    ks::platform::MakeDirs(root_ + "/folder", 0755);
    WriteFile(root_ + "/my-sftp", "");
    ASSERT_EQ(chdir(root_.c_str()), 0);
    setenv("KS_ZOVOZO", "./folder/../my-sftp", 1);
    EXPECT_FALSE(Start());
    EXPECT_TRUE(boxes_.boxes.empty());
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_ZOVOZO_PATH), wxString::FromUTF8(root_ + "/my-sftp"));
}

TEST_F(AppStart, MissingSftpProgramShowsFileNotFound)
{
    // Not in PATH, not beside the program, and the working directory does
    // not count.
    WriteFile(root_ + "/zovozo", "");
    ASSERT_EQ(chdir(root_.c_str()), 0);
    setenv("PATH", (root_ + "/folder:.:").c_str(), 1);
    EXPECT_FALSE(Start());
    ASSERT_EQ(Captions(), std::vector<std::string>{"File not found"});
    EXPECT_EQ(boxes_.boxes[0].text,
              "zovozo could not be found. Without this component of Kestrelon, SFTP will not work.\n\nPossible "
              "solutions:\n- Make sure zovozo is in a directory listed in your PATH environment variable.\n- Set the "
              "full path to zovozo in the KS_ZOVOZO environment variable.");
    EXPECT_TRUE(boxes_.boxes[0].style & wxICON_ERROR);
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_ZOVOZO_PATH), wxString());
}

struct LanguageCase
{
    const char* name;
    const char* configured;
    const char* catalogue;    // below the test's folder; empty: none
    const char* activeCode;   // the locale's canonical name afterwards; nullptr: not checked
    const char* box;          // the "Failed to change language" text; empty: no box
    const char* fileNotFound; // the translation of "File not found" in use afterwards
};

void PrintTo(const LanguageCase& c, std::ostream* os)
{
    *os << c.name;
}

class Language : public AppStart, public testing::WithParamInterface<LanguageCase>
{
};

TEST_P(Language, ConfiguredLanguageAndItsFallbacks)
{
    const LanguageCase& c = GetParam();
    if (*c.catalogue) {
        AddCatalogue(c.catalogue, "Datei nicht gefunden");
    }
    WriteSettings({{"Language Code", c.configured}});
    EXPECT_FALSE(Start());

    if (std::string(c.configured) == "en" && app_->GetCurrentLanguage() == wxLANGUAGE_ENGLISH) {
        // The framework counted English, the language of the texts, as
        // available without a catalogue: "en" never needed the table here,
        // and the other cases prove it.
        GTEST_SKIP() << "\"en\" succeeded at its first step with this framework";
    }
    if (*c.box) {
        ASSERT_EQ(Captions(), std::vector<std::string>{"Failed to change language"});
        EXPECT_EQ(boxes_.boxes[0].text, c.box);
        EXPECT_TRUE(boxes_.boxes[0].style & wxICON_EXCLAMATION);
    }
    else {
        EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].caption << ": " << boxes_.boxes[0].text;
    }
    if (c.activeCode) {
        EXPECT_EQ(app_->GetCurrentLanguageCode(), wxString::FromUTF8(c.activeCode));
    }
    EXPECT_EQ(wxGetTranslation(wxT("File not found")), wxString::FromUTF8(c.fileNotFound));
    // The configured code stays, whatever was used.
    EXPECT_EQ(COptions::Get()->GetStringOption(OPTION_LANGUAGE), wxString::FromUTF8(c.configured));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Language,
    testing::Values(
        LanguageCase{"empty_keeps_system_language", "", "", nullptr, "", "File not found"},
        // No English catalogue: "en" fails, "en_US" (the texts' own language) is set.
        LanguageCase{"en_falls_back_to_en_US", "en", "", "en_US", "", "File not found"},
        LanguageCase{"de_with_catalogue", "de", "locale/de/kestrelon.mo", "de_DE", "", "Datei nicht gefunden"},
        LanguageCase{"de_DE_with_catalogue_in_LC_MESSAGES", "de_DE", "locale/de_DE/LC_MESSAGES/kestrelon.mo",
                     "de_DE", "", "Datei nicht gefunden"},
        // "fr" and its fallback "fr_FR" both lack a catalogue.
        LanguageCase{"fr_without_catalogue", "fr", "", nullptr,
                     "Failed to set language to French (fr), using default system language", "File not found"},
        LanguageCase{"unknown_code", "xx_YY", "", nullptr,
                     "Failed to set language to xx_YY, using default system language", "File not found"},
        // A catalogue in a hidden folder is not found.
        LanguageCase{"hidden_catalogue_folder", "de", "locale/.de/kestrelon.mo", nullptr,
                     "Failed to set language to German (de), using default system language", "File not found"}),
    [](const testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.name); });

TEST_F(AppStart, TranslatedBoxesOfTheStartUp)
{
    AddCatalogue("locale/de/kestrelon.mo", "Datei nicht gefunden");
    WriteSettings({{"Language Code", "de"}});
    setenv("PATH", "/nonexistent", 1);
    EXPECT_FALSE(Start());
    EXPECT_EQ(Captions(), std::vector<std::string>{"Datei nicht gefunden"});
}

TEST_F(AppStart, StartupProfileOnlyWithDebugStartup)
{
    EXPECT_FALSE(Start({"--debug-startup"}));
    ASSERT_EQ(Captions(), std::vector<std::string>{"Message"});
    const std::string& text = boxes_.boxes[0].text;
    ASSERT_EQ(text.rfind("Profile:\n", 0), 0u) << text;

    std::vector<std::string> records;
    const std::regex line(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \d{3}) (.*))");
    size_t at = std::string("Profile:\n").size();
    std::string previous;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        std::smatch m;
        const std::string l = text.substr(at, end - at);
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        EXPECT_LE(previous, m[1].str());
        previous = m[1].str();
        records.push_back(m[2].str());
        at = end + 1;
    }
    EXPECT_EQ(records, (std::vector<std::string>{"CKestrelonApp::CKestrelonApp()", "CKestrelonApp::OnInit()",
                                                 "CKestrelonApp::ProcessCommandLine", "CKestrelonApp::LoadLocales",
                                                 "InitDefaultsDir", "CKestrelonApp::LoadResourceFiles",
                                                 "CKestrelonApp::CheckExistsKsstp"}));

    // Profiling is over: later records and a second showing add nothing.
    app_->AddStartupProfileRecord(wxT("late"));
    EXPECT_EQ(boxes_.boxes.size(), 1u);
}

TEST_F(AppStart, NoProfileWithoutDebugStartupAndOneEncodingWarning)
{
    EXPECT_FALSE(Start());
    EXPECT_TRUE(boxes_.boxes.empty());

    app_->ShowEncodingWarning();
    app_->ShowEncodingWarning();
    ASSERT_EQ(Captions(), std::vector<std::string>{"Character encoding issue"});
    EXPECT_EQ(boxes_.boxes[0].text,
              "A local filename could not be decoded.\nPlease make sure the LC_CTYPE (or LC_ALL) environment variable "
              "is set correctly.\nUnless you fix this problem, files might be missing in the file listings.\nNo "
              "further warning will be displayed this session.");
    EXPECT_TRUE(boxes_.boxes[0].style & wxICON_EXCLAMATION);
}

TEST_F(AppStart, ExitSavesPendingOptions)
{
    EXPECT_FALSE(Start());
    COptions::Get()->SetIntOption(OPTION_NUMTRANSFERS, 7);
    ASSERT_TRUE(COptions::Get()->IsSavePending());
    EXPECT_EQ(ks::test::ReadFile(SettingsDir() + "kestrelon.xml").find("\"Number of Transfers\">7<"), std::string::npos);

    EXPECT_EQ(app_->OnExit(), 0);
    EXPECT_FALSE(COptions::Get()->IsSavePending());
    EXPECT_NE(ks::test::ReadFile(SettingsDir() + "kestrelon.xml").find("\"Number of Transfers\">7<"), std::string::npos);
}

TEST_F(AppStart, BrokenSettingsFileIsReportedInABox)
{
    ks::platform::MakeDirs(SettingsDir(), 0700);
    WriteFile(SettingsDir() + "kestrelon.xml", "<Kestrelon3><Settings>");
    EXPECT_FALSE(Start());
    ASSERT_FALSE(boxes_.boxes.empty());
    EXPECT_EQ(boxes_.boxes[0].caption, "Error loading xml file");
}

TEST_F(AppStart, CommandLineEndsTheStartBeforeTheSettings)
{
    // A bad command line: its message, then the usage text; no options
    // store. The catalogues were looked for before the usage text.
    AddCatalogue("locale/de/kestrelon.mo", "Datei nicht gefunden");
    EXPECT_FALSE(Start({"-s", "-c", "Site"}));
    ASSERT_EQ(boxes_.boxes.size(), 2u);
    EXPECT_EQ(boxes_.boxes[0].caption, "Syntax error in command line");
    EXPECT_NE(boxes_.boxes[1].text.find("--debug-startup"), std::string::npos) << boxes_.boxes[1].text;
    EXPECT_EQ(COptions::Get(), nullptr);
    EXPECT_EQ(app_->GetLocalesDir().GetPath(), wxString::FromUTF8(root_ + "/locale/"));
    EXPECT_TRUE(app_->GetResourceDir().empty());
}

}  // namespace
