#pragma once

// A blocking TCP client for the first exchanges of a peer test (an FTP
// banner, SSH's version line, a SOCKS handshake, a raw HTTP request). Every
// read has a time-out, so a silent server fails the test instead of hanging it.

#include <chrono>
#include <string>

namespace ks::test {

class TcpClient final
{
public:
    using Timeout = std::chrono::milliseconds;

    TcpClient() = default;
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Connects to 127.0.0.1:port. False when refused.
    bool Connect(int port);

    bool Send(const std::string& bytes);
    // Sends the line with CR LF.
    bool SendLine(const std::string& line);

    // One line without its CR LF; empty at end of stream or time-out.
    std::string ReadLine(Timeout timeout = std::chrono::seconds(10));
    // A complete FTP reply ("230 ..." or a "230-" ... "230 " block), lines
    // joined with "\n"; empty at end of stream or time-out.
    std::string ReadFtpReply(Timeout timeout = std::chrono::seconds(10));
    // Exactly n bytes, or fewer at end of stream or time-out.
    std::string Read(size_t n, Timeout timeout = std::chrono::seconds(10));
    // Everything up to the end of the stream.
    std::string ReadAll(Timeout timeout = std::chrono::seconds(10));

    void Close();
    int Fd() const { return fd_; }

private:
    // Appends what arrives to buffer_; false at end of stream or time-out.
    bool Fill(std::chrono::steady_clock::time_point deadline);

    int fd_{-1};
    std::string buffer_;
};

}  // namespace ks::test
