#pragma once

// The checks and conversions of the settings pages that need no window:
// number ranges of typed texts, the presets of the FTP proxy's login
// sequence, the new-connection choice, the stored date and time formats and
// the replacement of characters that local file names cannot hold.

#include <wx/string.h>

// The whole text is a base-10 integer (an optional "-", then digits only)
// from `min` to `max`.
bool IsIntegerInRange(const wxString& text, long long min, long long max);
// The same without a sign.
bool IsUnsignedInRange(const wxString& text, long long min, long long max);

// The login sequence of FTP proxy type 1 (USER), 2 (SITE) or 3 (OPEN).
wxString FtpProxyLoginPreset(int type);

// "Already connected choice": bit 1 set means the answer is remembered,
// bit 0 is the answer (1 the current tab, 0 a new one). The interface
// page's choice shows 0 (ask), 1 (a new tab) or 2 (the current tab).
int NewConnectionChoiceFromOption(int value);
// Selection 0 keeps the last answer as the question's preselection; -1
// stores 0.
int NewConnectionOptionFromChoice(int selection, int currentValue);

// "Date Format" and "Time Format": "1" ISO, "2" followed by a strftime
// format, anything else the system's format.
enum class TimeFormatKind
{
    system_default = 0,
    iso = 1,
    custom = 2
};
TimeFormatKind TimeFormatKindOf(const wxString& value);
// The custom format of a stored value of kind custom.
wxString TimeFormatCustomText(const wxString& value);
wxString TimeFormatValue(TimeFormatKind kind, const wxString& custom);

// The characters that local file names cannot hold, separated by blanks.
wxString InvalidFileNameCharacters();
// The replacement is empty or not one of those characters.
bool IsAllowedReplacement(const wxString& replacement);
