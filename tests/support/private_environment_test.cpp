/*
 * Checks that a program started through PrivateEnvironment sees only paths inside the test's
 * folder, even when this process inherited a developer's session. It also checks that every way of
 * pointing a variable elsewhere throws EnvironmentRefused before Run or Start launches anything.
 * The helpers fake the inherited session with setenv, read the child's environment back from
 * `env`, and test containment independently of the code under test. The variables set with setenv
 * stay in this process's environment, so each test that depends on them calls
 * InheritTheDevelopersSession itself.
 */
#include "support/private_environment.h"

#include "support/test_certificates.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include <pwd.h>
#include <unistd.h>

namespace {

using ks::test::EnvironmentRefused;
using ks::test::PrivateEnvironment;
namespace fs = std::filesystem;

// The running user's real home (the test process's HOME is the test's own).
std::string DevelopersHome()
{
    const passwd* user = getpwuid(getuid());
    // Falls back to "/" when the uid has no passwd entry; that is still outside the test's folder.
    return user ? user->pw_dir : "/";
}

std::string DevelopersRuntimeDir()
{
    // Built from the uid alone; whether the folder exists does not matter for the refusal cases.
    return "/run/user/" + std::to_string(getuid());
}

// What a developer's shell would hand down to the test process.
void InheritTheDevelopersSession()
{
    setenv("DISPLAY", ":0", 1);
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    setenv("XAUTHORITY", (DevelopersHome() + "/.Xauthority").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + DevelopersRuntimeDir() + "/bus").c_str(), 1);
    setenv("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt", 1);
    setenv("KS_ZOVOZO", "/usr/bin/zovozo", 1);
    setenv("KS_DATADIR", "/usr/share/kestrelon", 1);
    setenv("GDK_BACKEND", "wayland", 1);
}

