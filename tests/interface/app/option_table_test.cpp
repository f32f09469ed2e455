/*
 * Checks the option table against a reference copy of every key, type, default and flag value, and
 * checks the rules that CheckNumberValue and CheckTextValue apply to values. kTable is the
 * reference: each row is looked up with GetOptionInfo by its index and compared field by field.
 * The other tests walk all OPTIONS_NUM entries of the real table for key shape and number
 * defaults, and the rule tests feed chosen values in and compare what comes back.
 */
#include "interface/app/option_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Only the numeric values count: they are compared with the table's flags as plain ints, so F0 to
// F3 stand for 0 to 3 and nothing more.
enum Flag
{
    F0 = 0,
    F1 = 1,
    F2 = 2,
    F3 = 3
};

// One expected row; any type other than 'n' is checked as text, and a null def skips the default
// check for that row.
struct Row
{
    // Passed to GetOptionInfo, so it must be the option's index in the real table.
    unsigned int index;
    const char* key;
    char type;  // 'n' number, 't' text
    const char* def;
    Flag flags;
};

// The keys as the settings files hold them, odd spellings included
// ("doubleclock", "colwidths"); a key spelled differently loses users'
// settings without a word.
const Row kTable[] = {
    {0, "Use Pasv mode", 'n', "1", F0},
    {1, "Limit local ports", 'n', "0", F0},
    {2, "Limit ports low", 'n', "6000", F0},
    {3, "Limit ports high", 'n', "7000", F0},
    {4, "External IP mode", 'n', "0", F0},
    {5, "External IP", 't', "", F0},
    {6, "External address resolver", 't', nullptr, F0},
    {7, "Last resolved IP", 't', "", F0},
    {8, "No external ip on local conn", 'n', "1", F0},
    {9, "Pasv reply fallback mode", 'n', "0", F0},
    {10, "Timeout", 'n', "20", F0},
    {11, "Logging Debug Level", 'n', "0", F0},
    {12, "Logging Raw Listing", 'n', "0", F0},
    {13, "zovozo executable", 't', "", F1},
    {14, "Allow transfermode fallback", 'n', "1", F0},
    {15, "Reconnect count", 'n', "2", F0},
    {16, "Reconnect delay", 'n', "5", F0},
    {17, "Enable speed limits", 'n', "0", F0},
    {18, "Speedlimit inbound", 'n', "100", F0},
    {19, "Speedlimit outbound", 'n', "20", F0},
    {20, "Speedlimit burst tolerance", 'n', "0", F0},
    {21, "Preallocate space", 'n', "0", F0},
    {22, "View hidden files", 'n', "0", F0},
    {23, "Preserve timestamps", 'n', "0", F0},
    {24, "Socket recv buffer size (v2)", 'n', "4194304", F0},
    {25, "Socket send buffer size (v2)", 'n', "262144", F0},
    {26, "FTP Keep-alive commands", 'n', "0", F0},
    {27, "FTP Proxy type", 'n', "0", F0},
    {28, "FTP Proxy host", 't', "", F0},
    {29, "FTP Proxy user", 't', "", F0},
    {30, "FTP Proxy password", 't', "", F0},
    {31, "FTP Proxy login sequence", 't', "", F0},
    {32, "SFTP keyfiles", 't', "", F0},
    {33, "Proxy type", 'n', "0", F0},
    {34, "Proxy host", 't', "", F0},
    {35, "Proxy port", 'n', "0", F0},
    {36, "Proxy user", 't', "", F0},
    {37, "Proxy password", 't', "", F0},
    {38, "Logging file", 't', "", F0},
    {39, "Logging filesize limit", 'n', "10", F0},
    {40, "Logging show detailed logs", 'n', "0", F1},
    {41, "Size format", 'n', "0", F0},
    {42, "Size thousands separator", 'n', "1", F0},
    {43, "Size decimal places", 'n', "1", F0},
    {44, "Number of Transfers", 'n', "2", F0},
    {45, "Ascii Binary mode", 'n', "0", F0},
    {46, "Auto Ascii files", 't',
     "am|asp|bat|c|cfm|cgi|conf|cpp|css|dhtml|diz|h|hpp|htm|html|in|inc|java|js|jsp|lua|m4|mak|md5|nfo|nsi|pas|"
     "patch|php|phtml|pl|po|py|qmail|sh|sha1|sha256|sha512|shtml|sql|svg|tcl|tpl|txt|vbs|xhtml|xml|xrc",
     F0},
    {47, "Auto Ascii no extension", 'n', "1", F0},
    {48, "Auto Ascii dotfiles", 'n', "1", F0},
    {49, "Theme", 't', "opencrystal/", F0},
    {50, "Language Code", 't', "", F0},
    {51, "Last Server Path", 't', "", F0},
    {52, "Concurrent download limit", 'n', "0", F0},
    {53, "Concurrent upload limit", 'n', "0", F0},
    {54, "Update Check", 'n', "1", F0},
    {55, "Update Check Interval", 'n', "7", F0},
    {56, "Last automatic update check", 't', "", F0},
    {57, "Update Check New Version", 't', "", F0},
    {58, "Update Check Check Beta", 'n', "0", F0},
    {59, "Show debug menu", 'n', "0", F0},
    {60, "File exists action download", 'n', "0", F0},
    {61, "File exists action upload", 'n', "0", F0},
    {62, "Allow ascii resume", 'n', "0", F0},
    {63, "Greeting version", 't', "", F0},
    {64, "Onetime Dialogs", 't', "", F0},
    {65, "Show Tree Local", 'n', "1", F0},
    {66, "Show Tree Remote", 'n', "1", F0},
    {67, "File Pane Layout", 'n', "0", F0},
    {68, "File Pane Swap", 'n', "0", F0},
    {69, "Last local directory", 't', "", F0},
    {70, "Filelist directory sort", 'n', "0", F0},
    {71, "Filelist name sort", 'n', "0", F0},
    {72, "Queue successful autoclear", 'n', "0", F0},
    {73, "Queue column widths", 't', "", F0},
    {74, "Local filelist colwidths", 't', "", F0},
    {75, "Remote filelist colwidths", 't', "", F0},
    {76, "Window position and size", 't', "", F0},
    {77, "Splitter positions (v2)", 't', "", F0},
    {78, "Local filelist sortorder", 't', "", F0},
    {79, "Remote filelist sortorder", 't', "", F0},
    {80, "Time Format", 't', "", F0},
    {81, "Date Format", 't', "", F0},
    {82, "Show message log", 'n', "0", F0},
    {83, "Show queue", 'n', "1", F0},
    {84, "Default editor", 't', "", F0},
    {85, "Always use default editor", 'n', "0", F0},
    {86, "Inherit system associations", 'n', "1", F0},
    {87, "Custom file associations", 't', "", F0},
    {88, "Comparison mode", 'n', "1", F0},
    {89, "Comparison threshold", 'n', "1", F0},
    {90, "Site Manager position", 't', "", F0},
    {91, "Theme icon size", 't', "", F0},
    {92, "Timestamp in message log", 'n', "0", F0},
    {93, "Sitemanager last selected", 't', "", F0},
    {94, "Local filelist shown columns", 't', "", F0},
    {95, "Remote filelist shown columns", 't', "", F0},
    {96, "Local filelist column order", 't', "", F0},
    {97, "Remote filelist column order", 't', "", F0},
    {98, "Filelist status bar", 'n', "1", F0},
    {99, "Filter toggle state", 'n', "0", F0},
    {100, "Show quickconnect bar", 'n', "0", F0},
    {101, "Messagelog position", 'n', "0", F0},
    {102, "Last connected site", 't', "", F0},
    {103, "File doubleclock action", 'n', "0", F0},
    {104, "Dir doubleclock action", 'n', "0", F0},
    {105, "Minimize to tray", 'n', "0", F0},
    {106, "Search column widths", 't', "", F0},
    {107, "Search column shown", 't', "", F0},
    {108, "Search column order", 't', "", F0},
    {109, "Search window size", 't', "", F0},
    {110, "Comparison hide identical", 'n', "0", F0},
    {111, "Search sort order", 't', "", F0},
    {112, "Edit track local", 'n', "1", F0},
    {113, "Prevent idle sleep", 'n', "1", F0},
    {114, "Filteredit window size", 't', "", F0},
    {115, "Enable invalid char filter", 'n', "1", F0},
    {116, "Invalid char replace", 't', "_", F0},
    {117, "Already connected choice", 'n', "0", F0},
    {118, "Edit status dialog size", 't', "", F0},
    {119, "Display current speed", 'n', "0", F0},
    {120, "Toolbar hidden", 'n', "1", F0},
    {121, "Strip VMS revisions", 'n', "0", F0},
    {122, "Show Site Manager on startup", 'n', "0", F0},
    {123, "Prompt password change", 'n', "0", F0},
    {124, "Persistent Choices", 'n', "0", F0},
    {125, "Config Location", 't', "", F2},
    {126, "Kiosk mode", 'n', "0", F3},
    {127, "Disable update check", 'n', "0", F2},
};

