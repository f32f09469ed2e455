#pragma once

// Writes the program's events to the client: one kind character, then, for
// the kinds that carry one, a text line ended by LF. Texts that come from
// the server (names, link targets, error messages) may hold CR, LF or NUL;
// they are replaced so that no text can end its line early and forge an
// event of its own.

#include <cstdint>
#include <string>
#include <string_view>

namespace ks::zovozo {

enum class EventKind : int
{
    Reply = 0,
    Done = 1,
    Error = 2,
    Verbose = 3,
    Status = 4,
    Received = 5,
    Sent = 6,
    Request = 8,
    ListEntry = 9,
    Progress = 10,
    Preamble = 11,
    Instruction = 12,
    InboundQuota = 13,
    OutboundQuota = 14,
    KexAlgorithm = 15,
    KexHash = 16,
    CipherClientToServer = 17,
    CipherServerToClient = 18,
    MacClientToServer = 19,
    MacServerToClient = 20,
    Fingerprint = 21,
};

// The text with every CR, LF and NUL replaced by "?".
std::string CleanLineText(std::string_view text);

class EventWriter
{
public:
    explicit EventWriter(int fd);

    // An event whose payload is one text line.
    void Line(EventKind kind, std::string_view text);
    // An event without payload (activity, quota requests).
    void Signal(EventKind kind);

    void Reply(std::string_view text) { Line(EventKind::Reply, text); }
    void Done(bool success) { Line(EventKind::Done, success ? "1" : "0"); }
    void Error(std::string_view text) { Line(EventKind::Error, text); }
    void Status(std::string_view text) { Line(EventKind::Status, text); }
    void Verbose(std::string_view text) { Line(EventKind::Verbose, text); }
    // Progress: bytes moved since the last progress event.
    void Progress(uint64_t bytes);
    // A password or keyboard-interactive prompt (request type "0").
    void PasswordRequest(std::string_view prompt);
    // A host-key question: type "1" new key, "2" changed key.
    void HostKeyRequest(bool changed, std::string_view host, int port, std::string_view fingerprint);

private:
    void Write(std::string_view bytes);

    int fd_;
};

}  // namespace ks::zovozo
