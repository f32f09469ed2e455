/*
 * Tests the options store against real files in a throwaway settings home. Each test gets a fresh
 * temporary root with XDG_CONFIG_HOME pointed inside it, writes a defaults file and sometimes a
 * user file as Settings XML, creates the singleton store, then checks option values, change
 * announcements, when saves happen and what reaches disk. Helpers build Setting elements and read
 * a saved file back into a map keyed by setting name. Announcements are queued events, so tests
 * call ProcessPendingEvents before inspecting a RecordingHandler. TearDown destroys the singleton
 * after every test.
 */
#include "engine/option_change_event_handler.h"
#include "engine/server.h"
#include "interface/app/ipc_mutex.h"
#include "interface/app/options.h"
#include "interface/app/xml_helpers.h"
#include "interface_test_support.h"
#include "platform/xdg_dirs.h"

#include <tinyxml.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using ks::test::Exists;
using ks::test::ReadFile;
using ks::test::WriteFile;

// Key and value go in unescaped, so a test can put raw markup such as "<X/>" in a value;
// S("Timeout", "30") gives <Setting name="Timeout">30</Setting>.
std::string S(const std::string& key, const std::string& value)
{
    return "<Setting name=\"" + key + "\">" + value + "</Setting>";
}

std::string SettingsXml(const std::string& settings)
{
    // An empty argument still yields a well-formed file with an empty Settings element, which the
    // load cases use for "no settings in this file".
    return "<?xml version=\"1.0\"?>\n<Kestrelon3><Settings>" + settings + "</Settings></Kestrelon3>\n";
}

// The settings a file on disk holds, by key.
std::map<std::string, std::string> SavedSettings(const std::string& path)
{
    std::map<std::string, std::string> values;
    TiXmlDocument doc;
    // A missing or unparsable file gives an empty map, so a later at() throws and the test fails
    // instead of comparing against nothing.
    if (!doc.LoadFile(path.c_str())) {
        return values;
    }
    // Once the file parses, the root element is taken to exist; a missing Settings element is
    // handled by the loop guard below.
    TiXmlElement* settings = doc.FirstChildElement("Kestrelon3")->FirstChildElement("Settings");
    for (TiXmlElement* s = settings ? settings->FirstChildElement("Setting") : nullptr; s;
         s = s->NextSiblingElement("Setting")) {
        // A Setting with no text is stored as "", so an empty saved value still appears as a key.
        values[s->Attribute("name")] = s->GetText() ? s->GetText() : "";
    }
    return values;
}

// Registers for the given option indices on construction and keeps every batch it is told about,
// in arrival order, so tests can check both the number of announcements and which bits each
// carried.
class RecordingHandler final : public COptionChangeEventHandler
{
public:
    explicit RecordingHandler(std::initializer_list<int> options)
    {
        for (int option : options) {
            RegisterOption(option);
        }
    }
    void OnOptionsChanged(const changed_options_t& options) override { calls.push_back(options); }

    std::vector<changed_options_t> calls;
};

// Builds the bitset a handler receives, e.g. Bits({OPTION_TIMEOUT, OPTION_THEME}) has exactly
// those two bits set, for direct comparison with recorded calls.
changed_options_t Bits(std::initializer_list<int> indices)
{
    changed_options_t bits;
    for (int i : indices) {
        bits.set(i);
    }
    return bits;
}

class OptionsStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // wx must be ready before the store is created; NewHome then guarantees no settings file
        // exists yet.
        ks::test::EnsureWx();
        NewHome();
    }

    void TearDown() override
    {
        COptions::Destroy();
        // Events are drained after the store is gone so that nothing queued by this test is left
        // for the next one.
        ks::test::ProcessPendingEvents();
    }

    // A fresh settings folder and defaults folder.
    void NewHome()
    {
        // Any existing store read its paths from the old environment, so it is destroyed before
        // XDG_CONFIG_HOME is repointed; the next Create resolves the settings folder to
        // <root>/config/kestrelon/.
        COptions::Destroy();
        const std::string root = ks::test::MakeTempDir("options");
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        // Folder paths end in a slash because file names are appended directly and because the
        // store reports its settings folder in this form.
        settingsDir_ = root + "/config/kestrelon/";
        settingsFile_ = settingsDir_ + "kestrelon.xml";
        defaultsDir_ = root + "/defaults/";
        // Only the defaults folder is made; the settings folder is left absent so tests can see
        // the store create it with mode 0700.
        ks::platform::MakeDirs(defaultsDir_, 0755);
    }

    void WriteDefaults(const std::string& settings) { WriteFile(defaultsDir_ + "ksdefaults.xml", SettingsXml(settings)); }

    void WriteUser(const std::string& settings)
    {
        // Uses the same 0700 mode the store gives the folder it creates itself.
        ks::platform::MakeDirs(settingsDir_, 0700);
        WriteFile(settingsFile_, SettingsXml(settings));
    }

    COptions& Create()
    {
        // Only the defaults folder is passed in; the settings folder is derived from
        // XDG_CONFIG_HOME.
        COptions* options = COptions::Create(CLocalPath(wxString::FromUTF8(defaultsDir_)));
        // The store's own start-up change (the settings folder) is announced
        // before any test handler listens.
        ks::test::ProcessPendingEvents();
        return *options;
    }

    COptions& Restart()
    {
        // Pending changes are saved before destroying, so the new instance loads what the old one
        // held.
        if (COptions* options = COptions::Get()) {
            options->SaveIfNeeded();
        }
        COptions::Destroy();
        return Create();
    }

    // Collects the error boxes the store shows as caption/text pairs; tests check their count and
    // wording.
    ks::test::ErrorBoxRecorder boxes_;
    std::string settingsDir_;
    std::string settingsFile_;
    std::string defaultsDir_;
};

TEST_F(OptionsStore, FirstStartWritesEveryOptionWithTheFirstSave)
{
    COptions& options = Create();
    EXPECT_EQ(COptions::Get(), &options);
    EXPECT_EQ(ks::test::Mode(settingsDir_), 0700u);
    EXPECT_FALSE(Exists(settingsFile_)) << "nothing is written before a change";
    EXPECT_FALSE(options.IsSavePending());
    EXPECT_EQ(options.GetStringOption(OPTION_DEFAULT_SETTINGSDIR), wxString::FromUTF8(settingsDir_));

    // The change only marks a save as pending; the file is written by SaveIfNeeded or by the save
    // timer.
    EXPECT_TRUE(options.SetIntOption(OPTION_TIMEOUT, 30));
    EXPECT_TRUE(options.IsSavePending());
    EXPECT_FALSE(Exists(settingsFile_)) << "the save waits for its timer";
    options.SaveIfNeeded();
    EXPECT_FALSE(options.IsSavePending());

    EXPECT_EQ(ks::test::Mode(settingsFile_), 0600u);
    const auto saved = SavedSettings(settingsFile_);
    // The first save writes every option, not just the changed one: 128 Setting elements, which is
    // why the default Theme and the resolved Config Location appear though neither was set.
    EXPECT_EQ(saved.size(), 128u);
    EXPECT_EQ(saved.at("Timeout"), "30");
    EXPECT_EQ(saved.at("Theme"), "opencrystal/");
    EXPECT_EQ(saved.at("Config Location"), settingsDir_);
    EXPECT_TRUE(boxes_.boxes.empty());

    EXPECT_EQ(Restart().GetIntOption(OPTION_TIMEOUT), 30);
}

TEST_F(OptionsStore, TheSaveTimerSavesUnlessKioskModeTwo)
{
    COptions& options = Create();
    options.SetIntOption(OPTION_TIMEOUT, 12);
    wxTimer timer;
    wxTimerEvent fired(timer);  // what the store's timer sends when it fires
    // Dispatching a timer event directly runs the store's timer handling without waiting for the
    // real interval.
    options.ProcessEvent(fired);
    EXPECT_EQ(SavedSettings(settingsFile_).at("Timeout"), "12");

    NewHome();
    // Kiosk mode 2 from the defaults file: the same timer event now writes no file.
    WriteDefaults(S("Kiosk mode", "2"));
    COptions& kiosk = Create();
    kiosk.SetIntOption(OPTION_TIMEOUT, 13);
    kiosk.ProcessEvent(fired);
    EXPECT_FALSE(Exists(settingsFile_));
}

