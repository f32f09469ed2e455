#pragma once

// Commands: the only way the interface asks an engine for work. A command is
// a plain value that holds what its operation needs, tells its identifier
// and whether it is complete enough to run; it does no work itself. The
// engine keeps a clone of its own while the command runs, so the caller may
// drop or change its object at once.

#include "engine/server.h"
#include "engine/server_path.h"

#include <wx/string.h>

#include <memory>
#include <vector>

// Control connections number their internal operations on from `raw`.
enum class Command : int
{
    none = 0,  // no command: an operation that belongs to none ended
    connect = 1,
    disconnect = 2,
    list = 3,
    transfer = 4,
    del = 5,
    removedir = 6,
    mkdir = 7,
    rename = 8,
    chmod = 9,
    raw = 10,
    // Internal sub-operations of the protocols.
    changedir = 11,
    rawtransfer = 12
};

class CCommand
{
public:
    CCommand() = default;
    virtual ~CCommand() = default;

    virtual Command GetId() const = 0;
    // A new copy of the whole command; paths share their segments.
    virtual std::unique_ptr<CCommand> Clone() const = 0;
    virtual bool valid() const { return true; }

protected:
    CCommand(const CCommand&) = default;
    CCommand& operator=(const CCommand&) = delete;
};

// Supplies the identifier and Clone() of a concrete command, which then only
// declares its fields, its constructor and its validity rule.
template<typename Derived, Command id>
class CCommandHelper : public CCommand
{
public:
    Command GetId() const final { return id; }

    std::unique_ptr<CCommand> Clone() const final
    {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }

protected:
    CCommandHelper() = default;
    CCommandHelper(const CCommandHelper&) = default;
};

// A command without fields.
template<Command id>
class CBasicCommand final : public CCommandHelper<CBasicCommand<id>, id>
{
};

using CDisconnectCommand = CBasicCommand<Command::disconnect>;

class CConnectCommand final : public CCommandHelper<CConnectCommand, Command::connect>
{
public:
    explicit CConnectCommand(const CServer& server, bool retry_connecting = true);

    const CServer& GetServer() const { return m_server; }
    bool RetryConnecting() const { return m_retry_connecting; }

private:
    CServer m_server;
    bool m_retry_connecting;
};

// Bits of a list command's flags.
enum : int
{
    // Ask the server even when the directory cache holds the listing.
    LIST_FLAG_REFRESH = 0x1,
    // A listing found in the cache is not announced.
    LIST_FLAG_AVOID = 0x2,
    // When the directory cannot be entered, list the current one.
    LIST_FLAG_FALLBACK_CURRENT = 0x4,
    // The sub directory is a link to be entered as a directory.
    LIST_FLAG_LINK = 0x8
};

class CListCommand final : public CCommandHelper<CListCommand, Command::list>
{
public:
    // Lists the server's current directory.
    explicit CListCommand(int flags = 0);
    CListCommand(const CServerPath& path, const wxString& subDir = wxString(), int flags = 0);

    const CServerPath& GetPath() const { return m_path; }
    const wxString& GetSubDir() const { return m_subDir; }
    int GetFlags() const { return m_flags; }

    bool valid() const override;

private:
    CServerPath m_path;
    wxString m_subDir;
    int m_flags;
};

struct t_transferSettings
{
    bool binary{true};  // false: ASCII mode
};

class CFileTransferCommand final : public CCommandHelper<CFileTransferCommand, Command::transfer>
{
public:
    CFileTransferCommand(const wxString& localFile, const CServerPath& remotePath, const wxString& remoteFile,
                         bool download, const t_transferSettings& transferSettings);

    const wxString& GetLocalFile() const { return m_localFile; }
    const CServerPath& GetRemotePath() const { return m_remotePath; }
    const wxString& GetRemoteFile() const { return m_remoteFile; }
    bool Download() const { return m_download; }
    const t_transferSettings& GetTransferSettings() const { return m_transferSettings; }

private:
    wxString m_localFile;
    CServerPath m_remotePath;
    wxString m_remoteFile;
    bool m_download;
    t_transferSettings m_transferSettings;
};

// Deletes files of one directory.
class CDeleteCommand final : public CCommandHelper<CDeleteCommand, Command::del>
{
public:
    CDeleteCommand(const CServerPath& path, const std::vector<wxString>& files);

    const CServerPath& GetPath() const { return m_path; }
    const std::vector<wxString>& GetFiles() const { return m_files; }

    bool valid() const override;

private:
    CServerPath m_path;
    std::vector<wxString> m_files;
};

class CRemoveDirCommand final : public CCommandHelper<CRemoveDirCommand, Command::removedir>
{
public:
    CRemoveDirCommand(const CServerPath& path, const wxString& subDir);

    const CServerPath& GetPath() const { return m_path; }
    const wxString& GetSubDir() const { return m_subDir; }

    bool valid() const override;

private:
    CServerPath m_path;
    wxString m_subDir;
};

// Creates the directory the path names.
class CMkdirCommand final : public CCommandHelper<CMkdirCommand, Command::mkdir>
{
public:
    explicit CMkdirCommand(const CServerPath& path);

    const CServerPath& GetPath() const { return m_path; }

    // The path must lie below something: below the root where the syntax
    // has one, else at least two segments deep.
    bool valid() const override;

private:
    CServerPath m_path;
};

class CRenameCommand final : public CCommandHelper<CRenameCommand, Command::rename>
{
public:
    CRenameCommand(const CServerPath& fromPath, const wxString& fromFile, const CServerPath& toPath,
                   const wxString& toFile);

    const CServerPath& GetFromPath() const { return m_fromPath; }
    const CServerPath& GetToPath() const { return m_toPath; }
    const wxString& GetFromFile() const { return m_fromFile; }
    const wxString& GetToFile() const { return m_toFile; }

    bool valid() const override;

private:
    CServerPath m_fromPath;
    CServerPath m_toPath;
    wxString m_fromFile;
    wxString m_toFile;
};

class CChmodCommand final : public CCommandHelper<CChmodCommand, Command::chmod>
{
public:
    CChmodCommand(const CServerPath& path, const wxString& file, const wxString& permission);

    const CServerPath& GetPath() const { return m_path; }
    const wxString& GetFile() const { return m_file; }
    const wxString& GetPermission() const { return m_permission; }

    bool valid() const override;

private:
    CServerPath m_path;
    wxString m_file;
    wxString m_permission;
};

// A command text sent to the server as it is.
class CRawCommand final : public CCommandHelper<CRawCommand, Command::raw>
{
public:
    explicit CRawCommand(const wxString& command);

    const wxString& GetCommand() const { return m_command; }

    bool valid() const override;

private:
    wxString m_command;
};
