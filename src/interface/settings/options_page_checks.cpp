/*
 * Checks typed settings text and converts between stored option values and what the settings pages
 * show, with no window involved. IsIntegerInRange reads the sign itself and passes the digits to
 * ParseDigits with a cap on their size. IsUnsignedInRange adds only a refusal of a leading "-".
 * The new-connection and time-format pairs each turn a stored value into a page choice and back,
 * and the two file-name functions share one list of characters.
 */
#include "interface/settings/options_page_checks.h"

namespace {

// Reads the text from `start` to its end as base-10 digits and returns false on an empty tail or
// any non-digit. Once the running value passes `max` it stops early and returns true with that
// oversized value, so the caller's range test rejects it.
bool ParseDigits(const wxString& text, size_t start, long long max, long long& value)
{
    if (start >= text.size()) {
        return false;
    }
    value = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const wxUniChar c = text[i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
        if (value > max) {
            // Only the range check is left, and it fails.
            return true;
        }
    }
    return true;
}

const wxString invalidCharacters = wxS("\\/:*?\"<>|");

}  // namespace

bool IsIntegerInRange(const wxString& text, long long min, long long max)
{
    const bool negative = !text.empty() && text[0] == '-';
    long long value = 0;
    // The digits are limited to the larger magnitude, so nothing overflows.
    const long long limit = std::max(max < 0 ? -max : max, min < 0 ? -min : min);
    // A lone "-" fails here because ParseDigits gets an empty tail, and an empty text fails the
    // same way.
    if (!ParseDigits(text, negative ? 1 : 0, limit, value)) {
        return false;
    }
    if (negative) {
        value = -value;
    }
    return value >= min && value <= max;
}

bool IsUnsignedInRange(const wxString& text, long long min, long long max)
{
    return !text.empty() && text[0] != '-' && IsIntegerInRange(text, min, max);
}

wxString FtpProxyLoginPreset(int type)
{
    wxString middle;
    switch (type) {
    case 1:
        middle = wxS("USER %u@%h\n");
        break;
    case 2:
        middle = wxS("SITE %h\nUSER %u\n");
        break;
    case 3:
        middle = wxS("OPEN %h\nUSER %u\n");
        break;
    default:
        return wxString();
    }
    return wxS("USER %s\nPASS %w\n") + middle + wxS("PASS %p\nACCT %a");
}

int NewConnectionChoiceFromOption(int value)
{
    // Example: 3 (remembered, current tab) gives 2, 2 gives 1, and 0 or 1 gives 0 (ask).
    if (!(value & 2)) {
        return 0;
    }
    return (value & 1) ? 2 : 1;
}

int NewConnectionOptionFromChoice(int selection, int currentValue)
{
    switch (selection) {
    case 0:
        // Clears the remember bit but keeps bit 0, so a current value of 3 becomes 1.
        return currentValue & 1;
    case 1:
        return 2;
    case 2:
        return 3;
    default:
        return 0;
    }
}

TimeFormatKind TimeFormatKindOf(const wxString& value)
{
    // Only the exact text "1" is ISO, so "1x" falls to the system format. A lone "2" is custom
    // with an empty format.
    if (value == wxS("1")) {
        return TimeFormatKind::iso;
    }
    if (!value.empty() && value[0] == '2') {
        return TimeFormatKind::custom;
    }
    return TimeFormatKind::system_default;
}

wxString TimeFormatCustomText(const wxString& value)
{
    return value.Mid(1);
}

wxString TimeFormatValue(TimeFormatKind kind, const wxString& custom)
{
    switch (kind) {
    case TimeFormatKind::iso:
        return wxS("1");
    case TimeFormatKind::custom:
        return wxS("2") + custom;
    default:
        return wxS("0");
    }
}

wxString InvalidFileNameCharacters()
{
    wxString text;
    for (wxUniChar c : invalidCharacters) {
        if (!text.empty()) {
            text += ' ';
        }
        text += c;
    }
    return text;
}

bool IsAllowedReplacement(const wxString& replacement)
{
    // Only a one-character replacement is checked against the list; longer texts pass whatever
    // they hold.
    return replacement.size() != 1 || invalidCharacters.Find(replacement[0]) == wxNOT_FOUND;
}
