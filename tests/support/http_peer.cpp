/*
 * Runs a Python HTTP peer script as a child process and reads back what it recorded. AddRoute,
 * ServeFiles, UseTls and ExpectLogin only collect routes and arguments, so they must come before
 * Start. Start turns them into the script's command line, writes each route body and raw piece to
 * a file in the peer's temp folder, and takes the port from the peer's ready line. The script
 * records each request into requests.log as lines of a key and a percent-encoded value, each
 * request ended by END; Requests parses that file into HttpRequest records.
 */
#include "support/http_peer.h"

#include "support/test_environment.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <strings.h>

namespace ks::test {
namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    // The -1 lets PercentDecode reject a non-hex digit.
    return -1;
}

void WriteFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

}  // namespace

std::string PeerScript(const std::string& name)
{
    return SourceDir() + "/tests/support/peers/" + name;
}

std::string PeerPython()
{
    const char* python = std::getenv("KS_TEST_PYTHON");
    // An empty KS_TEST_PYTHON counts as unset.
    return python && *python ? python : "/usr/bin/python3";
}

std::string PercentDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a complete "%XX" is decoded: "a%2Fb" gives "a/b" (2*16+15 = 47), while "%zz" or a
        // "%4" at the end stays as it is.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string HttpRequest::Header(const std::string& name) const
{
    for (const auto& [key, value] : headers) {
        // Names match regardless of case and the first match wins; a missing header gives the same
        // empty string as an empty one.
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
            return value;
        }
    }
    return {};
}

HttpPeer::HttpPeer() : dir_(MakeTempDir("httpd"))
{
    process_ = std::make_unique<PeerProcess>("peer_httpd", dir_);
}

HttpPeer::~HttpPeer() = default;

void HttpPeer::AddRoute(HttpRoute route)
{
    routes_.push_back(std::move(route));
}

void HttpPeer::ServeFiles(std::string root)
{
    extra_args_.insert(extra_args_.end(), {"--root", std::move(root)});
}

void HttpPeer::UseTls(std::string cert_file, std::string key_file)
{
    tls_ = true;
    extra_args_.insert(extra_args_.end(), {"--tls", std::move(cert_file), std::move(key_file)});
}

void HttpPeer::ExpectLogin(std::string name, std::string password, std::string ok_line, std::string fail_line)
{
    extra_args_.insert(extra_args_.end(), {"--login", std::move(name), std::move(password), "--login-ok",
                                           std::move(ok_line), "--login-fail", std::move(fail_line)});
}

void HttpPeer::Start()
{
    std::vector<std::string> argv{PeerPython(), PeerScript("peer_httpd.py"), "--record", dir_ + "/requests.log"};
    argv.insert(argv.end(), extra_args_.begin(), extra_args_.end());
    // Bodies are numbered from 1 in route order: body-1, body-2, and so on.
    int n = 0;
    for (const auto& route : routes_) {
        // Bodies go through files: any byte, NUL included.
        const std::string body_file = dir_ + "/body-" + std::to_string(++n);
        WriteFile(body_file, route.body);
        argv.insert(argv.end(), {"--respond-file", route.target, std::to_string(route.status), body_file});
        for (const auto& [name, value] : route.headers) {
            argv.insert(argv.end(), {"--header", route.target, name, value});
        }
        if (route.chunked) {
            argv.insert(argv.end(), {"--chunked", route.target});
        }
        if (route.delay_seconds > 0) {
            argv.insert(argv.end(), {"--delay", route.target, std::to_string(route.delay_seconds)});
        }
        if (route.drop) {
            argv.insert(argv.end(), {"--drop", route.target});
        }
        for (size_t i = 0; i < route.raw_pieces.size(); ++i) {
            // Raw pieces are named after their route's body, as "body-1-raw-0".
            const std::string piece_file = body_file + "-raw-" + std::to_string(i);
            WriteFile(piece_file, route.raw_pieces[i]);
            argv.insert(argv.end(), {"--raw-piece", route.target, piece_file});
        }
        // The pause is passed only for routes that have raw pieces.
        if (!route.raw_pieces.empty()) {
            argv.insert(argv.end(), {"--raw-pause", route.target, std::to_string(route.raw_pause_seconds)});
        }
        // A negative truncate_at leaves the response whole; 0 is passed on.
        if (route.truncate_at >= 0) {
            argv.insert(argv.end(), {"--truncate", route.target, std::to_string(route.truncate_at)});
        }
    }
    process_->Start(argv);
    // Address and BaseUrl give a usable port only after this.
    port_ = process_->WaitForReadyLine();
}

void HttpPeer::Stop()
{
    process_->Stop();
}

std::string HttpPeer::BaseUrl() const
{
    return std::string(tls_ ? "https://" : "http://") + Address();
}

std::string HttpPeer::Address() const
{
    return "127.0.0.1:" + std::to_string(port_);
}

std::vector<HttpRequest> HttpPeer::Requests() const
{
    std::vector<HttpRequest> out;
    std::ifstream in(dir_ + "/requests.log", std::ios::binary);
    std::string line;
    HttpRequest current;
    while (std::getline(in, line)) {
        const auto space = line.find(' ');
        const std::string key = line.substr(0, space);
        // A line without a blank has an empty value.
        const std::string value = space == std::string::npos ? "" : PercentDecode(line.substr(space + 1));
        // A request is appended only at END, so one written partly at the end of the log is left
        // out.
        if (key == "END") {
            out.push_back(std::move(current));
            current = HttpRequest{};
        } else if (key == "LINE") {
            current.line = value;
        } else if (key == "METHOD") {
            current.method = value;
        } else if (key == "TARGET") {
            current.target = value;
        } else if (key == "VERSION") {
            current.version = value;
        } else if (key == "BODY") {
            current.body = value;
        } else if (key == "HEADER") {
            // Without a colon, npos + 1 wraps to 0, so both the name and the value are the whole
            // text.
            const auto colon = value.find(':');
            std::string header_value = value.substr(colon + 1);
            // A value of blanks only ends up empty.
            header_value.erase(0, header_value.find_first_not_of(" \t"));
            current.headers.emplace_back(value.substr(0, colon), header_value);
        }
    }
    return out;
}

}  // namespace ks::test
