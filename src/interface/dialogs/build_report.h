#pragma once

// The facts the about dialog shows and copies: how this build was made, the
// linked libraries and the operating system it runs on; and the plain-text
// report of them.

#include <wx/string.h>

struct t_buildFacts
{
    wxString version;
    wxString buildType;
    wxString host;         // the platform built for; empty hides it
    wxString buildSystem;  // the system built on; empty hides it
    wxString buildDate;
    wxString compiler;
    wxString compilerFlags;  // empty hides them
    wxString dependencyNames[3];
    wxString dependencyVersions[3];
    wxString systemName;  // empty hides it
    bool hasSystemVersion{};
    int systemMajor{};
    int systemMinor{};
    // The version the system reports to the program; a different one is
    // noted after the real version.
    int reportedMajor{};
    int reportedMinor{};
    bool is64Bit{};

    // This build on this machine.
    static t_buildFacts Current();

    // The version, with "-nightly" for a nightly build.
    wxString VersionText() const;
    // "<major>.<minor>", with the reported version noted when it differs.
    wxString SystemVersionText() const;
    wxString PlatformText() const;

    // Lines under 18-character labels, each ended with CR LF.
    wxString Report() const;
};
