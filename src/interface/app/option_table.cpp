/*
 * Holds the table of all 128 settings in index order, together with the rules that keep stored
 * values inside their ranges. Row i must describe option i, because GetOptionInfo indexes the
 * array directly while the enums only fix the numbers; the engine's options fill the rows before
 * OPTIONS_ENGINE_NUM. CheckNumberValue and CheckTextValue depend only on index and value, and they
 * change only the options they name.
 */
#include "interface/app/option_table.h"

#include <wx/debug.h>

namespace {

// Short aliases so that each table row stays on one line.
constexpr OptionType number = OptionType::number;
constexpr OptionType text = OptionType::text;
constexpr OptionFlags normal = OptionFlags::normal;

// No outside service is asked unless the user names one: the address lookup
// for active mode stays off until configured.
#define KS_DEFAULT_ADDRESS_RESOLVER ""

// The default of "Auto Ascii files": file extensions separated by '|' and written without dots.
#define KS_DEFAULT_ASCII_FILES                                                                              \
    "am|asp|bat|c|cfm|cgi|conf|cpp|css|dhtml|diz|h|hpp|htm|html|in|inc|java|js|jsp|lua|m4|mak|md5|nfo|nsi|" \
    "pas|patch|php|phtml|pl|po|py|qmail|sh|sha1|sha256|sha512|shtml|sql|svg|tcl|tpl|txt|vbs|xhtml|xml|xrc"

// Index order; the keys are what the settings files hold, spelling and all.
const t_Option options[OPTIONS_NUM] = {
    {"Use Pasv mode", number, "1", normal},
    {"Limit local ports", number, "0", normal},
    {"Limit ports low", number, "6000", normal},
    {"Limit ports high", number, "7000", normal},
    {"External IP mode", number, "0", normal},
    {"External IP", text, "", normal},
    {"External address resolver", text, KS_DEFAULT_ADDRESS_RESOLVER, normal},
    {"Last resolved IP", text, "", normal},
    {"No external ip on local conn", number, "1", normal},
    {"Pasv reply fallback mode", number, "0", normal},
    {"Timeout", number, "20", normal},
    {"Logging Debug Level", number, "0", normal},
    {"Logging Raw Listing", number, "0", normal},
    {"zovozo executable", text, "", OptionFlags::internal},
    {"Allow transfermode fallback", number, "1", normal},
    {"Reconnect count", number, "2", normal},
    {"Reconnect delay", number, "5", normal},
    {"Enable speed limits", number, "0", normal},
    {"Speedlimit inbound", number, "100", normal},
    {"Speedlimit outbound", number, "20", normal},
    {"Speedlimit burst tolerance", number, "0", normal},
    {"Preallocate space", number, "0", normal},
    {"View hidden files", number, "0", normal},
    {"Preserve timestamps", number, "0", normal},
    {"Socket recv buffer size (v2)", number, "4194304", normal},
    {"Socket send buffer size (v2)", number, "262144", normal},
    {"FTP Keep-alive commands", number, "0", normal},
    {"FTP Proxy type", number, "0", normal},
    {"FTP Proxy host", text, "", normal},
    {"FTP Proxy user", text, "", normal},
    {"FTP Proxy password", text, "", normal},
    {"FTP Proxy login sequence", text, "", normal},
    {"SFTP keyfiles", text, "", normal},
    {"Proxy type", number, "0", normal},
    {"Proxy host", text, "", normal},
    {"Proxy port", number, "0", normal},
    {"Proxy user", text, "", normal},
    {"Proxy password", text, "", normal},
    {"Logging file", text, "", normal},
    {"Logging filesize limit", number, "10", normal},
    {"Logging show detailed logs", number, "0", OptionFlags::internal},
    {"Size format", number, "0", normal},
    {"Size thousands separator", number, "1", normal},
    {"Size decimal places", number, "1", normal},
    {"Number of Transfers", number, "2", normal},
    {"Ascii Binary mode", number, "0", normal},
    {"Auto Ascii files", text, KS_DEFAULT_ASCII_FILES, normal},
    {"Auto Ascii no extension", number, "1", normal},
    {"Auto Ascii dotfiles", number, "1", normal},
    {"Theme", text, "opencrystal/", normal},
    {"Language Code", text, "", normal},
    {"Last Server Path", text, "", normal},
    {"Concurrent download limit", number, "0", normal},
    {"Concurrent upload limit", number, "0", normal},
    {"Update Check", number, "1", normal},
    {"Update Check Interval", number, "7", normal},
    {"Last automatic update check", text, "", normal},
    {"Update Check New Version", text, "", normal},
    {"Update Check Check Beta", number, "0", normal},
    {"Show debug menu", number, "0", normal},
    {"File exists action download", number, "0", normal},
    {"File exists action upload", number, "0", normal},
    {"Allow ascii resume", number, "0", normal},
    {"Greeting version", text, "", normal},
    {"Onetime Dialogs", text, "", normal},
    {"Show Tree Local", number, "1", normal},
    {"Show Tree Remote", number, "1", normal},
    {"File Pane Layout", number, "0", normal},
    {"File Pane Swap", number, "0", normal},
    {"Last local directory", text, "", normal},
    {"Filelist directory sort", number, "0", normal},
    {"Filelist name sort", number, "0", normal},
    {"Queue successful autoclear", number, "0", normal},
    {"Queue column widths", text, "", normal},
    {"Local filelist colwidths", text, "", normal},
    {"Remote filelist colwidths", text, "", normal},
    {"Window position and size", text, "", normal},
    {"Splitter positions (v2)", text, "", normal},
    {"Local filelist sortorder", text, "", normal},
    {"Remote filelist sortorder", text, "", normal},
    {"Time Format", text, "", normal},
    {"Date Format", text, "", normal},
    {"Show message log", number, "0", normal},
    {"Show queue", number, "1", normal},
    {"Default editor", text, "", normal},
    {"Always use default editor", number, "0", normal},
    {"Inherit system associations", number, "1", normal},
    {"Custom file associations", text, "", normal},
    {"Comparison mode", number, "1", normal},
    {"Comparison threshold", number, "1", normal},
    {"Site Manager position", text, "", normal},
    {"Theme icon size", text, "", normal},
    {"Timestamp in message log", number, "0", normal},
    {"Sitemanager last selected", text, "", normal},
    {"Local filelist shown columns", text, "", normal},
    {"Remote filelist shown columns", text, "", normal},
    {"Local filelist column order", text, "", normal},
    {"Remote filelist column order", text, "", normal},
    {"Filelist status bar", number, "1", normal},
    {"Filter toggle state", number, "0", normal},
    {"Show quickconnect bar", number, "0", normal},
    {"Messagelog position", number, "0", normal},
    {"Last connected site", text, "", normal},
    {"File doubleclock action", number, "0", normal},
    {"Dir doubleclock action", number, "0", normal},
    {"Minimize to tray", number, "0", normal},
    {"Search column widths", text, "", normal},
    {"Search column shown", text, "", normal},
    {"Search column order", text, "", normal},
    {"Search window size", text, "", normal},
    {"Comparison hide identical", number, "0", normal},
    {"Search sort order", text, "", normal},
    {"Edit track local", number, "1", normal},
    {"Prevent idle sleep", number, "1", normal},
    {"Filteredit window size", text, "", normal},
    {"Enable invalid char filter", number, "1", normal},
    {"Invalid char replace", text, "_", normal},
    {"Already connected choice", number, "0", normal},
    {"Edit status dialog size", text, "", normal},
    {"Display current speed", number, "0", normal},
    {"Toolbar hidden", number, "1", normal},
    {"Strip VMS revisions", number, "0", normal},
    {"Show Site Manager on startup", number, "0", normal},
    {"Prompt password change", number, "0", normal},
    {"Persistent Choices", number, "0", normal},
    {"Config Location", text, "", OptionFlags::defaults_only},
    {"Kiosk mode", number, "0", OptionFlags::defaults_first},
    {"Disable update check", number, "0", OptionFlags::defaults_only},
};

// Keeps a value inside [low, high] inclusive and answers `fallback` otherwise, which need not lie
// in the range: InRangeOr(5, 0, 4, 0) gives 0, and InRangeOr(4, 0, 4, 0) gives 4.
int InRangeOr(int value, int low, int high, int fallback)
{
    return (value >= low && value <= high) ? value : fallback;
}

}  // namespace

