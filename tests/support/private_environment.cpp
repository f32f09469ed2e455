/*
 * Builds the whole environment for a program a test starts and refuses it, by throwing
 * EnvironmentRefused, when any variable would lead outside the test's folder. The setters only
 * record what the test chose. Variables() starts from this process's environ, drops the variables
 * in kDropped, then layers the fixed values, the display, the CA, KS_ZOVOZO and finally every
 * Set() pair, with later layers overriding earlier ones. It then checks the result. Run and Start
 * both call Variables() before they hand anything to a child, so a refusal means nothing was
 * started.
 */
#include "support/private_environment.h"

#include "support/test_certificates.h"
#include "support/test_environment.h"
#include "support/xvfb_display.h"

#include <filesystem>
#include <map>
#include <sstream>

extern char** environ;

namespace ks::test {
namespace {

namespace fs = std::filesystem;

// Inherited values of these never reach the child: the environment sets
// them itself, or leaves them out.
const char* const kDropped[] = {
    "KS_DATADIR",    "KS_ZOVOZO",       "DISPLAY",         "WAYLAND_DISPLAY", "XAUTHORITY",
    "SSL_CERT_FILE", "SSL_CERT_DIR",    "GDK_BACKEND",     "DBUS_SYSTEM_BUS_ADDRESS",
    "DBUS_SESSION_BUS_ADDRESS",
};

// Variables that hold one path.
const char* const kPaths[] = {
    "HOME",           "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
    "XDG_RUNTIME_DIR", "TMPDIR",         "SSL_CERT_FILE",  "SSL_CERT_DIR",  "KS_ZOVOZO",
    "XAUTHORITY",
};

// Each must be a single unix:path= socket address whose path lies in the test's folder.
const char* const kBuses[] = {"DBUS_SYSTEM_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"};

// A relative path counts from the current working directory. weakly_canonical resolves links and
// ".." in the part that exists, so a link to /etc placed in the test's folder resolves to /etc.
fs::path Resolved(const std::string& path)
{
    fs::path p = path;
    if (p.is_relative()) {
        p = fs::current_path() / p;
    }
    return fs::weakly_canonical(p);
}

// An empty path is never inside. The root itself counts as inside. With root /tmp/t, "/tmp/t/data"
// gives "data" and "/tmp/t" gives ".", but "/etc" gives "../../etc" and is refused.
bool Inside(const std::string& path)
{
    if (path.empty()) {
        return false;
    }
    // Resolved once, on the first call, and reused for the life of the process.
    static const fs::path root = Resolved(ProcessDir());
    const fs::path rel = Resolved(path).lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
}

void Refuse(const std::string& name, const std::string& value, const std::string& why)
{
    throw EnvironmentRefused(name + "=" + value + ": " + why);
}

void CheckPath(const std::string& name, const std::string& value)
{
    if (!Inside(value)) {
        Refuse(name, value, "outside the test's folder " + ProcessDir());
    }
}

void CheckBus(const std::string& name, const std::string& value)
{
    const std::string prefix = "unix:path=";
    // The value must start with the prefix. Any ',' or ';' after it would add keys or further
    // addresses, so "unix:abstract=..." and lists are refused.
    if (value.rfind(prefix, 0) != 0 || value.find_first_of(",;", prefix.size()) != std::string::npos) {
        Refuse(name, value, "only a single unix:path= address in the test's folder");
    }
    CheckPath(name, value.substr(prefix.size()));
}

void CheckList(const std::string& name, const std::string& value)
{
    std::istringstream parts(value);
    std::string part;
    bool any = false;
    // A leading ':' or an inner "::" yields an empty part, which Inside rejects. getline yields no
    // part for a trailing ':', so that case is caught below.
    while (std::getline(parts, part, ':')) {
        CheckPath(name, part);
        any = true;
    }
    // The check !any comes first, so back() is never called on an empty value.
    if (!any || value.back() == ':') {
        Refuse(name, value, "an empty directory in the list");
    }
}

}  // namespace

// data_dir_ is an empty folder by default. The dbus folder holds no sockets, so nothing listens at
// the bus addresses unless a test starts a bus there.
PrivateEnvironment::PrivateEnvironment()
    : dir_(MakeTempDir("private-env")), data_dir_(dir_ + "/data")
{
    fs::create_directories(data_dir_);
    fs::create_directories(dir_ + "/dbus");
}

void PrivateEnvironment::SetDataDir(std::string dirs)
{
    // Not checked here: every setter's value is checked only when Variables() runs.
    data_dir_ = std::move(dirs);
}

void PrivateEnvironment::UseDisplay(const XvfbDisplay& display)
{
    display_ = display.Env();
}

void PrivateEnvironment::Trust(const TestCertificates& certs)
{
    ca_file_ = certs.CaFile();
}

void PrivateEnvironment::SetSftpProgram(std::string path)
{
    sftp_program_ = std::move(path);
}

void PrivateEnvironment::Set(std::string name, std::string value)
{
    extra_.emplace_back(std::move(name), std::move(value));
}

EnvList PrivateEnvironment::Variables() const
{
    // A map, so each later assignment replaces an earlier one and the result comes out sorted by
    // name.
    std::map<std::string, std::string> vars;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos) {
            vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    }
    for (const char* name : kDropped) {
        vars.erase(name);
    }
    vars["KS_DATADIR"] = data_dir_;
    vars["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + SystemBusSocket();
    vars["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + SessionBusSocket();
    vars["GDK_BACKEND"] = "x11";
    std::string display;
    // DISPLAY is remembered so that a different DISPLAY given through Set() can be told apart from
    // the one UseDisplay supplied.
    for (const auto& [name, value] : display_) {
        vars[name] = value;
        if (name == "DISPLAY") {
            display = value;
        }
    }
    if (ca_file_) {
        vars["SSL_CERT_FILE"] = *ca_file_;
    }
    if (sftp_program_) {
        vars["KS_ZOVOZO"] = *sftp_program_;
    }
    // Set() pairs go last, so they override every value above, and they are checked like the rest.
    for (const auto& [name, value] : extra_) {
        vars[name] = value;
    }

    for (const char* name : kPaths) {
        if (auto it = vars.find(name); it != vars.end()) {
            CheckPath(name, it->second);
        }
    }
    for (const char* name : kBuses) {
        CheckBus(name, vars[name]);
    }
    CheckList("KS_DATADIR", vars["KS_DATADIR"]);
    // kDropped removed any inherited DISPLAY, so one here came from UseDisplay or Set(). It is
    // refused without UseDisplay, or when Set() replaced it with another value.
    if (auto it = vars.find("DISPLAY"); it != vars.end() && (display.empty() || it->second != display)) {
        Refuse("DISPLAY", it->second, "only the test's own Xvfb display");
    }
    if (auto it = vars.find("WAYLAND_DISPLAY"); it != vars.end()) {
        Refuse("WAYLAND_DISPLAY", it->second, "windows open on the test's Xvfb display only");
    }
    if (vars["GDK_BACKEND"] != "x11") {
        Refuse("GDK_BACKEND", vars["GDK_BACKEND"], "windows open on the test's Xvfb display only");
    }
    return EnvList(vars.begin(), vars.end());
}

ProgramResult PrivateEnvironment::Run(const std::vector<std::string>& argv, const std::string& input,
                                      std::chrono::milliseconds timeout, const Pump& pump) const
{
    // Variables() runs before the program starts, so a refusal throws with nothing started.
    return RunProgramInWholeEnv(argv, Variables(), input, timeout, pump);
}

void PrivateEnvironment::Start(PeerProcess& process, const std::vector<std::string>& argv,
                               const std::vector<std::pair<int, int>>& pass_fds) const
{
    process.StartInWholeEnv(argv, Variables(), pass_fds);
}

}  // namespace ks::test
