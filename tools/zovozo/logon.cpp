/*
 * Runs the interactive part of an SSH logon over the event channel. VerifyHostKey asks the client
 * about unknown or changed host keys and may store them, and Authenticate tries "none", then the
 * loaded keys, then password, then keyboard-interactive. ReportEncryption emits the negotiated
 * algorithms. Questions go out as Request events and answers come back as lines from input; when
 * input ends, InputEnded is returned instead of Failed. Secrets read from input are overwritten
 * right after libssh has been given them.
 */
#include "zovozo/logon.h"

#include <cstring>
#include <optional>

#include "common/key_text.h"
#include "zovozo/known_hosts.h"

namespace ks::zovozo {
namespace {

constexpr const char* kPasswordPrompt = "Password:";

std::string ServerKeyText(ssh_session session)
{
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session, &key) != SSH_OK) {
        return {};
    }
    // KeyPtr takes ownership so the key is freed on return. If the server key is unavailable, the
    // text is empty.
    KeyPtr owner(key);
    return tools::KeyFingerprintText(key);
}

void Wipe(std::string& secret)
{
    // Writes through a volatile pointer so that zeroing the secret is not optimised away as a dead
    // store before clear.
    volatile char* p = secret.data();
    for (size_t i = 0; i < secret.size(); ++i) {
        p[i] = 0;
    }
    secret.clear();
}

// Sends the prompt with its preamble and instruction and reads the answer.
std::optional<std::string> Prompt(EventWriter& events, tools::LineReader& input, const std::string& preamble,
                                  const std::string& instruction, const std::string& prompt)
{
    // Preamble and instruction are sent even when empty, as for plain password prompts, so each
    // prompt arrives with the same three events.
    events.Line(EventKind::Preamble, preamble);
    events.Line(EventKind::Instruction, instruction);
    events.PasswordRequest(prompt);
    return input.ReadLine();
}

bool Offers(ssh_session session, int method)
{
    // Asks which methods the server still allows. The answer follows the latest authentication
    // reply, so callers check again before each attempt.
    return (ssh_userauth_list(session, nullptr) & method) != 0;
}

LogonResult TryKeys(ssh_session session, const std::vector<KeyPtr>& keys, EventWriter& events)
{
    for (const auto& key : keys) {
        // Checked before each key because the server may stop offering publickey after a refusal.
        if (!Offers(session, SSH_AUTH_METHOD_PUBLICKEY)) {
            break;
        }
        int rc = ssh_userauth_publickey(session, nullptr, key.get());
        if (rc == SSH_AUTH_SUCCESS) {
            return LogonResult::Ok;
        }
        if (rc == SSH_AUTH_PARTIAL) {
            break;   // the server wants a further method
        }
        if (rc == SSH_AUTH_ERROR) {
            events.Error(std::string("Authentication failed: ") + ssh_get_error(session));
            return LogonResult::Failed;
        }
        // A denied key moves on to the next one. If every key is refused, the result is Failed.
        events.Status("Server refused our key");
    }
    return LogonResult::Failed;
}

LogonResult TryPassword(ssh_session session, EventWriter& events, tools::LineReader& input)
{
    // After each wrong password, "Access denied" is reported and the prompt repeats for as long as
    // the server still offers password.
    while (Offers(session, SSH_AUTH_METHOD_PASSWORD)) {
        auto answer = Prompt(events, input, {}, {}, kPasswordPrompt);
        if (!answer) {
            return LogonResult::InputEnded;
        }
        int rc = ssh_userauth_password(session, nullptr, answer->c_str());
        Wipe(*answer);
        if (rc == SSH_AUTH_SUCCESS) {
            return LogonResult::Ok;
        }
        if (rc == SSH_AUTH_ERROR) {
            events.Error(std::string("Authentication failed: ") + ssh_get_error(session));
            return LogonResult::Failed;
        }
        // A partial success ends the password stage as Failed. Authenticate may then go on to
        // keyboard-interactive if the server offers it.
        if (rc == SSH_AUTH_PARTIAL) {
            return LogonResult::Failed;
        }
        events.Error("Access denied");
    }
    return LogonResult::Failed;
}

LogonResult TryKeyboardInteractive(ssh_session session, EventWriter& events, tools::LineReader& input)
{
    while (Offers(session, SSH_AUTH_METHOD_INTERACTIVE)) {
        int rc = ssh_userauth_kbdint(session, nullptr, nullptr);
        // The server may send several INFO rounds. Every prompt of a round is answered before the
        // next call.
        while (rc == SSH_AUTH_INFO) {
            std::string name = ssh_userauth_kbdint_getname(session);
            std::string instruction = ssh_userauth_kbdint_getinstruction(session);
            int count = ssh_userauth_kbdint_getnprompts(session);
            for (int i = 0; i < count; ++i) {
                char echo = 0;
                std::string prompt = ssh_userauth_kbdint_getprompt(session, unsigned(i), &echo);
                auto answer = Prompt(events, input, name, instruction, prompt);
                if (!answer) {
                    return LogonResult::InputEnded;
                }
                ssh_userauth_kbdint_setanswer(session, unsigned(i), answer->c_str());
                Wipe(*answer);
            }
            rc = ssh_userauth_kbdint(session, nullptr, nullptr);
        }
        if (rc == SSH_AUTH_SUCCESS) {
            return LogonResult::Ok;
        }
        // Any result other than success or denial ends this stage, but only an error gets a
        // message.
        if (rc != SSH_AUTH_DENIED) {
            if (rc == SSH_AUTH_ERROR) {
                events.Error(std::string("Authentication failed: ") + ssh_get_error(session));
            }
            return LogonResult::Failed;
        }
        events.Error("Access denied");
    }
    return LogonResult::Failed;
}