const t_Option& GetOptionInfo(unsigned int index)
{
    // Debug builds assert on a bad index; otherwise the first row is returned, so the caller still
    // gets a valid reference.
    wxASSERT(index < OPTIONS_NUM);
    return options[index < OPTIONS_NUM ? index : 0];
}

int CheckNumberValue(unsigned int index, int value)
{
    // Options not listed pass unchanged, so a new ranged number option needs a case here; each
    // fallback is returned as written, whatever the table's default.
    switch (index) {
    case OPTION_LOGGING_DEBUGLEVEL:
        return InRangeOr(value, 0, 4, 0);
    case OPTION_RECONNECTCOUNT:
        // A count of 150 gives 5.
        return InRangeOr(value, 0, 99, 5);
    case OPTION_RECONNECTDELAY:
        return InRangeOr(value, 0, 999, 5);
    case OPTION_SPEEDLIMIT_INBOUND:
    case OPTION_SPEEDLIMIT_OUTBOUND:
        // Negative limits become 0, and there is no upper bound.
        return value < 0 ? 0 : value;
    case OPTION_SPEEDLIMIT_BURSTTOLERANCE:
    case OPTION_FILELIST_DIRSORT:
    case OPTION_FILELIST_NAMESORT:
    case OPTION_MESSAGELOG_POSITION:
        return InRangeOr(value, 0, 2, 0);
    case OPTION_SOCKET_BUFFERSIZE_RECV:
        // The value -1 passes as is, and values from 4096 to 4194304 pass; anything else, such as
        // 1000, becomes -1.
        return value == -1 ? -1 : InRangeOr(value, 4096, 4194304, -1);
    case OPTION_SOCKET_BUFFERSIZE_SEND:
        // Same range as for receiving, but an out-of-range value such as 1000 becomes 131072.
        return value == -1 ? -1 : InRangeOr(value, 4096, 4194304, 131072);
    case OPTION_SIZE_FORMAT:
    case OPTION_SIZE_DECIMALPLACES:
    case OPTION_FILEPANE_LAYOUT:
    case OPTION_DOUBLECLICK_ACTION_FILE:
    case OPTION_DOUBLECLICK_ACTION_DIRECTORY:
        // A value of 4 or -1 becomes 0.
        return InRangeOr(value, 0, 3, 0);
    case OPTION_UPDATECHECK_INTERVAL:
        // Both 0 and 8 become 7.
        return InRangeOr(value, 1, 7, 7);
    case OPTION_COMPARISONMODE:
        // Any non-zero mode, 5 or -1 alike, is stored as 1.
        return value == 0 ? 0 : 1;
    case OPTION_COMPARISON_THRESHOLD:
        // Values from 0 to 1440 pass; 2000 becomes 1.
        return InRangeOr(value, 0, 1440, 1);
    default:
        return value;
    }
}

wxString CheckTextValue(unsigned int index, const wxString& value)
{
    // Only the replacement character is checked: "ab" becomes "_", while a value of length 0 or 1
    // passes unchanged.
    if (index == OPTION_INVALID_CHAR_REPLACE && value.length() > 1) {
        return "_";
    }
    return value;
}
