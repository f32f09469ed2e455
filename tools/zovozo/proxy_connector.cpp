/*
 * Opens the TCP connection to the server, either directly or through a proxy whose handshake runs
 * on the same socket before the socket is handed back. ConnectTcp resolves a name and tries each
 * address in turn with ConnectAddress. ConnectAddress connects without blocking, so a 30 s poll
 * bounds the wait, then restores blocking mode and sets no-delay. ConnectToServer picks the HTTP
 * CONNECT, SOCKS 5 or SOCKS 4 handshake by proxy type. All three use SendAll and ReceiveExactly,
 * which retry interrupted calls and put any failure as text in the caller's error string.
 */
#include "zovozo/proxy_connector.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/base64.h"

namespace ks::zovozo {
namespace {

constexpr int kTimeoutMs = 30000;

// Poll is restarted after a signal, with the full timeout again. A timeout or a poll error fills
// error and returns false; any other revents, POLLERR included, count as ready and leave the
// caller to find the error.
bool WaitFor(int fd, short events, std::string& error)
{
    pollfd p{fd, events, 0};
    int rc;
    do {
        rc = poll(&p, 1, kTimeoutMs);
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) {
        error = "Connection timed out";
        return false;
    }
    if (rc < 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

int ConnectAddress(const addrinfo* ai, std::string& error)
{
    // Non-blocking so that connect returns at once and WaitFor can bound it; close-on-exec keeps
    // the socket out of any child process.
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
        // EINPROGRESS is the normal non-blocking case; any other errno, or a failed wait, ends the
        // attempt. errno only fills error when WaitFor left it empty, so a timeout message is
        // kept.
        if (errno != EINPROGRESS || !WaitFor(fd, POLLOUT, error)) {
            if (error.empty()) {
                error = std::strerror(errno);
            }
            close(fd);
            return -1;
        }
        int soError = 0;
        socklen_t len = sizeof soError;
        // Writability only means the attempt has finished; SO_ERROR says whether it failed, for
        // example with a refused connection.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
        if (soError != 0) {
            error = std::strerror(soError);
            close(fd);
            return -1;
        }
    }
    int flags = fcntl(fd, F_GETFL);
    // Back to blocking mode for the socket's later users; the handshake reads below still wait
    // with WaitFor before each recv.
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

int ConnectTcp(const std::string& host, int port, int family, std::string& error)
{
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (rc != 0) {
        error = "Cannot resolve " + host + ": " + gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    // Stops at the first address that connects. error is cleared before each try, so the message
    // after the loop comes from the last address tried.
    for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) {
        error.clear();
        fd = ConnectAddress(ai, error);
    }
    freeaddrinfo(list);
    if (fd < 0) {
        error = "Cannot connect to " + host + ": " + error;
    }
    return fd;
}

bool SendAll(int fd, std::string_view data, std::string& error)
{
    while (!data.empty()) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE here; after a partial send the
        // rest stays in data for the next round.
        ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = std::string("Proxy connection failed: ") + std::strerror(errno);
            return false;
        }
        data.remove_prefix(size_t(n));
    }
    return true;
}

bool ReceiveExactly(int fd, void* out, size_t size, std::string& error)
{
    auto* bytes = static_cast<char*>(out);
    while (size > 0) {
        // A bounded wait comes before every recv, so a silent proxy fails after 30 s instead of
        // blocking the blocking socket for good.
        if (!WaitFor(fd, POLLIN, error)) {
            return false;
        }
        ssize_t n = recv(fd, bytes, size, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A return of 0 is the proxy closing the connection before all expected bytes arrived.
        if (n <= 0) {
            error = "Proxy closed the connection";
            return false;
        }
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

std::string HostPort(const std::string& host, int port)
{
    // A colon marks an IPv6 literal, which needs brackets so the port stays separate: host ::1 and
    // port 22 give [::1]:22.
    if (host.find(':') != std::string::npos) {
        return "[" + host + "]:" + std::to_string(port);
    }
    return host + ":" + std::to_string(port);
}

bool HttpConnect(int fd, const ProxySettings& proxy, const std::string& host, int port, std::string& error)
{
    std::string target = HostPort(host, port);
    std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (!proxy.user.empty()) {
        // Basic credentials are user:password in Base64, sent only when a user name is set.
        request += "Proxy-Authorization: Basic " + platform::Base64Encode(proxy.user + ":" + proxy.password) + "\r\n";
    }
    request += "\r\n";
    if (!SendAll(fd, request, error)) {
        return false;
    }
    // Byte by byte: what follows the header belongs to the SSH server.
    std::string header;
    // Reads until the blank line that ends the header, giving up at 16384 bytes; the status line
    // is checked in either case.
    while (header.size() < 16384 && header.find("\r\n\r\n") == std::string::npos) {
        char c;
        if (!ReceiveExactly(fd, &c, 1, error)) {
            return false;
        }
        header += c;
    }
    std::string statusLine = header.substr(0, header.find("\r\n"));
    size_t blank = statusLine.find(' ');
    // Any 2xx status passes: after the first space there must be three characters starting with
    // '2', as in "HTTP/1.1 200 Connection established".
    if (blank == std::string::npos || statusLine.compare(0, 5, "HTTP/") != 0 ||
        statusLine.size() < blank + 4 || statusLine[blank + 1] != '2') {
        error = "Proxy refused the connection: " + statusLine;
        return false;
    }
    return true;
}

// Turns the reply field of a failed SOCKS 5 request into a message; codes not listed give "unknown
// error".
const char* Socks5ReplyText(uint8_t code)
{
    switch (code) {
    case 1: return "general SOCKS server failure";
    case 2: return "connection not allowed by ruleset";
    case 3: return "network unreachable";
    case 4: return "host unreachable";
    case 5: return "connection refused";
    case 6: return "TTL expired";
    case 7: return "command not supported";
    case 8: return "address type not supported";
    default: return "unknown error";
    }
}

bool Socks5Login(int fd, const ProxySettings& proxy, std::string& error)
{
    bool withLogin = !proxy.user.empty();
    // Offers method 0 alone, or methods 0 and 2 when a user name is set; the two-byte answer gives
    // the version and the method the proxy chose.
    std::string hello = withLogin ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3);
    uint8_t choice[2];
    if (!SendAll(fd, hello, error) || !ReceiveExactly(fd, choice, 2, error)) {
        return false;
    }
    // Method 2 is only accepted when it was offered; any other choice, or a version other than 5,
    // refuses the proxy.
    if (choice[0] != 5 || (choice[1] != 0 && !(withLogin && choice[1] == 2))) {
        error = "SOCKS5 proxy accepts none of the offered login methods";
        return false;
    }
    if (choice[1] == 0) {
        return true;
    }
    // Each length goes out in a single byte, so neither value may exceed 255 bytes.
    if (proxy.user.size() > 255 || proxy.password.size() > 255) {
        error = "SOCKS5 user name or password too long";
        return false;
    }
    std::string login;
    login += '\x01';
    login += char(proxy.user.size());
    login += proxy.user;
    login += char(proxy.password.size());
    login += proxy.password;
    uint8_t status[2];
    if (!SendAll(fd, login, error) || !ReceiveExactly(fd, status, 2, error)) {
        return false;
    }
    // A nonzero second status byte means the proxy refused the login.
    if (status[1] != 0) {
        error = "SOCKS5 proxy refused the login";
        return false;
    }
    return true;
}

bool Socks5Connect(int fd, const ProxySettings& proxy, const std::string& host, int port, std::string& error)
{
    if (!Socks5Login(fd, proxy, error)) {
        return false;
    }
    std::string request("\x05\x01\x00", 3);
    in_addr v4{};
    in6_addr v6{};
    // A host that parses as an IPv4 or IPv6 literal is sent as an address; any other name, of at
    // most 255 bytes, goes as text for the proxy to resolve.
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        request += '\x01';
        request.append(reinterpret_cast<const char*>(&v4), 4);
    } else if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        request += '\x04';
        request.append(reinterpret_cast<const char*>(&v6), 16);
    } else {
        if (host.size() > 255) {
            error = "Host name too long for SOCKS5";
            return false;
        }
        request += '\x03';
        request += char(host.size());
        request += host;
    }
    // The port goes high byte first: port 22 gives the bytes 0 and 22.
    request += char((port >> 8) & 0xff);
    request += char(port & 0xff);
    uint8_t reply[4];
    if (!SendAll(fd, request, error) || !ReceiveExactly(fd, reply, 4, error)) {
        return false;
    }
    // The first four reply bytes hold the version, the status, a reserved byte and the type of the
    // bound address. The address and port that follow are read and dropped, so the next byte read
    // is the SSH server's.
    if (reply[0] != 5 || reply[1] != 0) {
        error = std::string("SOCKS5 proxy: ") + Socks5ReplyText(reply[1]);
        return false;
    }
    size_t addressLength = 0;
    if (reply[3] == 1) {
        addressLength = 4;
    } else if (reply[3] == 4) {
        addressLength = 16;
    } else if (reply[3] == 3) {
        uint8_t length;
        if (!ReceiveExactly(fd, &length, 1, error)) {
            return false;
        }
        addressLength = length;
    } else {
        error = "SOCKS5 proxy sent an unknown address type";
        return false;
    }
    // Large enough for the longest case: a 255-byte name plus the two port bytes.
    char bound[258];
    return ReceiveExactly(fd, bound, addressLength + 2, error);
}

bool Socks4Connect(int fd, const ProxySettings& proxy, const std::string& host, int port, std::string& error)
{
    // SOCKS 4 carries an IPv4 address only: resolve the name here.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (rc != 0) {
        error = "Cannot resolve " + host + ": " + gai_strerror(rc);
        return false;
    }
    // The first IPv4 address the resolver returns is used.
    in_addr address = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr;
    freeaddrinfo(list);
    std::string request;
    request += '\x04';
    request += '\x01';
    // Version 4, command byte 1, the port high byte first, the address, then the user name ended
    // by a zero byte.
    request += char((port >> 8) & 0xff);
    request += char(port & 0xff);
    request.append(reinterpret_cast<const char*>(&address), 4);
    request += proxy.user;
    request += '\0';
    uint8_t reply[8];
    if (!SendAll(fd, request, error) || !ReceiveExactly(fd, reply, 8, error)) {
        return false;
    }
    // Any second reply byte other than 90 is a refusal and is reported as its number.
    if (reply[1] != 90) {
        error = "SOCKS4 proxy refused the connection (code " + std::to_string(reply[1]) + ")";
        return false;
    }
    return true;
}

}  // namespace

int ConnectToServer(const ProxySettings& proxy, const std::string& host, int port, std::string& error)
{
    // With a proxy, the TCP connection goes to the proxy's host and port, and the handshake then
    // asks the proxy for the server's host and port.
    if (proxy.type == ProxySettings::None) {
        return ConnectTcp(host, port, AF_UNSPEC, error);
    }
    int fd = ConnectTcp(proxy.host, proxy.port, AF_UNSPEC, error);
    if (fd < 0) {
        error = "Proxy: " + error;
        return -1;
    }
    bool ok = false;
    switch (proxy.type) {
    case ProxySettings::Http:
        ok = HttpConnect(fd, proxy, host, port, error);
        break;
    case ProxySettings::Socks5:
        ok = Socks5Connect(fd, proxy, host, port, error);
        break;
    case ProxySettings::Socks4:
        ok = Socks4Connect(fd, proxy, host, port, error);
        break;
    // An unknown type leaves ok false, so the socket is closed below.
    default:
        error = "Unsupported proxy type";
        break;
    }
    if (!ok) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace ks::zovozo
