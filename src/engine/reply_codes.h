#pragma once

// What every engine operation answers: exactly one bit set. The bits that
// give a reason travel together with KS_REPLY_ERROR, as in 0x22 (not
// connected) or 0x102 (busy).

constexpr int KS_REPLY_OK = 0x0;
// The operation goes on; its end will be reported.
constexpr int KS_REPLY_WOULDBLOCK = 0x1;
constexpr int KS_REPLY_ERROR = 0x2;
// A failure that a retry cannot mend.
constexpr int KS_REPLY_CRITICALERROR = 0x4;
constexpr int KS_REPLY_CANCELED = 0x8;
// The command is not valid.
constexpr int KS_REPLY_SYNTAXERROR = 0x10;
// The command needs a connection.
constexpr int KS_REPLY_NOTCONNECTED = 0x20;
// The connection is gone.
constexpr int KS_REPLY_DISCONNECTED = 0x40;
// Broken internal state.
constexpr int KS_REPLY_INTERNALERROR = 0x80;
// Another command is running.
constexpr int KS_REPLY_BUSY = 0x100;
constexpr int KS_REPLY_ALREADYCONNECTED = 0x200;
// The server refused the password.
constexpr int KS_REPLY_PASSWORDFAILED = 0x400;
// Inactivity time-out.
constexpr int KS_REPLY_TIMEOUT = 0x800;
// The protocol does not offer the command.
constexpr int KS_REPLY_NOTSUPPORTED = 0x1000;
// A local file could not be written.
constexpr int KS_REPLY_WRITEFAILED = 0x2000;
// A listed link is not a directory.
constexpr int KS_REPLY_LINKNOTDIR = 0x4000;