TEST(OptionTable, EveryRowHasItsKeyTypeDefaultAndFlags)
{
    // The reference has 128 rows, indices 0 to 127; a row added to the real table needs a row here
    // and a new count.
    ASSERT_EQ(std::size(kTable), 128u);
    for (const Row& row : kTable) {
        SCOPED_TRACE(row.index);
        const t_Option& option = GetOptionInfo(row.index);
        EXPECT_STREQ(option.name, row.key);
        EXPECT_EQ(option.type, row.type == 'n' ? OptionType::number : OptionType::text);
        // Row 6 has a null def; its default is checked on its own in
        // AddressResolverHasNoOutsideDefault.
        if (row.def) {
            EXPECT_STREQ(option.default_value, row.def);
        }
        // Flags are compared as ints, whatever the enum type on the table's side.
        EXPECT_EQ(static_cast<int>(option.flags), static_cast<int>(row.flags));
    }
}

TEST(OptionTable, KeysAreUniqueAsciiAndAtMost29Characters)
{
    std::set<std::string> keys;
    // Walks every entry of the real table up to OPTIONS_NUM rather than the reference rows.
    for (unsigned int i = 0; i < OPTIONS_NUM; ++i) {
        const std::string key = GetOptionInfo(i).name;
        // insert reports false for a key seen before, which flags the duplicate.
        EXPECT_TRUE(keys.insert(key).second) << key;
        // "Remote filelist shown columns" has exactly 29 characters, so the limit has no room to
        // spare.
        EXPECT_LE(key.size(), 29u) << key;
        for (char c : key) {
            // Only printable ASCII, 0x20 to 0x7e, passes; a byte of 0x80 or above fails whether
            // char is signed (negative, failing the first bound) or unsigned (failing the second).
            EXPECT_TRUE(c > 0x1f && c < 0x7f) << key;
        }
    }
}

