#pragma once

// The scriptable HTTP/HTTPS server (tests/support/peers/peer_httpd.py): exact
// answers per request target, the launcher's login endpoint, static files
// with Range, and a record of every raw request it got.

#include "support/peer_process.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ks::test {

// A request as it arrived: raw bytes, nothing decoded.
struct HttpRequest
{
    std::string line;  // the whole request line
    std::string method;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;  // in order, value without leading blanks
    std::string body;

    // The first header of that name (case-insensitive), empty when missing.
    std::string Header(const std::string& name) const;
};

// One configured answer. A target with "?" must equal the request target;
// without it, it matches the path whatever the query.
struct HttpRoute
{
    HttpRoute(std::string target_, int status_, std::string body_,
              std::vector<std::pair<std::string, std::string>> headers_ = {})
        : target(std::move(target_)), status(status_), body(std::move(body_)), headers(std::move(headers_))
    {
    }

    std::string target;
    int status{200};
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool chunked{false};        // Transfer-Encoding: chunked, one chunk per body line
    double delay_seconds{0};    // wait before answering
    bool drop{false};           // close the connection without an answer
    long truncate_at{-1};       // send only this many body bytes, then close
    // Instead of an answer: exactly these bytes (status line, headers, body,
    // broken or not), one write per piece with `raw_pause_seconds` between
    // the pieces, then the connection closes. Status, body and the other
    // fields are ignored.
    std::vector<std::string> raw_pieces;
    double raw_pause_seconds{0.05};
};

class HttpPeer final
{
public:
    HttpPeer();
    ~HttpPeer();

    // Configuration, before Start().
    void AddRoute(HttpRoute route);
    void ServeFiles(std::string root);
    void UseTls(std::string cert_file, std::string key_file);
    // The launcher's login endpoint: `ok_line` when name and password
    // (percent-decoded) are these bytes, else `fail_line`.
    void ExpectLogin(std::string name, std::string password, std::string ok_line, std::string fail_line);

    void Start();
    void Stop();

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>" (or https).
    std::string BaseUrl() const;
    // "127.0.0.1:<port>": the form the launcher's server.ini holds.
    std::string Address() const;
    // Every request so far, in arrival order.
    std::vector<HttpRequest> Requests() const;
    const std::string& Dir() const { return dir_; }
    PeerProcess& Process() { return *process_; }

private:
    std::string dir_;
    std::unique_ptr<PeerProcess> process_;
    std::vector<HttpRoute> routes_;
    std::vector<std::string> extra_args_;
    bool tls_{false};
    int port_{0};
};

// Where the peer scripts live and which Python runs them (Debian's own, which
// sees python3-pyftpdlib and python3-openssl; KS_TEST_PYTHON overrides).
std::string PeerScript(const std::string& name);
std::string PeerPython();

// %XX-escaped text back to raw bytes.
std::string PercentDecode(const std::string& text);

}  // namespace ks::test
