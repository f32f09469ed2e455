// The layout cache: "layout.xml" in the settings directory, written once
// a named dialog was searched, applied without a search the next time, and
// emptied when the resources change.

#include "interface/app/wrap_engine.h"

#include "engine/local/local_path.h"
#include "interface/app/options.h"
#include "interface/app/settings_locations.h"

#include "gui_session.h"
#include "message_box_recorder.h"
#include "test_catalogue.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace {

namespace fs = std::filesystem;
using ks::test::GuiSession;

// Reads the whole file as raw bytes into one string; when the file can't be opened the stream is
// in a failed state and the iterator range is empty, so the result is an empty string.
std::string ReadLayoutFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class LayoutCacheGui : public ::testing::Test
{
protected:
    // The GUI session comes before any wx window is built, and COptions must exist before its
    // settings directory is read. The resources directory gets one stub XRC file so that the cache
    // has an xrc entry to record and date.
    void SetUp() override
    {
        GuiSession::Get();
        COptions::Create(CLocalPath());
        resources_ = ks::test::MakeTempDir("resources");
        fs::create_directories(resources_ + "/xrc");
        std::ofstream(resources_ + "/xrc/dialogs.xrc") << "<resource/>";
        const wxString settingsDir = COptions::Get()->GetStringOption(OPTION_DEFAULT_SETTINGSDIR);
        // Every settings kind maps to the settings directory plus the kind plus ".xml", so the
        // layout kind lands on layoutFile_; the directory is joined without a separator, so its
        // value has to end in one. The mapping in force before is kept in previous_ for TearDown.
        previous_ = SetSettingsLocations(
            {[settingsDir](const wxString& kind) { return settingsDir + kind + wxS(".xml"); }, {}});
        layoutFile_ = settingsDir.utf8_string() + "layout.xml";
        frame_ = new wxFrame(nullptr, wxID_ANY, wxS("cache"));
    }
    void TearDown() override
    {
        // Destroying the frame also frees every panel Fixture parented to it; the old settings
        // locations go back before the options singleton is torn down.
        frame_->Destroy();
        SetSettingsLocations(previous_);
        COptions::Destroy();
    }

    // The resources path carries a trailing slash so that it names the directory. Returns what
    // LoadCache returns, which the damaged-file tests expect to be false.
    bool Load() { return CWrapEngine::LoadCache(CLocalPath(wxString::FromUTF8(resources_ + "/")), CLocalPath()); }

    // A panel whose long text wants wrapping.
    wxPanel* Fixture()
    {
        // Each call builds a fresh panel under frame_, so two calls give two panels with the same
        // starting size to compare.
        auto* panel = new wxPanel(frame_);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(new wxStaticText(panel, wxID_ANY,
                                    wxS("A long text in a fixture dialog that is much wider than it is high, so "
                                        "that the search has something to do before the dialog looks right")),
                   0, wxALL, 5);
        panel->SetSizerAndFit(sizer);
        return panel;
    }

    SettingsLocations previous_;
    std::string resources_;
    std::string layoutFile_;
    wxFrame* frame_{};
};

TEST_F(LayoutCacheGui, SearchedOnceThenTakenFromTheFile)
{
    // Loading against an empty settings directory writes a new layout file whose header records
    // the build, each XRC file with its date, the default language with an empty date, and the
    // font.
    ASSERT_TRUE(Load());
    const std::string written = ReadLayoutFile(layoutFile_);
    EXPECT_NE(written.find("<Layout Builddate="), std::string::npos) << written;
    EXPECT_NE(written.find("<xrc file=\"dialogs.xrc\" date="), std::string::npos) << written;
    EXPECT_NE(written.find("<Language id=\"default\" date=\"\">"), std::string::npos) << written;
    EXPECT_NE(written.find("<Font font="), std::string::npos) << written;

    CWrapEngine engine;
    wxPanel* first = Fixture();
    // SearchTrials is a static counter that runs on across tests, so only its change over one call
    // is checked.
    const int trialsBefore = CWrapEngine::SearchTrials();
    ASSERT_TRUE(engine.WrapWindowToRatio(first, 2.0, wxS("Fixture")));
    EXPECT_GT(CWrapEngine::SearchTrials(), trialsBefore);
    // The width found by the search is stored under the dialog's name and is already in the file,
    // before any reload.
    const int width = CWrapEngine::GetWidthFromCache(wxS("Fixture"));
    EXPECT_GT(width, 0);
    EXPECT_NE(ReadLayoutFile(layoutFile_).find("<Dialog name=\"Fixture\" width=\"" + std::to_string(width) + "\""),
              std::string::npos);

    // A second opening applies the width without searching.
    wxPanel* second = Fixture();
    const int trialsAfterFirst = CWrapEngine::SearchTrials();
    ASSERT_TRUE(engine.WrapWindowToRatio(second, 2.0, wxS("Fixture")));
    EXPECT_EQ(CWrapEngine::SearchTrials(), trialsAfterFirst);
    // With the cached width applied, the second panel must come out the same size as the searched
    // one.
    EXPECT_EQ(second->GetSize(), first->GetSize());

    // Unnamed dialogs are never cached.
    ASSERT_TRUE(engine.WrapWindowToRatio(Fixture(), 2.0));
    EXPECT_EQ(ReadLayoutFile(layoutFile_).find("<Dialog name=\"\""), std::string::npos);

    // Reloading an unchanged cache keeps the entry; touching an XRC file
    // empties every language.
    ASSERT_TRUE(Load());
    EXPECT_EQ(CWrapEngine::GetWidthFromCache(wxS("Fixture")), width);
    // Sets both access and modification time to 1000000000 seconds, which can't match the date
    // recorded at load, so the next Load sees the XRC file as changed, drops the stored widths and
    // writes the new date.
    struct utimbuf times{1000000000, 1000000000};
    ASSERT_EQ(utime((resources_ + "/xrc/dialogs.xrc").c_str(), &times), 0);
    ASSERT_TRUE(Load());
    EXPECT_EQ(CWrapEngine::GetWidthFromCache(wxS("Fixture")), 0);
    EXPECT_NE(ReadLayoutFile(layoutFile_).find("date=\"1000000000\""), std::string::npos);

    // ClearCache removes the layout file itself, not only its entries.
    CWrapEngine::ClearCache();
    EXPECT_FALSE(fs::exists(layoutFile_));
}