// One load scenario: the contents of both files, the text each listed option must read as after
// loading, and whether kiosk mode is reported as taken from the defaults file.
struct LoadCase
{
    const char* name;
    std::string defaults;
    std::string user;
    std::vector<std::pair<unsigned int, const char*>> expected;
    bool kioskFromDefaults;
};

TEST_F(OptionsStore, LoadingFollowsFlagsAndValueRules)
{
    // In the value-rule row, a reconnect count of 100 and a delay of -3 both become 5; numbers are
    // read from leading digits after optional spaces and sign, so "12abc" gives 12, "abc" 0, an
    // out-of-range number 0 and "+250" 250; a two-character replacement becomes "_". In the
    // odd-elements row, a nameless Setting, an element-valued Timeout (default 20 kept), an
    // unknown name and a non-Setting element are skipped, while an empty External IP overrides the
    // defaults file's value.
    const LoadCase cases[] = {
        {"the user's file beats the defaults file", S("Timeout", "30") + S("Theme", "a/"),
         S("Timeout", "40"), {{OPTION_TIMEOUT, "40"}, {OPTION_THEME, "a/"}}, false},
        {"the defaults file wins for kiosk mode", S("Kiosk mode", "1"), S("Kiosk mode", "0"),
         {{OPTION_DEFAULT_KIOSKMODE, "1"}}, true},
        {"kiosk mode from the user's file alone", "", S("Kiosk mode", "1"), {{OPTION_DEFAULT_KIOSKMODE, "1"}},
         false},
        {"defaults-only options ignore the user's file", S("Disable update check", "1"),
         S("Disable update check", "0") + S("Config Location", "/elsewhere"),
         {{OPTION_DEFAULT_DISABLEUPDATECHECK, "1"}}, false},
        {"internal options are never read",
         S("zovozo executable", "/bin/a") + S("Logging show detailed logs", "1"),
         S("zovozo executable", "/bin/b") + S("Logging show detailed logs", "1"),
         {{OPTION_ZOVOZO_PATH, ""}, {OPTION_LOGGING_SHOW_DETAILED_LOGS, "0"}}, false},
        {"pane layout is forced after loading", S("Show message log", "1"),
         S("Show Tree Local", "0") + S("Show Tree Remote", "0") + S("Show quickconnect bar", "1") +
             S("Toolbar hidden", "0"),
         {{OPTION_SHOW_MESSAGELOG, "0"},
          {OPTION_SHOW_TREE_LOCAL, "1"},
          {OPTION_SHOW_TREE_REMOTE, "1"},
          {OPTION_SHOW_QUICKCONNECT, "0"},
          {OPTION_TOOLBAR_HIDDEN, "1"}},
         false},
        {"value rules and number parsing", "",
         S("Reconnect count", "100") + S("Reconnect delay", " -3") + S("Timeout", "12abc") +
             S("Number of Transfers", "abc") + S("Limit ports low", "99999999999") +
             S("Invalid char replace", "ab") + S("Comparison mode", "5") + S("Speedlimit inbound", "+250"),
         {{OPTION_RECONNECTCOUNT, "5"},
          {OPTION_RECONNECTDELAY, "5"},
          {OPTION_TIMEOUT, "12"},
          {OPTION_NUMTRANSFERS, "0"},
          {OPTION_LIMITPORTS_LOW, "0"},
          {OPTION_INVALID_CHAR_REPLACE, "_"},
          {OPTION_COMPARISONMODE, "1"},
          {OPTION_SPEEDLIMIT_INBOUND, "250"}},
         false},
        {"odd Setting elements are skipped", S("External IP", "192.0.2.1"),
         "<Setting>5</Setting>" + S("Timeout", "<X/>") + S("No such option", "1") +
             "<Setting name=\"External IP\"/>" + "<Other name=\"Theme\">x/</Other>",
         {{OPTION_TIMEOUT, "20"}, {OPTION_EXTERNALIP, ""}, {OPTION_THEME, "opencrystal/"}}, false},
        {"whitespace around text is kept", "", S("Language Code", " de_DE "), {{OPTION_LANGUAGE, " de_DE "}},
         false},
    };

    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case keeps one case's files from affecting the next.
        NewHome();
        WriteDefaults(c.defaults);
        WriteUser(c.user);
        COptions& options = Create();
        for (const auto& [index, value] : c.expected) {
            EXPECT_EQ(options.GetStringOption(index), wxString::FromUTF8(value)) << GetOptionInfo(index).name;
        }
        // True only when the defaults file itself supplied kiosk mode; a value read from the
        // user's file alone reports false.
        EXPECT_EQ(options.OptionFromDefaultsFile(OPTION_DEFAULT_KIOSKMODE), c.kioskFromDefaults);
        EXPECT_FALSE(options.IsSavePending()) << "loading writes nothing";
        // Config Location in the user's file (fourth case) never moves the settings folder.
        EXPECT_EQ(options.GetStringOption(OPTION_DEFAULT_SETTINGSDIR), wxString::FromUTF8(settingsDir_));
    }
    EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(OptionsStore, NumbersAndTextsReadBothWays)
{
    WriteUser(S("Theme", "123") + S("External IP", "192.0.2.1"));
    COptions& options = Create();
    // Text options can be read as numbers: "123" reads as 123, while the dotted address reads as
    // 0.
    EXPECT_EQ(options.GetIntOption(OPTION_THEME), 123);
    EXPECT_EQ(options.GetIntOption(OPTION_EXTERNALIP), 0);
    EXPECT_EQ(options.GetStringOption(OPTION_SOCKET_BUFFERSIZE_RECV), "4194304");
    EXPECT_EQ(options.GetIntOption(OPTION_SOCKET_BUFFERSIZE_RECV), 4194304);

    // Rows run in order and each value is what the option holds after that set, so a refused set
    // shows the previous value: "12x", "" and "7 " are refused, a leading space or sign is
    // accepted, an out-of-range number is refused, and 100 for reconnect count is accepted but
    // stored as 5.
    const struct
    {
        unsigned int index;
        const char* text;
        bool accepted;
        int value;  // afterwards
    } sets[] = {
        {OPTION_TIMEOUT, "12x", false, 20},   {OPTION_TIMEOUT, "", false, 20},   {OPTION_TIMEOUT, " 12", true, 12},
        {OPTION_TIMEOUT, "+7", true, 7},      {OPTION_TIMEOUT, "-5", true, -5},  {OPTION_TIMEOUT, "7 ", false, -5},
        {OPTION_RECONNECTCOUNT, "100", true, 5}, {OPTION_TIMEOUT, "99999999999", false, -5},
    };
    for (const auto& s : sets) {
        EXPECT_EQ(options.SetStringOption(s.index, s.text), s.accepted) << s.text;
        EXPECT_EQ(options.GetIntOption(s.index), s.value) << s.text;
    }

    EXPECT_FALSE(options.SetIntOption(OPTION_THEME, 1)) << "a text option takes no number";
    EXPECT_TRUE(options.SetStringOption(OPTION_THEME, "42"));
    EXPECT_EQ(options.GetIntOption(OPTION_THEME), 42);
    // The replacement-character rule applies to sets too: "--" is accepted yet stored as "_".
    EXPECT_TRUE(options.SetStringOption(OPTION_INVALID_CHAR_REPLACE, "--"));
    EXPECT_EQ(options.GetStringOption(OPTION_INVALID_CHAR_REPLACE), "_");

    // Indices at or past the option count are refused on set and read back as 0, "" and false.
    EXPECT_FALSE(options.SetIntOption(128, 1));
    EXPECT_FALSE(options.SetStringOption(200, "x"));
    EXPECT_EQ(options.GetIntOption(128), 0);
    EXPECT_EQ(options.GetStringOption(128), "");
    EXPECT_FALSE(options.OptionFromDefaultsFile(128));
}

