#pragma once

// The TLS echo server of tls_echo_peer.py on 127.0.0.1: one line per
// connection tells what the client offered (server name, version, resumed
// session) and how the connection ended.

#include "support/http_peer.h"
#include "support/peer_process.h"
#include "support/test_certificates.h"
#include "support/test_environment.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace ks::test {

class TlsEchoPeer final
{
public:
    struct Options
    {
        std::string min_version;  // TLSv1_1, TLSv1_2, TLSv1_3
        std::string max_version;
        int abort_after{-1};      // close without close_notify after echoing this many bytes
        std::string greeting;     // sent right after the handshake
        double pause_seconds{0};  // from the first bytes on, before the server reads them
        long digest_after{-1};    // echo nothing, answer the SHA-256 (hex) of this many bytes
    };

    explicit TlsEchoPeer(const ServerCertificate& certificate)
        : TlsEchoPeer(certificate, Options())
    {
    }

    TlsEchoPeer(const ServerCertificate& certificate, const Options& options)
        : process_(std::make_unique<PeerProcess>("tls-echo", MakeTempDir("tls-echo")))
    {
        std::vector<std::string> argv{PeerPython(), SourceDir() + "/tests/engine/support/tls_echo_peer.py",
                                      "--cert", certificate.cert_file, "--key", certificate.key_file};
        if (!options.min_version.empty()) {
            argv.insert(argv.end(), {"--min-version", options.min_version});
        }
        if (!options.max_version.empty()) {
            argv.insert(argv.end(), {"--max-version", options.max_version});
        }
        if (options.abort_after >= 0) {
            argv.insert(argv.end(), {"--abort-after", std::to_string(options.abort_after)});
        }
        if (options.pause_seconds > 0) {
            argv.insert(argv.end(), {"--pause", std::to_string(options.pause_seconds)});
        }
        if (options.digest_after >= 0) {
            argv.insert(argv.end(), {"--digest-after", std::to_string(options.digest_after)});
        }
        if (!options.greeting.empty()) {
            argv.insert(argv.end(), {"--greeting", options.greeting});
        }
        process_->Start(argv);
        port_ = process_->WaitForReadyLine();
    }

    unsigned int Port() const { return static_cast<unsigned int>(port_); }

    // The lines the server printed that start with `prefix` ("HELLO", "BYE").
    std::vector<std::string> Lines(const std::string& prefix) const
    {
        std::vector<std::string> lines;
        std::istringstream out(process_->Stdout());
        for (std::string line; std::getline(out, line);) {
            if (line.rfind(prefix, 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    PeerProcess& Process() { return *process_; }

private:
    std::unique_ptr<PeerProcess> process_;
    int port_{0};
};

}  // namespace ks::test
