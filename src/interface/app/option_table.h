#pragma once

// The fixed table of the client's 128 settings: key in the settings files,
// type, default and storage flags, addressed by index. The engine's options
// (engine/option_index.h) come first; the interface's own are named here.
// The table also owns the value rules every stored value passes.

#include "engine/option_index.h"

#include <wx/string.h>

enum interfaceOptions : unsigned int
{
    OPTION_NUMTRANSFERS = OPTIONS_ENGINE_NUM,  // 44 "Number of Transfers"
    OPTION_ASCIIBINARY,                       // 45 "Ascii Binary mode"
    OPTION_ASCIIFILES,                        // 46 "Auto Ascii files" (text)
    OPTION_ASCIINOEXT,                        // 47 "Auto Ascii no extension"
    OPTION_ASCIIDOTFILE,                      // 48 "Auto Ascii dotfiles"
    OPTION_THEME,                             // 49 "Theme" (text)
    OPTION_LANGUAGE,                          // 50 "Language Code" (text)
    OPTION_LASTSERVERPATH,                    // 51 "Last Server Path" (text)
    OPTION_CONCURRENTDOWNLOADLIMIT,           // 52 "Concurrent download limit"
    OPTION_CONCURRENTUPLOADLIMIT,             // 53 "Concurrent upload limit"
    OPTION_UPDATECHECK,                       // 54 "Update Check"
    OPTION_UPDATECHECK_INTERVAL,              // 55 "Update Check Interval", 1 to 7 days
    OPTION_UPDATECHECK_LASTDATE,              // 56 "Last automatic update check" (text)
    OPTION_UPDATECHECK_NEWVERSION,            // 57 "Update Check New Version" (text)
    OPTION_UPDATECHECK_CHECKBETA,             // 58 "Update Check Check Beta"
    OPTION_DEBUG_MENU,                        // 59 "Show debug menu"
    OPTION_FILEEXISTS_DOWNLOAD,               // 60 "File exists action download"
    OPTION_FILEEXISTS_UPLOAD,                 // 61 "File exists action upload"
    OPTION_ASCIIRESUME,                       // 62 "Allow ascii resume"
    OPTION_GREETINGVERSION,                   // 63 "Greeting version" (text)
    OPTION_ONETIME_DIALOGS,                   // 64 "Onetime Dialogs" (text)
    OPTION_SHOW_TREE_LOCAL,                   // 65 "Show Tree Local"
    OPTION_SHOW_TREE_REMOTE,                  // 66 "Show Tree Remote"
    OPTION_FILEPANE_LAYOUT,                   // 67 "File Pane Layout", 0 to 3
    OPTION_FILEPANE_SWAP,                     // 68 "File Pane Swap"
    OPTION_LASTLOCALDIR,                      // 69 "Last local directory" (text)
    OPTION_FILELIST_DIRSORT,                  // 70 "Filelist directory sort", 0 to 2
    OPTION_FILELIST_NAMESORT,                 // 71 "Filelist name sort", 0 to 2
    OPTION_QUEUE_SUCCESSFUL_AUTOCLEAR,        // 72 "Queue successful autoclear"
    OPTION_QUEUE_COLUMN_WIDTHS,               // 73 "Queue column widths" (text)
    OPTION_LOCALFILELIST_COLUMN_WIDTHS,       // 74 "Local filelist colwidths" (text)
    OPTION_REMOTEFILELIST_COLUMN_WIDTHS,      // 75 "Remote filelist colwidths" (text)
    OPTION_MAINWINDOW_POSITION,               // 76 "Window position and size" (text)
    OPTION_MAINWINDOW_SPLITTER_POSITION,      // 77 "Splitter positions (v2)" (text)
    OPTION_LOCALFILELIST_SORTORDER,           // 78 "Local filelist sortorder" (text)
    OPTION_REMOTEFILELIST_SORTORDER,          // 79 "Remote filelist sortorder" (text)
    OPTION_TIME_FORMAT,                       // 80 "Time Format" (text)
    OPTION_DATE_FORMAT,                       // 81 "Date Format" (text)
    OPTION_SHOW_MESSAGELOG,                   // 82 "Show message log"
    OPTION_SHOW_QUEUE,                        // 83 "Show queue"
    OPTION_EDIT_DEFAULTEDITOR,                // 84 "Default editor" (text)
    OPTION_EDIT_ALWAYSDEFAULT,                // 85 "Always use default editor"
    OPTION_EDIT_INHERITASSOCIATIONS,          // 86 "Inherit system associations"
    OPTION_EDIT_CUSTOMASSOCIATIONS,           // 87 "Custom file associations" (text)
    OPTION_COMPARISONMODE,                    // 88 "Comparison mode", 0 or 1
    OPTION_COMPARISON_THRESHOLD,              // 89 "Comparison threshold", 0 to 1440 minutes
    OPTION_SITEMANAGER_POSITION,              // 90 "Site Manager position" (text)
    OPTION_THEME_ICONSIZE,                    // 91 "Theme icon size" (text)
    OPTION_MESSAGELOG_TIMESTAMP,              // 92 "Timestamp in message log"
    OPTION_SITEMANAGER_LASTSELECTED,          // 93 "Sitemanager last selected" (text)
    OPTION_LOCALFILELIST_COLUMN_SHOWN,        // 94 "Local filelist shown columns" (text)
    OPTION_REMOTEFILELIST_COLUMN_SHOWN,       // 95 "Remote filelist shown columns" (text)
    OPTION_LOCALFILELIST_COLUMN_ORDER,        // 96 "Local filelist column order" (text)
    OPTION_REMOTEFILELIST_COLUMN_ORDER,       // 97 "Remote filelist column order" (text)
    OPTION_FILELIST_STATUSBAR,                // 98 "Filelist status bar"
    OPTION_FILTERTOGGLESTATE,                 // 99 "Filter toggle state"
    OPTION_SHOW_QUICKCONNECT,                 // 100 "Show quickconnect bar"
    OPTION_MESSAGELOG_POSITION,               // 101 "Messagelog position", 0 to 2
    OPTION_LAST_CONNECTED_SITE,               // 102 "Last connected site" (text)
    OPTION_DOUBLECLICK_ACTION_FILE,           // 103 "File doubleclock action", 0 to 3
    OPTION_DOUBLECLICK_ACTION_DIRECTORY,      // 104 "Dir doubleclock action", 0 to 3
    OPTION_MINIMIZE_TRAY,                     // 105 "Minimize to tray"
    OPTION_SEARCH_COLUMN_WIDTHS,              // 106 "Search column widths" (text)
    OPTION_SEARCH_COLUMN_SHOWN,               // 107 "Search column shown" (text)
    OPTION_SEARCH_COLUMN_ORDER,               // 108 "Search column order" (text)
    OPTION_SEARCH_SIZE,                       // 109 "Search window size" (text)
    OPTION_COMPARE_HIDEIDENTICAL,             // 110 "Comparison hide identical"
    OPTION_SEARCH_SORTORDER,                  // 111 "Search sort order" (text)
    OPTION_EDIT_TRACK_LOCAL,                  // 112 "Edit track local"
    OPTION_PREVENT_IDLESLEEP,                 // 113 "Prevent idle sleep"
    OPTION_FILTEREDIT_SIZE,                   // 114 "Filteredit window size" (text)
    OPTION_INVALID_CHAR_REPLACE_ENABLE,       // 115 "Enable invalid char filter"
    OPTION_INVALID_CHAR_REPLACE,              // 116 "Invalid char replace" (text, at most one character)
    OPTION_ALREADYCONNECTED_CHOICE,           // 117 "Already connected choice"
    OPTION_EDITSTATUSDIALOG_SIZE,             // 118 "Edit status dialog size" (text)
    OPTION_SPEED_DISPLAY,                     // 119 "Display current speed"
    OPTION_TOOLBAR_HIDDEN,                    // 120 "Toolbar hidden"
    OPTION_STRIP_VMS_REVISIONS,               // 121 "Strip VMS revisions"
    OPTION_STARTUP_SITEMANAGER,               // 122 "Show Site Manager on startup"
    OPTION_PROMPTPASSWORDSAVE,                // 123 "Prompt password change"
    OPTION_PERSISTENT_CHOICES,                // 124 "Persistent Choices"
    OPTION_DEFAULT_SETTINGSDIR,               // 125 "Config Location" (text; defaults file only)
    OPTION_DEFAULT_KIOSKMODE,                 // 126 "Kiosk mode" (the defaults file wins)
    OPTION_DEFAULT_DISABLEUPDATECHECK,        // 127 "Disable update check" (defaults file only)

    OPTIONS_NUM  // 128
};

static_assert(OPTIONS_NUM == 128, "the option table has 128 entries");
static_assert(OPTION_DEFAULT_SETTINGSDIR == OPTION_CONFIG_LOCATION, "the engine reads the settings directory by its index");

enum class OptionType
{
    number,  // a signed 32-bit integer
    text
};

// Where an option may come from and whether changes reach the settings file.
enum class OptionFlags
{
    normal = 0,          // read from both files, the user's last; changes saved
    internal = 1,        // never read from a file; changes stay in memory
    defaults_only = 2,   // only the defaults file sets it; changes stay in memory
    defaults_first = 3,  // a value from the defaults file beats the user's; changes saved
};

struct t_Option
{
    const char* name;           // the settings key, ASCII
    OptionType type;
    const char* default_value;  // numbers in decimal
    OptionFlags flags;
};

// The entry of an index below OPTIONS_NUM.
const t_Option& GetOptionInfo(unsigned int index);

// The value rules applied to every value stored, whether loaded or set: an
// out-of-range number or an over-long replacement character is replaced by
// its fallback, silently.
int CheckNumberValue(unsigned int index, int value);
wxString CheckTextValue(unsigned int index, const wxString& value);