TEST_F(OptionsStore, EqualValuesWriteAndAnnounceNothing)
{
    COptions& options = Create();
    RecordingHandler handler({OPTION_RECONNECTCOUNT, OPTION_THEME});
    EXPECT_TRUE(options.SetIntOption(OPTION_RECONNECTCOUNT, 2));
    // Both values equal the current ones, so each set succeeds but schedules no save and queues no
    // announcement.
    EXPECT_TRUE(options.SetStringOption(OPTION_THEME, "opencrystal/"));
    ks::test::ProcessPendingEvents();
    EXPECT_FALSE(options.IsSavePending());
    EXPECT_TRUE(handler.calls.empty());

    // Sets 5 first so that the rule-adjusted 100 below equals the current value; the save and
    // clear leave only the next set to observe.
    EXPECT_TRUE(options.SetIntOption(OPTION_RECONNECTCOUNT, 5));
    ks::test::ProcessPendingEvents();
    options.SaveIfNeeded();
    handler.calls.clear();

    // 100 breaks the rule and becomes 5, which it already is.
    EXPECT_TRUE(options.SetIntOption(OPTION_RECONNECTCOUNT, 100));
    ks::test::ProcessPendingEvents();
    EXPECT_FALSE(options.IsSavePending());
    EXPECT_TRUE(handler.calls.empty());
}

