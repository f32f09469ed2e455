#pragma once

// The exchanges with the client during "open": the host-key question,
// password and keyboard-interactive prompts, and the encryption details.

#include <string>
#include <vector>

#include "common/line_reader.h"
#include "zovozo/event_writer.h"
#include "zovozo/ssh_handles.h"

namespace ks::zovozo {

enum class LogonResult { Ok, Failed, InputEnded };

// Compares the server's key with the known-hosts file. An unknown or changed
// key is put to the client; "y" trusts and remembers it, "n" trusts it this
// once, anything else (an empty line) refuses it.
LogonResult VerifyHostKey(ssh_session session, const std::string& shownHost, int port,
                          const std::string& knownHostsPath, EventWriter& events, tools::LineReader& input);

// Public keys first, then the password method, then keyboard-interactive.
// A rejected answer is followed by the same prompt again while the server
// allows further tries; the client recognises a wrong password by that.
LogonResult Authenticate(ssh_session session, const std::vector<KeyPtr>& keys, EventWriter& events,
                         tools::LineReader& input);

// The seven encryption details (key exchange, its hash, ciphers and MACs
// each way, host-key fingerprint).
void ReportEncryption(ssh_session session, EventWriter& events);

}  // namespace ks::zovozo
