#pragma once

// What this build of the client is: version, build type, date and time,
// compiler and build host, fixed when the program is built.

#include <wx/datetime.h>
#include <wx/string.h>

#include <cstdint>

class CBuildInfo final
{
public:
    CBuildInfo() = delete;

    static wxString GetVersion();

    // Packs up to four dotted numbers, an rc and a beta number into one
    // integer (4 zero bits, then 10 bits each for A.B.C.D, rc and beta) so
    // that versions compare as integers; a final release sorts above its rc
    // and beta releases. -1 for a text that does not start with a digit.
    static int64_t ConvertToVersionNumber(const wxString& version);

    // This build's version contains "beta" or "rc".
    static bool IsUnstable();
    static bool IsUnstableVersion(const wxString& version);

    static wxString GetBuildType();

    // "YYYY-MM-DD", or the compiler's raw date ("Mar  1 2019") when it does
    // not convert.
    static wxString GetBuildDateString();
    // The same conversion for any date in the compiler's form.
    static wxString ConvertBuildDate(const wxString& rawDate);
    // Invalid when the date string does not parse.
    static wxDateTime GetBuildDate();

    // "HH:MM:SS"
    static wxString GetBuildTimeString();

    static wxString GetCompiler();
    static wxString GetHostname();

    // The system the build ran on and the compiler's flags are not
    // recorded: both are empty, and the about dialog hides their rows.
    static wxString GetBuildSystem();
    static wxString GetCompilerFlags();
};