TEST_F(OptionsStore, ChangesAreAnnouncedLaterInOneBatch)
{
    COptions& options = Create();
    RecordingHandler watcher({OPTION_TIMEOUT, OPTION_THEME, OPTION_LOGGING_DEBUGLEVEL, OPTION_NUMTRANSFERS});
    RecordingHandler other({OPTION_RECONNECTCOUNT});
    // A handler that changes an option while it is told: that change comes
    // in a batch of its own, after this one.
    struct Chaining final : COptionChangeEventHandler
    {
        void OnOptionsChanged(const changed_options_t&) override
        {
            ++calls;
            COptions::Get()->SetIntOption(OPTION_NUMTRANSFERS, 5);
        }
        int calls{};
    } chaining;
    chaining.RegisterOption(OPTION_THEME);

    options.SetIntOption(OPTION_TIMEOUT, 31);
    options.SetStringOption(OPTION_THEME, "b/");
    options.SetIntOption(OPTION_RECONNECTCOUNT, 3);
    // Announcements are queued, never delivered from inside the set call.
    EXPECT_TRUE(watcher.calls.empty()) << "never from inside the set call";

    ks::test::ProcessPendingEvents();
    // The watcher gets TIMEOUT and THEME merged into one batch, filtered to its registered options
    // (RECONNECTCOUNT excluded), then a second batch carrying the NUMTRANSFERS change made by the
    // chaining handler while the first batch was delivered.
    ASSERT_EQ(watcher.calls.size(), 2u);
    EXPECT_EQ(watcher.calls[0], Bits({OPTION_TIMEOUT, OPTION_THEME}));
    EXPECT_EQ(watcher.calls[1], Bits({OPTION_NUMTRANSFERS}));
    ASSERT_EQ(other.calls.size(), 1u);
    EXPECT_EQ(other.calls[0], Bits({OPTION_RECONNECTCOUNT}));
    EXPECT_EQ(chaining.calls, 1);
}

TEST_F(OptionsStore, EngineThreadChangesStayInMemory)
{
    COptions& options = Create();
    RecordingHandler handler({OPTION_LASTRESOLVEDIP});
    // A set from another thread updates the value in memory but schedules no save and queues no
    // announcement.
    std::thread engine([] { COptions::Get()->SetStringOption(OPTION_LASTRESOLVEDIP, "203.0.113.5"); });
    engine.join();

    EXPECT_EQ(options.GetStringOption(OPTION_LASTRESOLVEDIP), "203.0.113.5");
    EXPECT_FALSE(options.IsSavePending());
    ks::test::ProcessPendingEvents();
    EXPECT_TRUE(handler.calls.empty());

    options.SetIntOption(OPTION_TIMEOUT, 33);
    options.SaveIfNeeded();
    const auto saved = SavedSettings(settingsFile_);
    EXPECT_EQ(saved.at("Timeout"), "33");
    EXPECT_EQ(saved.at("Last resolved IP"), "") << "the engine's change reached the document";
}

