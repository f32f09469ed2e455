#pragma once

// The operation records of the SFTP connection.

#include "engine/directory_listing.h"
#include "engine/directory_listing_parser.h"
#include "engine/ftp_change_dir.h"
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
