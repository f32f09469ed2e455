#pragma once

// The scriptable FTP/FTPS server (tests/support/peers/peer_ftpd.py, on
// pyftpdlib) for what no real server does on demand: raw LIST/MLSD text,
// removed commands, odd or broken replies, slow replies, connections dropped
// in the middle of a transfer, explicit or implicit TLS with or without a
// session-reuse check. The kernel picks its port; passive ports too, unless
// a range is set. Call the setters before Start().

#include "support/peer_process.h"
#include "support/test_certificates.h"

#include <memory>
#include <string>
#include <vector>

namespace ks::test {

enum class FtpTls { none, explicit_tls, implicit_tls };

class ScriptedFtpPeer final
{
public:
    ScriptedFtpPeer();
    ~ScriptedFtpPeer();

    void SetCredentials(std::string user, std::string password);
    // TLS with the given certificate, or with the valid one of
    // SharedCertificates() (its CA: CaFile()) when none is given.
    void UseTls(FtpTls mode);
    void UseTls(FtpTls mode, const ServerCertificate& certificate);
    // USER and data connections need AUTH TLS / PROT P first.
    void RequireTls();
    // Data connections must resume the control connection's TLS session:
    // others get "522".
    void RequireSessionReuse();
    // Raw bytes answering every LIST / MLSD (and MLST).
    void SetListing(const std::string& raw);
    void SetMlsd(const std::string& raw);
    // The command answers "500" and leaves FEAT.
    void Disable(const std::string& command);
    // Answer `command` with `text` + CR LF (or exactly `bytes`) instead.
    // `command` is a verb, or a whole command line ("LIST -a"), which wins
    // over its verb. After a "421" reply (not a trickled one) the server
    // closes the control connection.
    void Reply(const std::string& command, const std::string& text);
    void RawReply(const std::string& command, const std::string& bytes);
    // Send the scripted reply to `command` one byte at a time, 2 ms apart.
    void Trickle(const std::string& command);
    // Answer `command` (a verb, or a whole command line, which wins) this
    // much later.
    void Delay(const std::string& command, double seconds);
    // Close the control connection when `command` arrives.
    void HangUpOn(const std::string& command);
    // Answer `command` (a verb) as usual, then close the control connection.
    void CloseAfter(const std::string& command);
    // After `bytes` of any transfer: close the data connection and reply
    // 426 / close data and control connections without a reply (for a
    // download, the reply or the control connection's close half a second
    // after the data connection's, so that the bytes sent arrive first).
    void AbortTransfersAfter(long bytes);
    // As AbortTransfersAfter, at a fixed offset of the file: a transfer
    // resumed at REST r is cut after `offset` - r bytes.
    void CutTransfersAt(long offset);
    void HangUpAfter(long bytes);
    // Upload data connections get bytes from the server (two TLS records,
    // as a TLS 1.3 server's late session tickets) and are read slowly, so
    // that a client that closes with bytes unread resets the connection
    // while the upload's tail is still on its way: the server keeps less.
    void TalkDuringUploads();
    void SetPassiveRange(int first, int last);
    // At most `sessions` control connections at a time; one more is greeted
    // with "421" and closed (not with implicit TLS).
    void LimitSessions(int sessions);
    // The address PASV replies announce (another than the control peer's).
    void Masquerade(const std::string& address);
    // The text of PASV replies (the passive port is opened as usual):
    // "{p1}" and "{p2}" (Python format fields, "{p1:03d}" too) stand for
    // the port's high and low byte.
    void PasvReply(const std::string& text);
    void SetBanner(const std::string& text);

    void Start();
    void Stop();

    // Once started, on every open control connection: `text` + CR LF sent
    // now, the connection left open (a server's "421" whose close comes
    // later); and the close itself. Each returns once the server has its
    // order, not when the client saw it.
    void SayToSessions(const std::string& text);
    void HangUpSessions();
    // Once started: as CloseAfter, for every command that arrives after the
    // server has this order (a server that starts ending each login).
    void CloseAfterFromNow(const std::string& command);

    int Port() const { return port_; }
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    // The user's folder: files put here are what the client sees.
    const std::string& RootDir() const { return root_; }
    // The CA that signed the default TLS certificate.
    std::string CaFile() const;
    // Every command line received so far (raw, in order).
    std::vector<std::string> Commands() const;
    PeerProcess& Process() { return *process_; }

private:
    std::string WriteData(const std::string& name, const std::string& data);
    void Control(const std::string& line);

    std::string dir_;
    std::string root_;
    std::string user_{"tester"};
    std::string password_;
    std::vector<std::string> args_;
    bool own_ca_{false};
    std::unique_ptr<PeerProcess> process_;
    int port_{0};
    // The test's end of the server's --control-fd.
    int control_{-1};
};

}  // namespace ks::test
