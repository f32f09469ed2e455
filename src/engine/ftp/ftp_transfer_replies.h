#pragma once

// Reading the replies of the commands around an FTP file transfer and the
// file operations, and writing the time argument of "MFMT". A reply is the
// whole last line, code included.

#include "engine/timestamp.h"

#include <wx/string.h>

#include <cstdint>

// A "213 " reply to "SIZE" with more after the code: the size read from the
// fifth character on as decimal digits up to the first non-digit (no digit
// gives 0). False for any other reply, and for a number beyond 64 bits.
bool ParseSizeReply(const wxString& reply, int64_t& size);

// A refused "SIZE" shows the file missing when the server supports SIZE
// (`sizeSupported`), or when its text says "file not found": the whole text
// after the code in any letter case, or somewhere in it while the remote
// name (the full name as sent) does not hold those words.
bool SizeRefusalMeansMissing(const wxString& reply, const wxString& remoteName, bool sizeSupported);

// A "213 " reply to "MDTM" longer than 16 characters: the UTC time of
// fourteen digits (seconds), else of twelve (minutes). Invalid otherwise.
CTimestamp ParseMdtmReply(const wxString& reply);

// The time argument of "MFMT": the UTC time as fourteen digits
// (YYYYMMDDHHMMSS); empty for an invalid time.
wxString FormatMfmtTime(const CTimestamp& time);

// A refused "MKD" whose text (after the code, in any letter case) says that
// the directory is there already: it is "directory already exists", or it
// holds "already exists" or "file exists" while the path does not.
bool MkdirReplySaysExists(const wxString& reply, const wxString& path);