TEST_F(OptionsStore, ReadersOnOtherThreadsSeeWholeValues)
{
    COptions& options = Create();
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    // Reads race with 2000 alternating writes; any read that is neither empty (the starting value)
    // nor one of the two written values counts as torn.
    std::thread reader([&] {
        while (!stop) {
            const wxString value = options.GetStringOption(OPTION_EXTERNALIP);
            if (!value.empty() && value != "198.51.100.1" && value != "198.51.100.222") {
                ++torn;
            }
        }
    });
    for (int i = 0; i < 2000; ++i) {
        options.SetStringOption(OPTION_EXTERNALIP, i % 2 ? "198.51.100.1" : "198.51.100.222");
    }
    stop = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

TEST_F(OptionsStore, FlagsDecideWhichChangesReachTheFile)
{
    COptions& options = Create();
    options.SetIntOption(OPTION_DEFAULT_DISABLEUPDATECHECK, 1);
    options.SetStringOption(OPTION_ZOVOZO_PATH, "/usr/bin/zovozo");
    options.SetIntOption(OPTION_LOGGING_SHOW_DETAILED_LOGS, 1);
    options.SetIntOption(OPTION_DEFAULT_KIOSKMODE, 1);
    options.SetIntOption(OPTION_TIMEOUT, 99);
    options.SaveIfNeeded();

    const auto saved = SavedSettings(settingsFile_);
    // Defaults-only and internal options keep their default in the file though set in memory;
    // kiosk mode and ordinary options are written with their set values.
    EXPECT_EQ(saved.at("Disable update check"), "0");
    EXPECT_EQ(saved.at("zovozo executable"), "");
    EXPECT_EQ(saved.at("Logging show detailed logs"), "0");
    EXPECT_EQ(saved.at("Kiosk mode"), "1");
    EXPECT_EQ(saved.at("Timeout"), "99");
    EXPECT_EQ(options.GetIntOption(OPTION_DEFAULT_DISABLEUPDATECHECK), 1);
    EXPECT_EQ(options.GetStringOption(OPTION_ZOVOZO_PATH), "/usr/bin/zovozo");
}

TEST_F(OptionsStore, ConfigLocationExpandsVariablesAndRelativePaths)
{
    const std::string base = ks::test::MakeTempDir("location");
    setenv("KS_TEST_CONFIG_BASE", base.c_str(), 1);
    unsetenv("KS_TEST_UNSET_VARIABLE");
    // "$VAR" is expanded, ".." collapsed, "$$" yields a literal "$", a relative path is resolved
    // against the defaults folder, an unset variable falls back to the default settings folder and
    // a backslash is kept; each result gets a trailing slash.
    const struct
    {
        std::string location;
        std::string expected;  // "" for the default settings folder; %d: the defaults folder
    } cases[] = {
        {"$KS_TEST_CONFIG_BASE/ks", base + "/ks/"},
        {"$KS_TEST_CONFIG_BASE/a/../b/", base + "/b/"},
        {"$$cfg", "%d$cfg/"},
        {"conf", "%dconf/"},
        {"$KS_TEST_UNSET_VARIABLE", ""},
        {base + "/back\\slash", base + "/back\\slash/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        NewHome();
        // An empty expectation means the default settings folder; a "%d" prefix is replaced by the
        // defaults folder path.
        std::string expected = c.expected.empty() ? settingsDir_ : c.expected;
        if (expected.rfind("%d", 0) == 0) {
            expected = defaultsDir_ + expected.substr(2);
        }
        WriteDefaults(S("Config Location", c.location));
        COptions& options = Create();
        EXPECT_EQ(options.GetStringOption(OPTION_DEFAULT_SETTINGSDIR), wxString::FromUTF8(expected));
        EXPECT_EQ(ks::test::Mode(expected), 0700u);
        options.SetIntOption(OPTION_TIMEOUT, 21);
        options.SaveIfNeeded();
        EXPECT_TRUE(Exists(expected + "kestrelon.xml"));
        // Saving also leaves the lock file in the chosen folder.
        EXPECT_TRUE(Exists(expected + "kestrelon-mutex-1.lock"));
    }
}

TEST_F(OptionsStore, KioskModeTwoWritesNothingToDisk)
{
    WriteDefaults(S("Kiosk mode", "2"));
    COptions& options = Create();
    options.SetIntOption(OPTION_TIMEOUT, 50);
    // In kiosk mode 2 a save is still marked pending, yet neither SaveIfNeeded nor SetLastServer
    // writes a file; the last server is kept in memory only.
    EXPECT_TRUE(options.IsSavePending());
    options.SaveIfNeeded();

    CServer server;
    server.SetHost("h", 21);
    options.SetLastServer(server);
    EXPECT_FALSE(Exists(settingsFile_));

    CServer read;
    EXPECT_TRUE(options.GetLastServer(read));
    EXPECT_EQ(read.GetHost(), "h");
}

TEST_F(OptionsStore, KioskModeOneKeepsPasswordsOutOfTheFile)
{
    WriteDefaults(S("Kiosk mode", "1"));
    COptions& options = Create();
    CServer server;
    server.SetHost("h", 21);
    server.SetLogonType(NORMAL);
    server.SetUser("user", "secret password");
    options.SetLastServer(server);

    // SetLastServer writes at once; in kiosk mode 1 the file holds no Pass element and a Logontype
    // of 2, and after a restart the record reads back as ASK with an empty password.
    const std::string saved = ReadFile(settingsFile_);
    EXPECT_EQ(saved.find("<Pass"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<Logontype>2</Logontype>"), std::string::npos);

    CServer read;
    ASSERT_TRUE(Restart().GetLastServer(read));
    EXPECT_EQ(read.GetLogonType(), ASK);
    EXPECT_EQ(read.GetUser(), "user");
    EXPECT_EQ(read.GetPass(), "");
}

TEST_F(OptionsStore, LastServerIsSavedAtOnceAndSurvivesARestart)
{
    COptions& options = Create();
    CServer read;
    EXPECT_FALSE(options.GetLastServer(read));

    CServer server;
    server.SetProtocol(FTPES);
    server.SetHost("ftp.example.org", 2121);
    server.SetLogonType(NORMAL);
    server.SetUser("alice", "pw");
    options.SetLastServer(server);
    // The last server bypasses the pending-save path and is written immediately.
    EXPECT_FALSE(options.IsSavePending());
    EXPECT_NE(ReadFile(settingsFile_).find("<LastServer>"), std::string::npos);

    ASSERT_TRUE(Restart().GetLastServer(read));
    EXPECT_TRUE(read == server);
    EXPECT_EQ(read.GetPass(), "pw");

    // A default-constructed server clears the record, both in memory and in the file that the
    // restart reads.
    COptions::Get()->SetLastServer(CServer());
    EXPECT_FALSE(COptions::Get()->GetLastServer(read)) << "an empty record counts as none";
    EXPECT_FALSE(Restart().GetLastServer(read));
}

TEST_F(OptionsStore, UnreadableFileShowsWhyAndNothingIsSaved)
{
    WriteDefaults(S("Timeout", "45"));
    ks::platform::MakeDirs(settingsDir_, 0700);
    const std::string damaged = "<Kestrelon3><Settings>";
    WriteFile(settingsFile_, damaged);

    COptions& options = Create();
    // A damaged user file yields exactly one box, whose text starts with the path and parser
    // message and ends with the session notice; values then come from the defaults file (45).
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].first, "Error loading xml file");
    const std::string& text = boxes_.boxes[0].second;
    EXPECT_EQ(text.rfind("The file '" + settingsFile_ + "' could not be loaded.\nThe XML document is not well-formed: ", 0),
              0u)
        << text;
    const std::string tail =
        "\n\nFor this session the default settings will be used. Any changes to the settings will not be saved.";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(options.GetIntOption(OPTION_TIMEOUT), 45);

    RecordingHandler handler({OPTION_TIMEOUT});
    options.SetIntOption(OPTION_TIMEOUT, 46);
    options.SaveIfNeeded();
    CServer server;
    server.SetHost("h", 21);
    options.SetLastServer(server);
    ks::test::ProcessPendingEvents();

    EXPECT_EQ(handler.calls.size(), 1u) << "announcements still work";
    CServer read;
    EXPECT_TRUE(options.GetLastServer(read));
    // Later sets, saves and SetLastServer leave the damaged file byte-for-byte unchanged and show
    // no second box.
    EXPECT_EQ(ReadFile(settingsFile_), damaged);
    EXPECT_EQ(boxes_.boxes.size(), 1u);
}

TEST_F(OptionsStore, FailedSaveKeepsChangesForTheNextSave)
{
    COptions& options = Create();
    // A directory at the settings file's path makes the write fail.
    ASSERT_EQ(mkdir(settingsFile_.c_str(), 0700), 0);  // a directory in the way
    options.SetIntOption(OPTION_TIMEOUT, 61);
    options.SaveIfNeeded();
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].first, "Error writing xml file");
    EXPECT_EQ(boxes_.boxes[0].second, "Could not write \"" + settingsFile_ + "\":\nFailed to write xml file");

    ASSERT_EQ(rmdir(settingsFile_.c_str()), 0);
    options.SetIntOption(OPTION_NUMTRANSFERS, 4);
    options.SaveIfNeeded();
    const auto saved = SavedSettings(settingsFile_);
    // The failed save kept its change pending, so the next save writes both the earlier and the
    // new value.
    EXPECT_EQ(saved.at("Timeout"), "61");
    EXPECT_EQ(saved.at("Number of Transfers"), "4");
}

