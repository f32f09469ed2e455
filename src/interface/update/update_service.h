#pragma once

// What the update check needs to know: where it asks, the root certificate
// that the service's chain must verify against, and this program's own
// version and build type. The address and the root are build settings
// (KS_UPDATE_URL and KS_UPDATE_ROOT_CERT); a build without an address
// checks nothing (the check fails at once, as for an address that does not
// parse).

#include <wx/datetime.h>
#include <wx/string.h>

#include <string>

struct CUpdateService
{
    // The address of "update.php"; the query is appended to it.
    wxString checkUrl;
    // The pinned root (PEM).
    std::string rootPem;

    // This program as the update check sees it.
    wxString version;
    wxString buildType;
    wxDateTime buildDate;
    // The build's host triplet.
    wxString host;

    static CUpdateService Get();

    // Defined in test builds only (KS_BUILD_TESTS): the service and the
    // program that the updater sees from now on; null restores the build's
    // own.
    static void OverrideForTests(const CUpdateService* service);
};
