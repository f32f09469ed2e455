#pragma once

// The records of the FTP file operations besides transfers and listings:
// raw command, delete, remove directory, make directory, rename and
// permissions, with their states.

#include "engine/commands.h"
#include "engine/mkdir_op_data.h"
#include "engine/op_data.h"
#include "engine/server_path.h"
#include "engine/timestamp.h"

#include <wx/string.h>

#include <deque>

// opState of a CMkdirOpData on an FTP connection.
enum FtpMkdirState : int
{
    mkdir_idle = 0,
    mkdir_seekparent = 1,  // "CWD " to walkPath sent
    mkdir_makesub = 2,     // "MKD " of the first segment sent
    mkdir_entersub = 3,    // "CWD " into the directory just made
    mkdir_makefull = 4     // "MKD " of the whole path sent
};

enum FtpRenameState : int
{
    rename_fromcmd = 1,  // "RNFR " due or sent
    rename_tocmd = 2     // "RNTO " due or sent
};

enum FtpChmodState : int
{
    chmod_sitecmd = 1  // "SITE CHMOD " due or sent
};

class CRawCommandOpData final : public COpData
{
public:
    explicit CRawCommandOpData(const wxString& cmd)
        : COpData(static_cast<int>(Command::raw))
        , command(cmd)
    {
    }

    wxString command;
};

// Deletes several files of one directory with one "DELE " each.
class CFtpDeleteOpData final : public COpData
{
public:
    CFtpDeleteOpData()
        : COpData(static_cast<int>(Command::del))
    {
    }

    CServerPath path;
    // The names still to delete; the first is next.
    std::deque<wxString> files;
    // Send bare names: the directory could be entered.
    bool relativeNames{false};
    // When the last listing notice of this operation went out (monotonic
    // clock ticks; 0 before the first file).
    int64_t lastListingNotification{0};
    // Files were deleted since that notice: one more is due at the end.
    bool listingNoticeDue{false};
    bool anyFailed{false};
};

class CFtpRemoveDirOpData final : public COpData
{
public:
    CFtpRemoveDirOpData()
        : COpData(static_cast<int>(Command::removedir))
    {
    }

    // The directory holding the one to remove.
    CServerPath path;
    // `path` with `subDir` added.
    CServerPath targetPath;
    wxString subDir;
    // Send the bare name: `path` could be entered.
    bool relativeName{false};
};

class CFtpRenameOpData final : public COpData
{
public:
    explicit CFtpRenameOpData(const CRenameCommand& cmd)
        : COpData(static_cast<int>(Command::rename))
        , command(cmd)
    {
    }

    CRenameCommand command;
    // The directory could not be entered: full names on the wire.
    bool absoluteNames{false};
};

class CFtpChmodOpData final : public COpData
{
public:
    explicit CFtpChmodOpData(const CChmodCommand& cmd)
        : COpData(static_cast<int>(Command::chmod))
        , command(cmd)
    {
    }

    CChmodCommand command;
    bool absoluteNames{false};
};