TEST_F(LayoutCacheGui, KioskModeTwoReadsAndNeverWrites)
{
    // The snapshot is taken after one entry is stored, so it is a file that a later Load or store
    // would normally change.
    ASSERT_TRUE(Load());
    CWrapEngine::SetWidthToCache(wxS("Settings"), 321);
    const std::string before = ReadLayoutFile(layoutFile_);
    COptions::Get()->SetIntOption(OPTION_DEFAULT_KIOSKMODE, 2);
    ASSERT_EQ(COptions::Get()->GetIntOption(OPTION_DEFAULT_KIOSKMODE), 2);

    // A new XRC file would normally add an xrc entry on Load; with kiosk mode 2 the file must stay
    // byte for byte as it was, and a width stored now isn't even kept in memory.
    std::ofstream(resources_ + "/xrc/more.xrc") << "<resource/>";
    ASSERT_TRUE(Load());
    CWrapEngine::SetWidthToCache(wxS("Site Manager"), 123);
    CWrapEngine engine;
    // Its result isn't checked; only the untouched file matters here.
    engine.WrapWindowToRatio(Fixture(), 2.0, wxS("Fixture"));
    EXPECT_EQ(ReadLayoutFile(layoutFile_), before);
    EXPECT_EQ(CWrapEngine::GetWidthFromCache(wxS("Site Manager")), 0);
}

TEST_F(LayoutCacheGui, TwoProcessesStoringAtOnceLoseNoEntry)
{
    // The children are forked after Load, so each starts from the loaded cache.
    ASSERT_TRUE(Load());
    // Each child stores its own names; the lock keeps every entry.
    constexpr int kNames = 15;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            for (int i = 0; i < kNames; ++i) {
                CWrapEngine::SetWidthToCache(wxString::Format(wxS("child%d-%d"), c, i), 100 + i);
            }
            // _exit ends the child at once, without running atexit handlers or static destructors
            // in the forked copy.
            _exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        // Both children must have exited normally with status 0 before the parent looks up any
        // name.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The parent stored none of these 30 names itself, so every hit comes from what the two
    // children left behind.
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < kNames; ++i) {
            EXPECT_EQ(CWrapEngine::GetWidthFromCache(wxString::Format(wxS("child%d-%d"), c, i)), 100 + i);
        }
    }
}

TEST_F(LayoutCacheGui, ADamagedFileTurnsCachingOff)
{
    // A cut-off XML document that can't be parsed.
    std::ofstream(layoutFile_) << "<Kestrelon3><Layout";
    ks::test::MessageBoxRecorder boxes;
    // Load fails and exactly one message box with this caption is recorded instead of shown.
    EXPECT_FALSE(Load());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Error loading xml file");
    // After a failed load caching is off: nothing is stored, and the damaged file is left as it
    // was rather than overwritten.
    CWrapEngine::SetWidthToCache(wxS("Settings"), 400);
    EXPECT_EQ(CWrapEngine::GetWidthFromCache(wxS("Settings")), 0);
    EXPECT_EQ(ReadLayoutFile(layoutFile_), "<Kestrelon3><Layout");
}


TEST_F(LayoutCacheGui, ADamagedFileIsReportedInTheUsersLanguage)
{
    // The test catalogue translates the caption, so the box shows the translated text instead of
    // the English one.
    const ks::test::TestCatalogue catalogue("Error loading xml file", "Fehler beim Laden der XML-Datei");
    std::ofstream(layoutFile_) << "<Kestrelon3><Layout";
    ks::test::MessageBoxRecorder boxes;
    EXPECT_FALSE(Load());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Fehler beim Laden der XML-Datei");
}

}  // namespace
