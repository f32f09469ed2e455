/*
 * Reports facts fixed when the program is built, mostly from compiler macros and the KS_BUILD_HOST
 * define. It also turns version texts into integers that compare in release order.
 * ConvertBuildDate turns the compiler's date into ISO form, and GetBuildDate parses that into a
 * wxDateTime.
 */
#include "interface/app/buildinfo.h"

#ifndef KS_BUILD_HOST
// This is used when the build does not define a host name.
#define KS_BUILD_HOST "unknown"
#endif

wxString CBuildInfo::GetVersion()
{
    return "3.0.1";
}

int64_t CBuildInfo::ConvertToVersionNumber(const wxString& version)
{
    if (version.empty() || version[0] < '0' || version[0] > '9') {
        return -1;
    }

    // Shifts are done on the unsigned value: a part above 1023 overflows
    // into its neighbour, as the format allows, without undefined behaviour.
    uint64_t v = 0;
    int32_t segment = 0;
    int shifts = 0;
    for (const wxUniChar c : version) {
        // 'b' also separates, so in "-beta3" the 3 lands in the sixth field; other letters are
        // ignored.
        if (c == '.' || c == '-' || c == 'b') {
            v += static_cast<uint64_t>(static_cast<int64_t>(segment));
            segment = 0;
            v <<= 10;
            ++shifts;
        }
        if (c == '-') {
            // Whatever number of dotted parts came before, an rc goes into
            // the fifth field.
            if (shifts < 4) {
                // Example: in "3.0.1-rc2", the '-' comes after three shifts, so one more shift
                // makes room for the fourth field and the 2 lands in the rc field.
                v <<= (4 - shifts) * 10;
                shifts = 4;
            }
        }
        else if (c >= '0' && c <= '9') {
            segment = static_cast<int32_t>(static_cast<uint32_t>(segment) * 10u + static_cast<uint32_t>(c - '0'));
        }
    }
    v += static_cast<uint64_t>(static_cast<int64_t>(segment));
    // More than five separators would need a negative shift; such a text is
    // no version of this client, and it keeps what it has.
    if (shifts < 5) {
        // Example: for "3.0.1", v is 3<<20 | 1 after two shifts, and 30 more bits put 3, 0 and 1
        // in the A, B and C fields.
        v <<= (5 - shifts) * 10;
    }
    if (!(v & 0xFFFFF)) {
        // With no rc or beta, bit 19, the top bit of the rc field (512), is set so a final release
        // sorts above its rc and beta releases.
        v |= 0x80000;
    }
    return static_cast<int64_t>(v);
}

bool CBuildInfo::IsUnstable()
{
    return IsUnstableVersion(GetVersion());
}

bool CBuildInfo::IsUnstableVersion(const wxString& version)
{
    // This is a plain substring search, so any text containing "rc" counts.
    return version.Find("beta") != wxNOT_FOUND || version.Find("rc") != wxNOT_FOUND;
}

wxString CBuildInfo::GetBuildType()
{
    return wxString();
}

wxString CBuildInfo::GetBuildDateString()
{
    return ConvertBuildDate(__DATE__);
}

wxString CBuildInfo::ConvertBuildDate(const wxString& rawDate)
{
    wxString date = rawDate;
    // __DATE__ pads one-digit days with a space, as in "Mar  1 2019", and collapsing the double
    // blanks lets the split at single blanks work.
    while (date.Replace("  ", " ")) {
    }

    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

    const int firstBlank = date.Find(' ');
    if (firstBlank == wxNOT_FOUND) {
        return date;
    }
    const wxString monthText = date.Left(firstBlank);
    int month = 0;
    for (int i = 0; i < 12; ++i) {
        if (monthText == months[i]) {
            month = i + 1;
            break;
        }
    }
    if (!month) {
        return date;
    }

    const wxString rest = date.Mid(firstBlank + 1);
    const int secondBlank = rest.Find(' ');
    if (secondBlank == wxNOT_FOUND) {
        return date;
    }
    long day = 0;
    long year = 0;
    if (!rest.Left(secondBlank).ToLong(&day) || !rest.Mid(secondBlank + 1).ToLong(&year)) {
        return date;
    }
    // Example: "Mar 1 2019" becomes "2019-03-01".
    return wxString::Format("%04d-%02d-%02d", static_cast<int>(year), month, static_cast<int>(day));
}

wxDateTime CBuildInfo::GetBuildDate()
{
    wxDateTime date;
    wxString::const_iterator end;
    const wxString text = GetBuildDateString();
    if (!date.ParseDate(text, &end)) {
        return wxDateTime();
    }
    return date;
}

wxString CBuildInfo::GetBuildTimeString()
{
    return __TIME__;
}

wxString CBuildInfo::GetCompiler()
{
#if defined(__clang__)
    return wxString::Format("Clang %d.%d.%d", __clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
    return wxString::Format("GCC %d.%d.%d", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#else
    return "unknown";
#endif
}

wxString CBuildInfo::GetHostname()
{
    return KS_BUILD_HOST;
}

wxString CBuildInfo::GetBuildSystem()
{
    return wxString();
}

wxString CBuildInfo::GetCompilerFlags()
{
    return wxString();
}
