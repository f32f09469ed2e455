#include "engine/dependencies.h"

#include <gnutls/gnutls.h>
#include <sqlite3.h>
#include <wx/version.h>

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