TEST_F(OptionsStore, WithoutTheLockTheFileIsReadButNeverWritten)
{
    // A directory at the lock path means the lock cannot be taken.
    ks::platform::MakeDirs(settingsDir_ + "kestrelon-mutex-1.lock", 0700);  // the lock cannot be taken
    WriteFile(settingsFile_, "<Kestrelon3><Settings>");
    // The "~" backup holds valid settings; loading falls back to it without a box.
    WriteFile(settingsFile_ + "~", SettingsXml(S("Timeout", "44")));

    COptions& options = Create();
    EXPECT_TRUE(boxes_.boxes.empty());
    EXPECT_EQ(options.GetIntOption(OPTION_TIMEOUT), 44) << "the backup's values";
    EXPECT_EQ(ReadFile(settingsFile_), "<Kestrelon3><Settings>") << "not repaired without the lock";

    options.SetIntOption(OPTION_TIMEOUT, 45);
    options.SaveIfNeeded();
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].first, "Error writing xml file");
    // Saving without the lock fails with a box naming the lock file, and the damaged file stays as
    // it was.
    EXPECT_NE(boxes_.boxes[0].second.find("kestrelon-mutex-1.lock"), std::string::npos) << boxes_.boxes[0].second;
    EXPECT_EQ(ReadFile(settingsFile_), "<Kestrelon3><Settings>");
}

