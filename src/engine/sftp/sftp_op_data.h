#pragma once

// The operation records of the SFTP connection.

#include "engine/ftp/ftp_change_dir.h"
#include "engine/listing/directory_listing.h"
#include "engine/listing/directory_listing_parser.h"
#include "engine/mkdir_op_data.h"
#include "engine/op_data.h"
#include "engine/server_path.h"

#include <wx/string.h>

#include <deque>
#include <memory>
#include <optional>

enum SftpConnectState : int
{
    sftp_connect_greeting = 0,  // waiting for the program's greeting
    sftp_connect_proxy = 1,     // the "proxy" line
    sftp_connect_keyfiles = 2,  // a "keyfile" line per key file
    sftp_connect_open = 3       // "open", with its questions
};

class CSftpConnectOpData final : public COpData
{
public:
    CSftpConnectOpData()
        : COpData(static_cast<int>(Command::connect))
    {
        opState = sftp_connect_greeting;
    }

    // The challenge last answered with the stored password.
    std::optional<wxString> lastChallenge;
    // The user refused the host key: the connect ends as a critical error.
    bool criticalFailure{false};
    // The key files still to be sent.
    std::deque<wxString> keyFiles;
};

enum SftpChangeDirState : int
{
    sftp_cwd_pwd = 1,    // "pwd"
    sftp_cwd_path = 2,   // "cd" with the full path
    sftp_cwd_subdir = 3  // "cd" with the sub directory
};

class CSftpChangeDirOpData final : public CChangeDirOpData
{
};

enum SftpListState : int
{
    sftp_list_cwd = 1,  // waiting for the change of directory
    sftp_list_list = 2  // "ls" sent, entries arriving
};

class CSftpListOpData final : public COpData
{
public:
    CSftpListOpData()
        : COpData(static_cast<int>(Command::list))
    {
        opState = sftp_list_cwd;
    }

    std::unique_ptr<CDirectoryListingParser> pParser;
    // Empty: the current directory.
    CServerPath path;
    wxString subDir;
    // Do not answer from the directory cache.
    bool refresh{false};
    // List the current directory when the path cannot be entered.
    bool fallbackToCurrent{false};
    CDirectoryListing directoryListing;
};

enum SftpTransferState : int
{
    sftp_transfer_cwd = 1,      // waiting for the change of directory
    sftp_transfer_list = 2,     // waiting for a listing of the directory
    sftp_transfer_mtime = 3,    // "mtime" sent
    sftp_transfer_transfer = 4, // "get" or "put" sent
    sftp_transfer_chmtime = 5   // "chmtime" sent
};

class CSftpFileTransferOpData final : public CFileTransferOpData
{
public:
    CSftpFileTransferOpData(bool download, const wxString& local, const wxString& remote, const CServerPath& path)
        : CFileTransferOpData(download, local, remote, path)
    {
        opState = sftp_transfer_cwd;
    }

    // An upload's local modification time, for "chmtime".
    CTimestamp localTime;
    // The directory could not be entered: the file goes by its full path.
    bool tryAbsolutePath{false};
    // "get" or "put" was written.
    bool transferInitiated{false};
    // Bytes the program reported since then, and whether the status has
    // been marked as having made progress.
    int64_t bytesMoved{0};
    bool madeProgress{false};
};

class CSftpDeleteOpData final : public COpData
{
public:
    CSftpDeleteOpData()
        : COpData(static_cast<int>(Command::del))
    {
    }

    CServerPath path;
    // The names still to delete; the front one is being deleted.
    std::deque<wxString> files;
    // A listing notification for `path` is due.
    bool needSendListing{false};
    bool deleteFailed{false};
    // When the last listing notification went out (monotonic milliseconds);
    // the delete's start before the first.
    int64_t lastListingNotification{0};
};

class CSftpRemoveDirOpData final : public COpData
{
public:
    CSftpRemoveDirOpData()
        : COpData(static_cast<int>(Command::removedir))
    {
    }

    CServerPath path;
    wxString subDir;
};

enum SftpMkdirState : int
{
    sftp_mkdir_findparent = 1,  // "cd" into the probe position
    sftp_mkdir_mkdsub = 2,      // "mkdir" of the front segment
    sftp_mkdir_cwdsub = 3,      // "cd" into the segment just made
    sftp_mkdir_tryfull = 4      // "mkdir" of the whole path
};

class CSftpRenameOpData final : public COpData
{
public:
    explicit CSftpRenameOpData(const CRenameCommand& command)
        : COpData(static_cast<int>(Command::rename))
        , cmd(command)
    {
        opState = 1;
    }

    CRenameCommand cmd;
    // The old directory could not be entered: full names.
    bool useAbsolute{false};
};

class CSftpChmodOpData final : public COpData
{
public:
    explicit CSftpChmodOpData(const CChmodCommand& command)
        : COpData(static_cast<int>(Command::chmod))
        , cmd(command)
    {
        opState = 1;
    }

    CChmodCommand cmd;
    bool useAbsolute{false};
};
