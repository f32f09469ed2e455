#pragma once

// What the SFTP reader thread hands the SFTP connection: the program's
// output cut into typed events, and the two event tags that wake the
// connection on the engine's loop.

#include "engine/event.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>

class CHostKeyNotification;

// The kinds of the program's output; the kind character is '0' + kind.
enum class SftpEventKind : int
{
    reply = 0,
    done = 1,
    error = 2,
    verbose = 3,
    status = 4,
    received = 5,
    sent = 6,
    request = 8,
    listentry = 9,
    transfer = 10,
    requestPreamble = 11,
    requestInstruction = 12,
    quotaInbound = 13,
    quotaOutbound = 14,
    kexAlgorithm = 15,
    kexHash = 16,
    cipherClientToServer = 17,
    cipherServerToClient = 18,
    macClientToServer = 19,
    macServerToClient = 20,
    fingerprint = 21
};

constexpr int kSftpEventKindCount = 22;

struct t_sftpEvent
{
    SftpEventKind kind{SftpEventKind::reply};
    // The event's line: a reply, a log text, a listing line, a prompt.
    wxString text;
    // Transfer progress: bytes moved.
    int64_t number{0};
    // A host-key question (kind request); null for a password prompt.
    std::unique_ptr<CHostKeyNotification> hostKey;
};

// Events wait in the reader thread's queue.
struct sftp_event_type {};
using CSftpEvent = CEvent<sftp_event_type>;

// The program's output ended, could not be read, or was malformed.
struct terminate_event_type {};
using CTerminateEvent = CEvent<terminate_event_type>;
