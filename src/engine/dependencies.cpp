#include "engine/dependencies.h"

#include <gnutls/gnutls.h>
#include <sqlite3.h>
#include <wx/version.h>

#include <sys/utsname.h>

wxString GetDependencyName(int index)
{
    switch (index) {
    case 0:
        return "wxWidgets";
    case 1:
        return "GnuTLS";
    case 2:
        return "SQLite";
    default:
        return wxString();
    }
}

wxString GetDependencyVersion(int index)
{
    switch (index) {
    case 0:
        // The base library has no run-time version call; its soname pins the
        // major and minor version that these headers name.
        return wxString::Format("%d.%d.%d", wxMAJOR_VERSION, wxMINOR_VERSION, wxRELEASE_NUMBER);
    case 1: {
        const char* version = gnutls_check_version(nullptr);
        return (version && *version) ? wxString::FromUTF8(version) : wxString("unknown");
    }
    case 2:
        return wxString::FromUTF8(sqlite3_libversion());
    default:
        return wxString();
    }
}

bool ParseKernelRelease(const wxString& release, int& major, int& minor)
{
    // Digits, a dot, digits; whatever follows the minor number is the
    // patch level and the distribution's suffix.
    int parts[2] = {0, 0};
    size_t pos = 0;
    for (int part = 0; part < 2; ++part) {
        if (part == 1) {
            if (pos >= release.size() || release[pos] != '.') {
                return false;
            }
            ++pos;
        }
        const size_t start = pos;
        long value = 0;
        while (pos < release.size() && release[pos] >= '0' && release[pos] <= '9') {
            value = value * 10 + (release[pos] - '0');
            if (value > 0xFFFF) {
                return false;
            }
            ++pos;
        }
        if (pos == start) {
            return false;
        }
        parts[part] = static_cast<int>(value);
    }
    major = parts[0];
    minor = parts[1];
    return true;
}

bool GetWindowsVersion(int& major, int& minor)
{
    utsname name{};
    if (uname(&name) != 0) {
        return false;
    }
    return ParseKernelRelease(wxString::FromUTF8(name.release), major, minor);
}
