// The build report the about dialog copies: its exact bytes for given
// facts, and the facts of this build.

#include "interface/dialogs/build_report.h"

#include "engine/dependencies.h"
#include "interface/app/buildinfo.h"

#include <gtest/gtest.h>

#include <wx/utils.h>

namespace {

// Same defaults as in the GUI test: required fields plus host, system name and system version,
// with no build system, flags or build type. Each case edits a copy.
t_buildFacts Facts()
{
    t_buildFacts facts;
    facts.version = "3.0.1";
    facts.host = "x86_64-linux-gnu";
    facts.buildDate = "2026-12-14";
    facts.compiler = "GCC 12.2.0";
    facts.dependencyNames[0] = "wxWidgets";
    facts.dependencyNames[1] = "GnuTLS";
    facts.dependencyNames[2] = "SQLite";
    facts.dependencyVersions[0] = "3.2.2";
    facts.dependencyVersions[1] = "3.7.9";
    facts.dependencyVersions[2] = "3.40.1";
    facts.systemName = "Debian GNU/Linux 12 (bookworm)";
    facts.hasSystemVersion = true;
    facts.systemMajor = 6;
    facts.systemMinor = 1;
    facts.reportedMajor = 6;
    facts.reportedMinor = 1;
    facts.is64Bit = true;
    return facts;
}

// Each case compares the whole report byte for byte, including CRLF endings and the padding that
// puts every value at column 18, e.g. "  Compiled for:   " is 2 + 13 + 3 characters.
TEST(BuildReport, BytesOfTheReport)
{
    const struct
    {
        const char* name;
        void (*change)(t_buildFacts&);
        const char* report;
    } cases[] = {
        {"this build's kind of facts", [](t_buildFacts&) {},
         "Kestrelon Client\r\n"
         "----------------\r\n"
         "\r\n"
         "Version:          3.0.1\r\n"
         "\r\n"
         "Build information:\r\n"
         "  Compiled for:   x86_64-linux-gnu\r\n"
         "  Build date:     2026-12-14\r\n"
         "  Compiled with:  GCC 12.2.0\r\n"
         "\r\n"
         "Linked against:\r\n"
         "  wxWidgets:      3.2.2\r\n"
         "  GnuTLS:         3.7.9\r\n"
         "  SQLite:         3.40.1\r\n"
         "\r\n"
         "Operating system:\r\n"
         "  Name:           Debian GNU/Linux 12 (bookworm)\r\n"
         "  Version:        6.1\r\n"
         "  Platform:       64-bit system\r\n"},
        {"every optional row, a nightly build and a compatibility version",
         [](t_buildFacts& f) {
             // The build type is appended to the version with a hyphen. The build system adds
             // "Compiled on:" after "Compiled for:", and the flags add "Compiler flags:" after
             // "Compiled with:". A reported 6.0 against 6.1 gives the app-compat note, and 32-bit
             // changes the platform row.
             f.buildType = "nightly";
             f.buildSystem = "x86_64-pc-linux-gnu";
             f.compilerFlags = "-O2 -g";
             f.reportedMajor = 6;
             f.reportedMinor = 0;
             f.is64Bit = false;
         },
         "Kestrelon Client\r\n"
         "----------------\r\n"
         "\r\n"
         "Version:          3.0.1-nightly\r\n"
         "\r\n"
         "Build information:\r\n"
         "  Compiled for:   x86_64-linux-gnu\r\n"
         "  Compiled on:    x86_64-pc-linux-gnu\r\n"
         "  Build date:     2026-12-14\r\n"
         "  Compiled with:  GCC 12.2.0\r\n"
         "  Compiler flags: -O2 -g\r\n"
         "\r\n"
         "Linked against:\r\n"
         "  wxWidgets:      3.2.2\r\n"
         "  GnuTLS:         3.7.9\r\n"
         "  SQLite:         3.40.1\r\n"
         "\r\n"
         "Operating system:\r\n"
         "  Name:           Debian GNU/Linux 12 (bookworm)\r\n"
         "  Version:        6.1 (app-compat is set to 6.0)\r\n"
         "  Platform:       32-bit system\r\n"},
        {"no host, system name or system version",
         [](t_buildFacts& f) {
             // Without a host the "Compiled for:" row is dropped. Without a system name and
             // version, the operating system section keeps only its Platform row.
             f.host.clear();
             f.systemName.clear();
             f.hasSystemVersion = false;
             // A name too long for the label column is not padded: it gets one space after its
             // colon, giving "  A very long library: 3.40.1".
             f.dependencyNames[2] = "A very long library";
         },
         "Kestrelon Client\r\n"
         "----------------\r\n"
         "\r\n"
         "Version:          3.0.1\r\n"
         "\r\n"
         "Build information:\r\n"
         "  Build date:     2026-12-14\r\n"
         "  Compiled with:  GCC 12.2.0\r\n"
         "\r\n"
         "Linked against:\r\n"
         "  wxWidgets:      3.2.2\r\n"
         "  GnuTLS:         3.7.9\r\n"
         "  A very long library: 3.40.1\r\n"
         "\r\n"
         "Operating system:\r\n"
         "  Platform:       64-bit system\r\n"},
    };
    for (const auto& c : cases) {
        t_buildFacts facts = Facts();
        c.change(facts);
        // The case name goes into the failure message, because the reports are too alike to tell
        // apart otherwise.
        EXPECT_EQ(facts.Report().utf8_string(), c.report) << c.name;
    }
}

// Checks that Current() takes its facts from the build info, the dependency list and the system
// version query. This build sets no build system or compiler flags, so the two optional build rows
// are absent.
TEST(BuildReport, FactsOfThisBuild)
{
    const t_buildFacts facts = t_buildFacts::Current();
    EXPECT_EQ(facts.VersionText(), CBuildInfo::GetVersion());
    EXPECT_EQ(facts.host, CBuildInfo::GetHostname());
    EXPECT_EQ(facts.buildSystem, "");
    EXPECT_EQ(facts.compilerFlags, "");
    EXPECT_EQ(facts.dependencyVersions[1], GetDependencyVersion(1));

    int major = 0;
    int minor = 0;
    // The system version query has to succeed here. The version text must then be exactly
    // "major.minor", e.g. "6.1" for 6 and 1.
    ASSERT_TRUE(GetWindowsVersion(major, minor));
    EXPECT_TRUE(facts.hasSystemVersion);
    EXPECT_EQ(facts.SystemVersionText(), wxString::Format("%d.%d", major, minor)) << "no app-compat note here";
    // The platform fact follows the pointer size of the running build.
    EXPECT_EQ(facts.is64Bit, sizeof(void*) == 8);

    const wxString report = facts.Report();
    EXPECT_EQ(report.Find("Compiled on:"), wxNOT_FOUND);
    EXPECT_EQ(report.Find("Compiler flags:"), wxNOT_FOUND);
    // Every line ends in CRLF, the last one included.
    EXPECT_TRUE(report.EndsWith("\r\n"));
}

}  // namespace
