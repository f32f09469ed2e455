#pragma once

// Changing an FTP server's working directory: the records and how a change
// starts. A change may need nothing at all when the working directory, or
// what the path cache knows about the wanted path, already matches.

#include "engine/commands.h"
#include "engine/op_data.h"
#include "engine/server_path.h"

#include <wx/string.h>

#include <functional>

enum FtpChangeDirState : int
{
    cwd_pwd = 1,         // "PWD": find out the working directory
    cwd_path = 2,        // "CWD " with the path
    cwd_path_pwd = 3,    // "PWD" after entering the path
    cwd_subdir = 4,      // "CWD " with the sub-directory, or "CDUP"
    cwd_subdir_pwd = 5   // "PWD" after entering the sub-directory
};

// The directory change of the protocols that have one.
class CChangeDirOpData : public COpData
{
public:
    CChangeDirOpData()
        : COpData(static_cast<int>(Command::changedir))
    {
    }

    // Empty: find out the current directory.
    CServerPath path;
    // A directory below `path` to enter, or "..".
    wxString subDir;
    // Make `path` when it cannot be entered (before an upload).
    bool tryMkdOnFail{false};
    // Where `path` and `subDir` lead, when the path cache knew it.
    CServerPath target;
    // Tells whether a listed link leads to a directory.
    bool link_discovery{false};
};

class CFtpChangeDirOpData final : public CChangeDirOpData
{
public:
    // "CDUP" was refused: ".." now goes with "CWD ".
    bool triedCdup{false};
};

// Where a directory change starts.
struct CChangeDirStart
{
    // False: the connection already is where it should be.
    bool needed{false};
    int state{0};
    CServerPath path;
    wxString subDir;
    CServerPath target;
};

// What the path cache knows: the directory that (path, subDir) leads to,
// empty when unknown.
using PathCacheLookup = std::function<CServerPath(const CServerPath& path, const wxString& subDir)>;

CChangeDirStart PlanChangeDir(const CServerPath& workingDir, const CServerPath& path, const wxString& subDir,
                              const PathCacheLookup& lookup);

// The replies by which some servers answer a listing of an empty directory.
bool IsEmptyListingReply(const wxString& reply);