std::string KexHash(const std::string& kex)
{
    // The first match in this order wins: "curve25519-sha256" gives "SHA-256" through substr(3) on
    // "sha256", and "diffie-hellman-group14-sha1" gives "SHA-1".
    for (const char* hash : {"sha512", "sha384", "sha256", "sha1"}) {
        if (kex.find(hash) != std::string::npos) {
            std::string name = hash;
            return name == "sha1" ? "SHA-1" : "SHA-" + name.substr(3);
        }
    }
    return "unknown";
}

std::string Text(const char* value)
{
    return value ? value : "";
}

}  // namespace

LogonResult VerifyHostKey(ssh_session session, const std::string& shownHost, int port,
                          const std::string& knownHostsPath, EventWriter& events, tools::LineReader& input)
{
    ssh_known_hosts_e state = ssh_session_is_known_server(session);
    if (state == SSH_KNOWN_HOSTS_OK) {
        return LogonResult::Ok;
    }
    if (state == SSH_KNOWN_HOSTS_ERROR) {
        events.Error(std::string("Cannot check the host key: ") + ssh_get_error(session));
        return LogonResult::Failed;
    }
    // A changed key, or a known key of another type, is asked as type "2". An unknown host or a
    // missing file is asked as type "1".
    bool changed = state == SSH_KNOWN_HOSTS_CHANGED || state == SSH_KNOWN_HOSTS_OTHER;
    events.HostKeyRequest(changed, shownHost, port, ServerKeyText(session));
    auto answer = input.ReadLine();
    if (!answer) {
        return LogonResult::InputEnded;
    }
    // "n" accepts the key for this session without storing it, "y" accepts and stores it, and any
    // other answer refuses.
    if (*answer == "n") {
        return LogonResult::Ok;
    }
    if (*answer != "y") {
        events.Error("Host key refused");
        return LogonResult::Failed;
    }
    char* entry = nullptr;
    if (ssh_session_export_known_hosts_entry(session, &entry) != SSH_OK) {
        events.Error(std::string("Cannot store the host key: ") + ssh_get_error(session));
        // Failing to export the entry does not stop the logon, since the user has accepted the
        // key.
        return LogonResult::Ok;
    }
    LibsshText entryOwner(entry);
    std::string error;
    if (!RememberHostKey(knownHostsPath, entry, error)) {
        // The user trusts the key; only remembering it failed.
        events.Error(error);
    }
    return LogonResult::Ok;
}

LogonResult Authenticate(ssh_session session, const std::vector<KeyPtr>& keys, EventWriter& events,
                         tools::LineReader& input)
{
    // "none" comes first. A server needing no authentication accepts at once, and otherwise its
    // reply supplies the method list that Offers reads.
    int rc = ssh_userauth_none(session, nullptr);
    if (rc == SSH_AUTH_SUCCESS) {
        return LogonResult::Ok;
    }
    if (rc == SSH_AUTH_ERROR) {
        events.Error(std::string("Authentication failed: ") + ssh_get_error(session));
        return LogonResult::Failed;
    }
    // A failure with keys is not final: even after an error there, password and
    // keyboard-interactive are still tried if offered.
    if (TryKeys(session, keys, events) == LogonResult::Ok) {
        return LogonResult::Ok;
    }
    if (Offers(session, SSH_AUTH_METHOD_PASSWORD)) {
        LogonResult result = TryPassword(session, events, input);
        // The password result is returned unless it failed while keyboard-interactive is still
        // offered; in that case keyboard-interactive gets its turn.
        if (result != LogonResult::Failed || !Offers(session, SSH_AUTH_METHOD_INTERACTIVE)) {
            return result;
        }
    }
    if (Offers(session, SSH_AUTH_METHOD_INTERACTIVE)) {
        return TryKeyboardInteractive(session, events, input);
    }
    // Reached when keys failed and the server offers neither password nor keyboard-interactive.
    events.Error("No supported authentication methods left to try");
    return LogonResult::Failed;
}

void ReportEncryption(ssh_session session, EventWriter& events)
{
    // A null algorithm name becomes empty text, so every event line is still sent.
    std::string kex = Text(ssh_get_kex_algo(session));
    events.Line(EventKind::KexAlgorithm, kex);
    events.Line(EventKind::KexHash, KexHash(kex));
    events.Line(EventKind::CipherClientToServer, Text(ssh_get_cipher_out(session)));
    events.Line(EventKind::CipherServerToClient, Text(ssh_get_cipher_in(session)));
    events.Line(EventKind::MacClientToServer, Text(ssh_get_hmac_out(session)));
    events.Line(EventKind::MacServerToClient, Text(ssh_get_hmac_in(session)));
    events.Line(EventKind::Fingerprint, ServerKeyText(session));
}

}  // namespace ks::zovozo
