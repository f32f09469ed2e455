#pragma once

// The private environment in which a test starts the client, a test host or
// another program of ours. On top of the test's own HOME, XDG folders and
// TMPDIR (test_main.cpp) it decides every variable through which such a
// program could reach something of the developer's:
//   KS_DATADIR                 the test's data directory (default: an empty
//                              folder), so no installed defaults file can
//                              move the settings elsewhere;
//   DBUS_SYSTEM_BUS_ADDRESS,   sockets in the test's folder where nothing
//   DBUS_SESSION_BUS_ADDRESS   listens unless the test starts a bus there;
//   GDK_BACKEND=x11, no WAYLAND_DISPLAY, DISPLAY and XAUTHORITY only from
//                              UseDisplay (inherited ones are dropped);
//   SSL_CERT_FILE              only from Trust (the test's own CA);
//   KS_ZOVOZO                  only from SetSftpProgram.
// Before anything starts, every one of these, and HOME, the XDG folders and
// TMPDIR, must lie inside the test's folder (links resolved); otherwise the
// start is refused with EnvironmentRefused and nothing runs.

#include "support/peer_process.h"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ks::test {

class TestCertificates;
class XvfbDisplay;

// A variable would point outside the test's folder.
class EnvironmentRefused : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class PrivateEnvironment final
{
public:
    // Makes its folder (data directory, bus sockets) inside the test's.
    PrivateEnvironment();

    // KS_DATADIR: one directory, or several separated by ":".
    void SetDataDir(std::string dirs);
    // DISPLAY, XAUTHORITY and GTK's quiet switches of this (started) display.
    void UseDisplay(const XvfbDisplay& display);
    // SSL_CERT_FILE: the test's CA.
    void Trust(const TestCertificates& certs);
    // KS_ZOVOZO, as given (a relative path counts from the working directory).
    void SetSftpProgram(std::string path);
    // Any other variable (KSDEBUG, LANG, PATH ...), or one of the above by
    // hand; checked like the rest.
    void Set(std::string name, std::string value);

    const std::string& DataDir() const { return data_dir_; }
    // Where a test may start a bus of its own.
    std::string SystemBusSocket() const { return dir_ + "/dbus/system_bus_socket"; }
    std::string SessionBusSocket() const { return dir_ + "/dbus/session_bus_socket"; }

    // The child's whole environment. Throws EnvironmentRefused.
    EnvList Variables() const;

    // RunProgram / PeerProcess::Start in this environment; both throw
    // EnvironmentRefused before starting anything.
    ProgramResult Run(const std::vector<std::string>& argv, const std::string& input = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(20), const Pump& pump = {}) const;
    void Start(PeerProcess& process, const std::vector<std::string>& argv,
               const std::vector<std::pair<int, int>>& pass_fds = {}) const;

private:
    std::string dir_;
    std::string data_dir_;
    EnvList display_;
    std::optional<std::string> ca_file_;
    std::optional<std::string> sftp_program_;
    EnvList extra_;
};

}  // namespace ks::test