TEST(OptionTable, AddressResolverHasNoOutsideDefault)
{
    // Row 6 carries no default in the reference; the real table must hold the empty string there.
    EXPECT_EQ(std::string(GetOptionInfo(OPTION_EXTERNALIPRESOLVER).default_value), "");
}

TEST(OptionTable, NumberDefaultsAreDecimalNumbers)
{
    for (unsigned int i = 0; i < OPTIONS_NUM; ++i) {
        const t_Option& option = GetOptionInfo(i);
        if (option.type == OptionType::number) {
            // ToLong parses in base 10 by default and fails on an empty string or trailing text,
            // so every number default, such as "4194304", must be a plain decimal.
            long value = 0;
            EXPECT_TRUE(wxString(option.default_value).ToLong(&value)) << option.name;
        }
    }
}

// One probe of CheckNumberValue: the value passed in and the value expected back.
struct NumberRule
{
    unsigned int index;
    int in;
    int out;
};

TEST(OptionTable, NumberRulesClampToTheirFallback)
{
    // An out-of-range value isn't moved to the nearest bound but replaced by a fallback: debug
    // level 5 becomes 0, not 4, and reconnect count 100 becomes 5 while 0 is kept. The fallback
    // need not be the table's default: a send buffer size outside its range becomes 131072, while
    // its default is 262144. The receive buffer keeps -1 and 4096 to 4194304 and turns anything
    // else, -2 included, into -1. Options with no rule come back unchanged, even a timeout of -7.
    const NumberRule rules[] = {
        {OPTION_LOGGING_DEBUGLEVEL, 4, 4},
        {OPTION_LOGGING_DEBUGLEVEL, 5, 0},
        {OPTION_LOGGING_DEBUGLEVEL, -1, 0},
        {OPTION_RECONNECTCOUNT, 99, 99},
        {OPTION_RECONNECTCOUNT, 100, 5},
        {OPTION_RECONNECTCOUNT, -1, 5},
        {OPTION_RECONNECTCOUNT, 0, 0},
        {OPTION_RECONNECTDELAY, 999, 999},
        {OPTION_RECONNECTDELAY, 1000, 5},
        {OPTION_RECONNECTDELAY, -1, 5},
        {OPTION_SPEEDLIMIT_INBOUND, -1, 0},
        {OPTION_SPEEDLIMIT_INBOUND, 1000000, 1000000},
        {OPTION_SPEEDLIMIT_OUTBOUND, -5, 0},
        {OPTION_SPEEDLIMIT_OUTBOUND, 2147483647, 2147483647},
        {OPTION_SPEEDLIMIT_BURSTTOLERANCE, 2, 2},
        {OPTION_SPEEDLIMIT_BURSTTOLERANCE, 3, 0},
        {OPTION_FILELIST_DIRSORT, 3, 0},
        {OPTION_FILELIST_NAMESORT, -1, 0},
        {OPTION_MESSAGELOG_POSITION, 2, 2},
        {OPTION_MESSAGELOG_POSITION, 3, 0},
        {OPTION_SOCKET_BUFFERSIZE_RECV, 4095, -1},
        {OPTION_SOCKET_BUFFERSIZE_RECV, 4096, 4096},
        {OPTION_SOCKET_BUFFERSIZE_RECV, 4194304, 4194304},
        {OPTION_SOCKET_BUFFERSIZE_RECV, 4194305, -1},
        {OPTION_SOCKET_BUFFERSIZE_RECV, -1, -1},
        {OPTION_SOCKET_BUFFERSIZE_RECV, -2, -1},
        {OPTION_SOCKET_BUFFERSIZE_SEND, 0, 131072},
        {OPTION_SOCKET_BUFFERSIZE_SEND, -1, -1},
        {OPTION_SOCKET_BUFFERSIZE_SEND, 4194305, 131072},
        {OPTION_SOCKET_BUFFERSIZE_SEND, 4096, 4096},
        {OPTION_SIZE_FORMAT, 3, 3},
        {OPTION_SIZE_FORMAT, 4, 0},
        {OPTION_SIZE_DECIMALPLACES, -1, 0},
        {OPTION_FILEPANE_LAYOUT, 4, 0},
        {OPTION_DOUBLECLICK_ACTION_FILE, 3, 3},
        {OPTION_DOUBLECLICK_ACTION_FILE, 4, 0},
        {OPTION_DOUBLECLICK_ACTION_DIRECTORY, 7, 0},
        {OPTION_UPDATECHECK_INTERVAL, 0, 7},
        {OPTION_UPDATECHECK_INTERVAL, 8, 7},
        {OPTION_UPDATECHECK_INTERVAL, 1, 1},
        {OPTION_COMPARISONMODE, 0, 0},
        {OPTION_COMPARISONMODE, 5, 1},
        {OPTION_COMPARISONMODE, -3, 1},
        {OPTION_COMPARISON_THRESHOLD, 1440, 1440},
        {OPTION_COMPARISON_THRESHOLD, 1441, 1},
        {OPTION_COMPARISON_THRESHOLD, -1, 1},
        {OPTION_COMPARISON_THRESHOLD, 0, 0},
        // No rule: anything goes.
        {OPTION_TIMEOUT, -7, -7},
        {OPTION_NUMTRANSFERS, 1000, 1000},
        {OPTION_SHOW_MESSAGELOG, 1, 1},
        {OPTION_DEFAULT_KIOSKMODE, 2, 2},
    };
    // On a failure the option's key and the value passed in are printed, since the rows carry no
    // label of their own.
    for (const NumberRule& rule : rules) {
        EXPECT_EQ(CheckNumberValue(rule.index, rule.in), rule.out)
            << GetOptionInfo(rule.index).name << " = " << rule.in;
    }
}

TEST(OptionTable, OnlyTheReplacementCharacterHasATextRule)
{
    // Text longer than one character falls back to "_", while one character or none is kept.
    EXPECT_EQ(CheckTextValue(OPTION_INVALID_CHAR_REPLACE, "ab"), "_");
    EXPECT_EQ(CheckTextValue(OPTION_INVALID_CHAR_REPLACE, "-"), "-");
    EXPECT_EQ(CheckTextValue(OPTION_INVALID_CHAR_REPLACE, ""), "");
    // A value built from two UTF-8 bytes comes back unchanged, so the rule doesn't reject it by
    // its byte length the way it rejects "ab".
    EXPECT_EQ(CheckTextValue(OPTION_INVALID_CHAR_REPLACE, wxString::FromUTF8("\xc3\xa9")), wxString::FromUTF8("\xc3\xa9"));
    // Other text options, such as the theme, come back unchanged whatever their length.
    EXPECT_EQ(CheckTextValue(OPTION_THEME, "some long text"), "some long text");
}

}  // namespace
