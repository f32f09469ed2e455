/*
 * Gathers the build, library and system facts into t_buildFacts and formats them. Current reads
 * everything once; VersionText, SystemVersionText and PlatformText format single values for the
 * dialog, and Report joins them into a plain-text block. Report leaves out rows whose text is
 * empty, just as the dialog hides them.
 */
#include "interface/dialogs/build_report.h"

#include "engine/dependencies.h"
#include "interface/app/buildinfo.h"

#include <wx/intl.h>
#include <wx/utils.h>

t_buildFacts t_buildFacts::Current()
{
    t_buildFacts facts;
    facts.version = CBuildInfo::GetVersion();
    facts.buildType = CBuildInfo::GetBuildType();
    facts.host = CBuildInfo::GetHostname();
    facts.buildSystem = CBuildInfo::GetBuildSystem();
    facts.buildDate = CBuildInfo::GetBuildDateString();
    facts.compiler = CBuildInfo::GetCompiler();
    facts.compilerFlags = CBuildInfo::GetCompilerFlags();
    // There are three dependencies, indexed 0 to 2; the dialog and Report use the same count.
    for (int i = 0; i < 3; ++i) {
        facts.dependencyNames[i] = GetDependencyName(i);
        facts.dependencyVersions[i] = GetDependencyVersion(i);
    }
    facts.systemName = wxGetOsDescription();
    facts.hasSystemVersion = GetWindowsVersion(facts.systemMajor, facts.systemMinor);
    // The framework reads the same kernel release: on this platform the two
    // never differ.
    facts.reportedMajor = facts.systemMajor;
    // The reported fields start out as the real version, and then the framework call writes its
    // own reading into them.
    facts.reportedMinor = facts.systemMinor;
    wxGetOsVersion(&facts.reportedMajor, &facts.reportedMinor);
    facts.is64Bit = wxIsPlatform64Bit();
    return facts;
}

wxString t_buildFacts::VersionText() const
{
    // For example, version 3.1.0 with build type "nightly" gives "3.1.0-nightly"; any other type
    // leaves the version unchanged.
    return buildType == "nightly" ? version + "-nightly" : version;
}

wxString t_buildFacts::SystemVersionText() const
{
    wxString text = wxString::Format("%d.%d", systemMajor, systemMinor);
    // For example, 10.0 with a reported 6.2 gives "10.0 (app-compat is set to 6.2)"; equal
    // versions give just "10.0".
    if (reportedMajor != systemMajor || reportedMinor != systemMinor) {
        text += ' ';
        text += wxString::Format(_("(app-compat is set to %d.%d)"), reportedMajor, reportedMinor);
    }
    return text;
}

wxString t_buildFacts::PlatformText() const
{
    return is64Bit ? _("64-bit system") : _("32-bit system");
}

wxString t_buildFacts::Report() const
{
    wxString text = "Kestrelon Client\n";
    text += "----------------\n\n";
    text += "Version:          " + VersionText() + "\n\n";

    text += "Build information:\n";
    if (!host.empty()) {
        text += "  Compiled for:   " + host + "\n";
    }
    if (!buildSystem.empty()) {
        text += "  Compiled on:    " + buildSystem + "\n";
    }
    text += "  Build date:     " + buildDate + "\n";
    text += "  Compiled with:  " + compiler + "\n";
    if (!compilerFlags.empty()) {
        text += "  Compiler flags: " + compilerFlags + "\n";
    }

    text += "\nLinked against:\n";
    for (int i = 0; i < 3; ++i) {
        // The name and its colon are padded to 15 characters after the two-space indent, so the
        // versions line up with the 18-character labels above.
        text += wxString::Format("  %-15s %s\n", dependencyNames[i] + ":", dependencyVersions[i]);
    }

    text += "\nOperating system:\n";
    if (!systemName.empty()) {
        text += "  Name:           " + systemName + "\n";
    }
    if (hasSystemVersion) {
        text += "  Version:        " + SystemVersionText() + "\n";
    }
    // This text is not translated, unlike PlatformText, so the report reads the same in every
    // language.
    text += "  Platform:       " + wxString(is64Bit ? "64-bit system" : "32-bit system") + "\n";

    // Replacing last makes every line, the blank ones too, end in CR LF.
    text.Replace("\n", "\r\n");
    return text;
}
