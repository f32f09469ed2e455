// The logon commands: proxy, keyfile and open.

#include <cstdlib>

#include "zovozo/host_name.h"
#include "zovozo/known_hosts.h"
#include "zovozo/logon.h"
#include "zovozo/program.h"

namespace ks::zovozo {
namespace {

bool ReadPort(const std::string& text, int& port)
{
    // Only up to five plain digits are accepted, so atoi cannot overflow and signs or blanks are
    // refused. The range check then drops 0 and 65536 to 99999.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    port = std::atoi(text.c_str());
    return port > 0 && port < 65536;
}

}  // namespace

// proxy <type> "<host>" <port> ["<user>" ["<password>"]]
void Program::Proxy(const Arguments& args)
{
    ProxySettings proxy;
    // The type must be the single digit 1, 2 or 3, and user and password are optional, which
    // allows 3 to 5 arguments.
    if (args.size() < 3 || args.size() > 5 || args[0].size() != 1 || args[0][0] < '1' || args[0][0] > '3' ||
        !ReadPort(args[2], proxy.port)) {
        Fail("Usage: proxy <1|2|3> \"host\" port [\"user\" [\"password\"]]");
        return;
    }
    std::string error;
    auto host = HostToAscii(args[1], error);
    if (!host) {
        Fail(error);
        return;
    }
    proxy.type = args[0][0] - '0';
    proxy.host = *host;
    proxy.user = args.size() > 3 ? args[3] : std::string();
    proxy.password = args.size() > 4 ? args[4] : std::string();
    // The settings are stored only after every check has passed, so a failed proxy command leaves
    // the earlier settings in place for the next open.
    proxy_ = proxy;
    Succeed();
}

// keyfile "<path>": a key that cannot be loaded fails the connect.
void Program::KeyFile(const Arguments& args)
{
    if (args.size() != 1) {
        Fail("Usage: keyfile \"path\"");
        return;
    }
    ssh_key key = nullptr;
    // The key is imported with no passphrase. Each loaded key is added to keys_, and the whole
    // list is passed to Authenticate at the next open.
    if (ssh_pki_import_privkey_file(args[0].c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
        Fail("Cannot load key file \"" + args[0] + "\": not an unprotected private key in a supported format");
        return;
    }
    keys_.emplace_back(key);
    events_.Status("Key file loaded: " + args[0]);
    Succeed();
}

// open "<user>@<host>" <port>
void Program::Open(const Arguments& args)
{
    int port = 0;
    // rfind takes the last "@", so the user name may itself contain one: "a@b@host" gives user
    // "a@b" and host "host".
    size_t at = args.size() == 2 ? args[0].rfind('@') : std::string::npos;
    if (at == std::string::npos || !ReadPort(args[1], port)) {
        Fail("Usage: open \"user@host\" port");
        return;
    }
    if (connection_) {
        Fail("Already connected");
        return;
    }
    std::string user = args[0].substr(0, at);
    // The host as typed is kept for status messages and the host-key question. Only its ASCII form
    // is given to the socket and to libssh.
    std::string shownHost = args[0].substr(at + 1);
    std::string error;
    auto host = HostToAscii(shownHost, error);
    if (!host) {
        Fail(error);
        return;
    }
    events_.Status("Connecting to " + shownHost + "...");
    // The socket is made here with proxy_ and handed to libssh through SSH_OPTIONS_FD, so the
    // session uses this descriptor instead of opening its own.
    int fd = ConnectToServer(proxy_, *host, port, error);
    if (fd < 0) {
        Fail(error);
        return;
    }
    auto connection = std::make_unique<SftpConnection>();
    ssh_session session = connection->Session();
    socket_t socketFd = fd;
    int no = 0;
    long timeout = 60;
    std::string knownHosts = KnownHostsPath();
    ssh_options_set(session, SSH_OPTIONS_FD, &socketFd);
    ssh_options_set(session, SSH_OPTIONS_HOST, host->c_str());
    ssh_options_set(session, SSH_OPTIONS_PORT, &port);
    ssh_options_set(session, SSH_OPTIONS_USER, user.c_str());
    // Config file processing is switched off and the global known-hosts file is set to /dev/null,
    // so only the program's own known-hosts file decides whether the server is known.
    ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, knownHosts.c_str());
    ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout);
    if (ssh_connect(session) != SSH_OK) {
        Fail(std::string("Cannot connect: ") + ssh_get_error(session));
        return;
    }
    // Authentication runs only after the host key was accepted. If input ended, the command stops
    // without a Done event and inputEnded_ is set.
    LogonResult result = VerifyHostKey(session, shownHost, port, knownHosts, events_, input_);
    if (result == LogonResult::Ok) {
        result = Authenticate(session, keys_, events_, input_);
    }
    if (result == LogonResult::InputEnded) {
        inputEnded_ = true;
        return;
    }
    // Any error message of the logon steps was already emitted there; here Done(false) ends the
    // command.
    if (result == LogonResult::Failed) {
        events_.Done(false);
        return;
    }
    // On each failure path from here on, the local connection is dropped and connection_ stays
    // empty, so another open can be tried.
    sftp_session sftp = sftp_new(session);
    if (!sftp || sftp_init(sftp) != SSH_OK) {
        if (sftp) {
            sftp_free(sftp);
        }
        Fail(std::string("Cannot start SFTP: ") + ssh_get_error(session));
        return;
    }
    connection->SetSftp(sftp);
    // The start directory is the server's canonical form of ".", or "/" when the server cannot
    // resolve it.
    LibsshText home(sftp_canonicalize_path(sftp, "."));
    currentDir_ = home ? home.get() : "/";
    ReportEncryption(session, events_);
    // connection_ is set only after the whole logon and SFTP start have succeeded.
    connection_ = std::move(connection);
    events_.Status("Connected to " + shownHost);
    Succeed();
}

}  // namespace ks::zovozo
