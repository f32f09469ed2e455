/*
 * Runs nginx as a test peer from a configuration built in its own temp folder. The constructor
 * prepares the folders, the worker's temp paths and a random Basic-auth password; Start() then
 * fills in a default certificate when needed, writes the htpasswd file, leases two ports, writes
 * nginx.conf for them and waits until nginx listens.
 */
#include "support/nginx_peer.h"

#include "support/server_account.h"
#include "support/test_certificates.h"
#include "support/test_environment.h"

#include <fstream>
#include <random>
#include <sstream>

#include <sys/stat.h>

namespace ks::test {
namespace {

// The order matters: WriteConfig pairs each kind with the folder at the same index in temp_dirs_
// as its "<kind>_temp_path".
constexpr const char* kTempKinds[] = {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"};

}  // namespace

NginxPeer::NginxPeer() : NginxPeer(Options{})
{
}

NginxPeer::NginxPeer(Options options) : options_(std::move(options)), dir_(MakeTempDir("nginx"))
{
    // The folder must be open to others, since a worker running under another account has to reach
    // www and the htpasswd file.
    chmod(dir_.c_str(), 0755);
    root_ = dir_ + "/www";
    mkdir(root_.c_str(), 0755);
    mkdir((root_ + "/private").c_str(), 0755);
    // The worker's, one for each kind, each made for the servers' account
    // in a folder of root's: nginx's master (root) makes and hands over any
    // of them that is missing or not the worker's, by name, so the worker's
    // account must own none of the folders they are in.
    for (const char* kind : kTempKinds) {
        temp_dirs_.push_back(MakeTempDirFor(std::string("nginx-") + kind, kServerAccount));
    }
    std::random_device rd;
    // A value below one billion, e.g. "pw-123456789", so each peer gets its own password.
    basic_password_ = "pw-" + std::to_string(rd() % 1000000000);
    process_ = std::make_unique<PeerProcess>("nginx", dir_);
    process_->AddLogFile(dir_ + "/error.log");
}

NginxPeer::~NginxPeer() = default;

std::string NginxPeer::HttpUrl(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(HttpPort()) + path;
}

std::string NginxPeer::HttpsUrl(const std::string& path) const
{
    return "https://127.0.0.1:" + std::to_string(HttpsPort()) + path;
}

std::string NginxPeer::CaFile() const
{
    // Empty unless Start() chose the shared valid certificate.
    return own_ca_ ? SharedCertificates().CaFile() : std::string();
}

void NginxPeer::WriteConfig() const
{
    std::ostringstream conf;
    if (RunningAsRoot()) {
        // The worker is dumpable (nginx asks for core dumps after it changed
        // its uid): only the harness's own processes may reach it.
        const ServerIds worker = ServerAccount();
        conf << "user " << worker.user << " " << worker.group << ";\n";
    }
    conf << "worker_processes 1;\n"
         << "pid " << dir_ << "/nginx.pid;\n"
         << "error_log " << dir_ << "/error.log info;\n"
         << "load_module /usr/lib/nginx/modules/ngx_http_echo_module.so;\n"
         << "events { worker_connections 256; }\n"
         << "http {\n"
         << "  access_log " << AccessLog() << ";\n";
    for (size_t i = 0; i < temp_dirs_.size(); ++i) {
        // temp_dirs_ was filled from kTempKinds in the constructor, so both hold the same count.
        conf << "  " << kTempKinds[i] << "_temp_path " << temp_dirs_[i] << ";\n";
    }
    conf << "  types { text/plain txt; text/html html; application/octet-stream bin; }\n"
         << "  default_type application/octet-stream;\n"
         << "  sendfile on;\n"
         << "  absolute_redirect off;\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << HttpPort() << ";\n";
    if (options_.https) {
        conf << "    listen 127.0.0.1:" << HttpsPort() << " ssl;\n"
             << "    ssl_certificate " << options_.cert_file << ";\n"
             << "    ssl_certificate_key " << options_.key_file << ";\n";
    }
    conf << "    root " << root_ << ";\n"
         << "    location = /chunked { default_type text/plain; echo \"first line\"; echo_flush; "
            "echo \"second line\"; }\n"
         << "    location = /slow { default_type text/plain; echo \"a\"; echo_flush; echo_sleep 1; echo \"b\"; }\n"
         << "    location /private/ { auth_basic \"test\"; auth_basic_user_file " << dir_ << "/htpasswd; }\n"
         << "    location /redirect/ { rewrite ^/redirect/(.*)$ /$1 redirect; }\n"
         << "    location /moved/ { rewrite ^/moved/(.*)$ /$1 permanent; }\n"
         << options_.extra_server_config << "\n"
         << "  }\n"
         << "}\n";
    // Written again on each try, because a retry brings new ports.
    std::ofstream(dir_ + "/nginx.conf", std::ios::trunc) << conf.str();
}

void NginxPeer::Start()
{
    // This must come before WriteConfig, which reads the certificate paths from options_.
    if (options_.https && options_.cert_file.empty()) {
        own_ca_ = true;
        const ServerCertificate cert = SharedCertificates().Valid();
        options_.cert_file = cert.cert_file;
        options_.key_file = cert.key_file;
    }
    // The password goes in on standard input, so it stays off the command line; openssl's output
    // line completes the htpasswd entry.
    auto hash = RunProgram({"openssl", "passwd", "-apr1", "-stdin"}, {}, basic_password_ + "\n");
    if (hash.exit_code != 0) {
        throw PeerError("openssl passwd failed: " + hash.err);
    }
    std::ofstream(dir_ + "/htpasswd", std::ios::trunc) << BasicUser() << ":" << hash.out;
    chmod((dir_ + "/htpasswd").c_str(), 0644);  // read by the worker
    RetryOnPortClash([this] {
        // Two ports: index 0 is HTTP and index 1 HTTPS, leased even when HTTPS is off.
        lease_ = std::make_unique<PortLease>(2);
        WriteConfig();
        // "daemon off" keeps nginx in the foreground as the tracked process; -e sets the error log
        // before the configuration is read.
        process_->Start({"nginx", "-c", dir_ + "/nginx.conf", "-p", dir_, "-e", dir_ + "/error.log", "-g",
                         "daemon off;"});
        process_->WaitForPort(HttpPort());
        if (options_.https) {
            process_->WaitForPort(HttpsPort());
        }
    });
}

void NginxPeer::Stop()
{
    process_->Stop();
}

}  // namespace ks::test