TEST_F(OptionsStore, ImportAppliesSettingsAndSchedulesASaveWithoutAnnouncing)
{
    COptions& options = Create();
    RecordingHandler handler({OPTION_TIMEOUT, OPTION_SHOW_MESSAGELOG});
    TiXmlDocument doc;
    doc.Parse(SettingsXml(S("Timeout", "77") + S("Show message log", "1") + S("Config Location", "/x") +
                          S("Reconnect count", "1000"))
                  .c_str());
    options.Import(doc.FirstChildElement("Kestrelon3")->FirstChildElement("Settings"));

    // Imported values pass the same rules as loading: reconnect count 1000 becomes 5, message log
    // is forced off and Config Location is ignored; a save is scheduled but nothing is announced.
    EXPECT_EQ(options.GetIntOption(OPTION_TIMEOUT), 77);
    EXPECT_EQ(options.GetIntOption(OPTION_SHOW_MESSAGELOG), 0);
    EXPECT_EQ(options.GetIntOption(OPTION_RECONNECTCOUNT), 5);
    EXPECT_EQ(options.GetStringOption(OPTION_DEFAULT_SETTINGSDIR), wxString::FromUTF8(settingsDir_));
    EXPECT_TRUE(options.IsSavePending());
    ks::test::ProcessPendingEvents();
    EXPECT_TRUE(handler.calls.empty());

    options.SaveIfNeeded();
    const auto saved = SavedSettings(settingsFile_);
    EXPECT_EQ(saved.at("Timeout"), "77");
    EXPECT_EQ(saved.at("Reconnect count"), "5");
    EXPECT_EQ(saved.at("Config Location"), settingsDir_);
}

TEST_F(OptionsStore, DestroyForgetsTheHandlersAndTheInstance)
{
    Create();
    RecordingHandler handler({OPTION_TIMEOUT});
    COptions::Get()->SetIntOption(OPTION_TIMEOUT, 5);
    COptions::Destroy();
    EXPECT_EQ(COptions::Get(), nullptr);
    ks::test::ProcessPendingEvents();
    EXPECT_TRUE(handler.calls.empty());
    // After Destroy no instance remains, and notifying directly reaches no handler because the
    // registry was emptied.
    COptionChangeEventHandler::DoNotify(Bits({OPTION_TIMEOUT}));
    EXPECT_TRUE(handler.calls.empty()) << "the registry was emptied";
}

}  // namespace