std::map<std::string, std::string> ChildEnvironment(const PrivateEnvironment& env)
{
    // The child prints its environment, which is split on the first '=' of each line into name and
    // value.
    const ks::test::ProgramResult r = env.Run({"env"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::map<std::string, std::string> vars;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) {
            vars[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return vars;
}

bool InsideTestFolder(const std::string& path)
{
    // The trailing "/" keeps a sibling such as "<root>-other" from matching the prefix. Unlike the
    // code under test, the root itself does not count as inside here.
    const std::string root = fs::weakly_canonical(ks::test::ProcessDir()).string() + "/";
    return fs::weakly_canonical(path).string().rfind(root, 0) == 0;
}

TEST(PrivateEnvironment, ChildSeesOnlyPathsInsideTheTestFolder)
{
    InheritTheDevelopersSession();
    PrivateEnvironment env;
    ks::test::TestCertificates certs;
    env.Trust(certs);
    // Made under the test's folder, so it passes the path check. The file only needs to exist.
    const std::string zovozo = ks::test::MakeTempDir("bin") + "/zovozo";
    std::ofstream(zovozo) << "#!/bin/sh\n";
    env.SetSftpProgram(zovozo);

    auto vars = ChildEnvironment(env);
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                             "XDG_RUNTIME_DIR", "TMPDIR", "KS_DATADIR"}) {
        ASSERT_TRUE(vars.count(name)) << name;
        EXPECT_TRUE(InsideTestFolder(vars[name])) << name << "=" << vars[name];
    }
    for (const char* name : {"DBUS_SYSTEM_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"}) {
        ASSERT_EQ(vars[name].rfind("unix:path=", 0), 0u) << vars[name];
        // 10 is the length of "unix:path=".
        const std::string socket = vars[name].substr(10);
        EXPECT_TRUE(InsideTestFolder(socket)) << socket;
        // The constructor made only the folder, and no test bus was started, so no socket file is
        // there.
        EXPECT_FALSE(fs::exists(socket)) << "nothing listens there";
    }
    EXPECT_EQ(vars["KS_DATADIR"], env.DataDir());
    EXPECT_TRUE(fs::is_directory(env.DataDir()));
    EXPECT_EQ(vars["SSL_CERT_FILE"], certs.CaFile());
    EXPECT_EQ(vars["KS_ZOVOZO"], zovozo);
    EXPECT_EQ(vars["GDK_BACKEND"], "x11");
    // Without UseDisplay, the inherited ":0", "wayland-0" and ~/.Xauthority must all be gone.
    for (const char* dropped : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"}) {
        EXPECT_FALSE(vars.count(dropped)) << dropped << "=" << vars[dropped];
    }
}

TEST(PrivateEnvironment, InheritedCaAndSftpProgramAreDroppedUnlessTheTestSetsThem)
{
    InheritTheDevelopersSession();
    PrivateEnvironment env;
    // No Trust or SetSftpProgram call was made, so the inherited system CA store and
    // /usr/bin/zovozo must not be passed on.
    auto vars = ChildEnvironment(env);
    EXPECT_FALSE(vars.count("SSL_CERT_FILE")) << vars["SSL_CERT_FILE"];
    EXPECT_FALSE(vars.count("KS_ZOVOZO")) << vars["KS_ZOVOZO"];
}

// Every way a test could point a variable elsewhere is refused before
// anything starts.
TEST(PrivateEnvironment, VariablePointingElsewhereIsRefused)
{
    const std::string inside = ks::test::MakeTempDir("data");
    const std::string link = ks::test::MakeTempDir("links") + "/etc";
    // The link lies inside the test's folder by name but resolves to /etc, so only a check that
    // resolves links refuses it.
    fs::create_directory_symlink("/etc", link);
    struct Case
    {
        const char* what;
        std::function<void(PrivateEnvironment&)> set;
    };
    // The cases cover setter values and Set() overrides. They include lists with an outside or
    // empty entry, ".." escapes, links, a relative path resolved against the working directory,
    // non-path bus addresses, and the display and backend rules.
    const Case cases[] = {
        {"data dir outside", [](PrivateEnvironment& e) { e.SetDataDir("/usr/share/kestrelon"); }},
        {"second data dir outside", [&](PrivateEnvironment& e) { e.SetDataDir(inside + ":/usr/share"); }},
        {"empty entry in data dirs", [&](PrivateEnvironment& e) { e.SetDataDir(inside + "::" + inside); }},
        {"data dir escaping by ..", [&](PrivateEnvironment& e) { e.SetDataDir(inside + "/../../.."); }},
        {"data dir through a link", [&](PrivateEnvironment& e) { e.SetDataDir(link); }},
        {"relative data dir", [](PrivateEnvironment& e) { e.SetDataDir("resources"); }},
        {"sftp program outside", [](PrivateEnvironment& e) { e.SetSftpProgram("/usr/bin/true"); }},
        {"home outside", [](PrivateEnvironment& e) { e.Set("HOME", DevelopersHome()); }},
        {"runtime dir outside", [](PrivateEnvironment& e) { e.Set("XDG_RUNTIME_DIR", DevelopersRuntimeDir()); }},
        {"config home outside",
         [](PrivateEnvironment& e) { e.Set("XDG_CONFIG_HOME", DevelopersHome() + "/.config"); }},
        {"system bus", [](PrivateEnvironment& e) {
             e.Set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/run/dbus/system_bus_socket");
         }},
        {"abstract session bus", [](PrivateEnvironment& e) {
             e.Set("DBUS_SESSION_BUS_ADDRESS", "unix:abstract=/tmp/dbus-x");
         }},
        {"trust store", [](PrivateEnvironment& e) {
             e.Set("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt");
         }},
        {"developer's display", [](PrivateEnvironment& e) { e.Set("DISPLAY", ":0"); }},
        {"wayland", [](PrivateEnvironment& e) { e.Set("WAYLAND_DISPLAY", "wayland-0"); }},
        {"other backend", [](PrivateEnvironment& e) { e.Set("GDK_BACKEND", "wayland"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrivateEnvironment env;
        c.set(env);
        // A fresh marker for each case. If touch ever ran under either Run or Start, the marker
        // would exist.
        const std::string marker = ks::test::MakeTempDir("marker") + "/started";
        EXPECT_THROW(env.Run({"touch", marker}), EnvironmentRefused);
        // The process is constructed normally; only Start through the refused environment must
        // throw.
        ks::test::PeerProcess process("refused", ks::test::MakeTempDir("refused"));
        EXPECT_THROW(env.Start(process, {"touch", marker}), EnvironmentRefused);
        EXPECT_FALSE(fs::exists(marker));
    }
}

// The same variables are fine when they stay inside.
TEST(PrivateEnvironment, ChosenPathsInsideTheTestFolderAreHandedOn)
{
    PrivateEnvironment env;
    const std::string first = ks::test::MakeTempDir("data");
    const std::string second = ks::test::MakeTempDir("data");
    env.SetDataDir(first + ":" + second);
    env.Set("KSDEBUG", "1");
    // Under a test folder but not created. It is still accepted, because the resolution does not
    // require the path to exist.
    env.Set("XDG_CONFIG_HOME", first + "/config");

    ks::test::PeerProcess process("env", ks::test::MakeTempDir("env"));
    // Prints its environment and then a READY line for WaitForReadyLine, so the output is complete
    // before Stdout() is read.
    env.Start(process, {"sh", "-c", "env; echo READY 1"});
    process.WaitForReadyLine();
    const std::string out = process.Stdout();
    // Each expected text ends in "\n", so it must match a whole value, not a prefix of a longer
    // one.
    EXPECT_NE(out.find("KS_DATADIR=" + first + ":" + second + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("KSDEBUG=1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("XDG_CONFIG_HOME=" + first + "/config\n"), std::string::npos) << out;
}

}  // namespace
