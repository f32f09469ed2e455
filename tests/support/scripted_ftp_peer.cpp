#include "support/scripted_ftp_peer.h"

#include "support/http_peer.h"
#include "support/test_environment.h"

#include <fstream>
#include <random>
#include <sstream>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ks::test {

ScriptedFtpPeer::ScriptedFtpPeer() : dir_(MakeTempDir("peer_ftpd")), root_(dir_ + "/root")
{
    mkdir(root_.c_str(), 0755);
    std::random_device rd;
    password_ = "pw-" + std::to_string(rd() % 1000000000);
    process_ = std::make_unique<PeerProcess>("peer_ftpd", dir_);
}

ScriptedFtpPeer::~ScriptedFtpPeer()
{
    if (control_ != -1) {
        close(control_);
    }
}

std::string ScriptedFtpPeer::WriteData(const std::string& name, const std::string& data)
{
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
    return path;
}

void ScriptedFtpPeer::SetCredentials(std::string user, std::string password)
{
    user_ = std::move(user);
    password_ = std::move(password);
}

void ScriptedFtpPeer::UseTls(FtpTls mode)
{
    own_ca_ = true;
    UseTls(mode, SharedCertificates().Valid());
}

void ScriptedFtpPeer::UseTls(FtpTls mode, const ServerCertificate& certificate)
{
    if (mode == FtpTls::none) {
        return;
    }
    args_.insert(args_.end(), {"--tls", mode == FtpTls::explicit_tls ? "explicit" : "implicit", "--cert",
                               certificate.cert_file, "--key", certificate.key_file});
}

void ScriptedFtpPeer::RequireTls()
{
    args_.push_back("--require-tls");
}

void ScriptedFtpPeer::RequireSessionReuse()
{
    args_.push_back("--require-reuse");
}

void ScriptedFtpPeer::SetListing(const std::string& raw)
{
    args_.insert(args_.end(), {"--listing", WriteData("listing", raw)});
}

void ScriptedFtpPeer::SetMlsd(const std::string& raw)
{
    args_.insert(args_.end(), {"--mlsd", WriteData("mlsd", raw)});
}

void ScriptedFtpPeer::Disable(const std::string& command)
{
    args_.insert(args_.end(), {"--disable", command});
}

void ScriptedFtpPeer::Reply(const std::string& command, const std::string& text)
{
    args_.insert(args_.end(), {"--reply", command, text});
}

void ScriptedFtpPeer::RawReply(const std::string& command, const std::string& bytes)
{
    args_.insert(args_.end(), {"--raw-reply", command, bytes});
}

void ScriptedFtpPeer::Trickle(const std::string& command)
{
    args_.insert(args_.end(), {"--trickle", command});
}

void ScriptedFtpPeer::Delay(const std::string& command, double seconds)
{
    args_.insert(args_.end(), {"--delay", command, std::to_string(seconds)});
}

void ScriptedFtpPeer::HangUpOn(const std::string& command)
{
    args_.insert(args_.end(), {"--hangup-on", command});
}

void ScriptedFtpPeer::CloseAfter(const std::string& command)
{
    args_.insert(args_.end(), {"--close-after", command});
}

void ScriptedFtpPeer::AbortTransfersAfter(long bytes)
{
    args_.insert(args_.end(), {"--abort-after", std::to_string(bytes)});
}

void ScriptedFtpPeer::CutTransfersAt(long offset)
{
    args_.insert(args_.end(), {"--cut-at-offset", std::to_string(offset)});
}

void ScriptedFtpPeer::LimitSessions(int sessions)
{
    args_.insert(args_.end(), {"--max-sessions", std::to_string(sessions)});
}

void ScriptedFtpPeer::HangUpAfter(long bytes)
{
    args_.insert(args_.end(), {"--hangup-after", std::to_string(bytes)});
}

void ScriptedFtpPeer::TalkDuringUploads()
{
    args_.push_back("--talk-during-uploads");
}

void ScriptedFtpPeer::SetPassiveRange(int first, int last)
{
    args_.insert(args_.end(), {"--pasv-range", std::to_string(first) + "-" + std::to_string(last)});
}

void ScriptedFtpPeer::Masquerade(const std::string& address)
{
    args_.insert(args_.end(), {"--masquerade", address});
}

void ScriptedFtpPeer::PasvReply(const std::string& text)
{
    args_.insert(args_.end(), {"--pasv-reply", text});
}

void ScriptedFtpPeer::SetBanner(const std::string& text)
{
    args_.insert(args_.end(), {"--banner", text});
}

void ScriptedFtpPeer::Start()
{
    std::vector<std::string> argv{PeerPython(), PeerScript("peer_ftpd.py"), "--root", root_, "--user", user_,
                                  "--password", password_, "--record", dir_ + "/commands.log"};
    argv.insert(argv.end(), args_.begin(), args_.end());
    // A socket pair rather than a pipe: a write to a server that is gone
    // fails instead of raising SIGPIPE.
    int control[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0) {
        throw PeerError("peer_ftpd: no control socket pair");
    }
    if (control_ != -1) {
        close(control_);
    }
    control_ = control[1];
    argv.insert(argv.end(), {"--control-fd", "3"});
    try {
        process_->Start(argv, {}, {{control[0], 3}});
    }
    catch (...) {
        close(control[0]);
        throw;
    }
    close(control[0]);
    port_ = process_->WaitForReadyLine();
}

void ScriptedFtpPeer::Control(const std::string& line)
{
    const std::string data = line + "\n";
    if (send(control_, data.data(), data.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(data.size())) {
        throw PeerError("peer_ftpd: the server took no order (" + line + ")");
    }
}

void ScriptedFtpPeer::SayToSessions(const std::string& text)
{
    Control("say " + text);
}

void ScriptedFtpPeer::HangUpSessions()
{
    Control("hangup");
}

void ScriptedFtpPeer::CloseAfterFromNow(const std::string& command)
{
    Control("close-after " + command);
}

void ScriptedFtpPeer::Stop()
{
    process_->Stop();
}

std::string ScriptedFtpPeer::CaFile() const
{
    return own_ca_ ? SharedCertificates().CaFile() : std::string();
}

std::vector<std::string> ScriptedFtpPeer::Commands() const
{
    std::vector<std::string> out;
    std::ifstream in(dir_ + "/commands.log");
    std::string line;
    while (std::getline(in, line)) {
        out.push_back(PercentDecode(line));
    }
    return out;
}

}  // namespace ks::test
