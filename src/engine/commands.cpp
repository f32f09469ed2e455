/*
 * Defines the command constructors, which copy their arguments into fields, and the validity
 * rules: each rule checks that the paths, names and lists the command needs are not empty, apart
 * from the list and mkdir rules, which add their own conditions.
 */
#include "engine/commands.h"

CConnectCommand::CConnectCommand(const CServer& server, bool retry_connecting)
    : m_server(server)
    , m_retry_connecting(retry_connecting)
{
}

// An empty path and sub directory: valid unless the flags hold LIST_FLAG_LINK or both refresh and
// avoid.
CListCommand::CListCommand(int flags)
    : m_flags(flags)
{
}

CListCommand::CListCommand(const CServerPath& path, const wxString& subDir, int flags)
    : m_path(path)
    , m_subDir(subDir)
    , m_flags(flags)
{
}

bool CListCommand::valid() const
{
    // A sub directory needs a base path, and a link needs a sub directory to enter.
    if (m_path.empty() && !m_subDir.empty()) {
        return false;
    }
    if ((m_flags & LIST_FLAG_LINK) && m_subDir.empty()) {
        return false;
    }
    const int refreshAndAvoid = LIST_FLAG_REFRESH | LIST_FLAG_AVOID;
    // Refresh and avoid together are refused: flags 0x3 fail, 0x1 or 0x2 alone pass.
    return (m_flags & refreshAndAvoid) != refreshAndAvoid;
}

CFileTransferCommand::CFileTransferCommand(const wxString& localFile, const CServerPath& remotePath,
                                           const wxString& remoteFile, bool download,
                                           const t_transferSettings& transferSettings)
    : m_localFile(localFile)
    , m_remotePath(remotePath)
    , m_remoteFile(remoteFile)
    , m_download(download)
    , m_transferSettings(transferSettings)
{
}

CDeleteCommand::CDeleteCommand(const CServerPath& path, const std::vector<wxString>& files)
    : m_path(path)
    , m_files(files)
{
}

bool CDeleteCommand::valid() const
{
    // The file names themselves are not checked, only that there is at least one.
    return !m_path.empty() && !m_files.empty();
}

CRemoveDirCommand::CRemoveDirCommand(const CServerPath& path, const wxString& subDir)
    : m_path(path)
    , m_subDir(subDir)
{
}

bool CRemoveDirCommand::valid() const
{
    return !m_path.empty() && !m_subDir.empty();
}

CMkdirCommand::CMkdirCommand(const CServerPath& path)
    : m_path(path)
{
}

bool CMkdirCommand::valid() const
{
    return !m_path.empty() && m_path.HasParent();
}

CRenameCommand::CRenameCommand(const CServerPath& fromPath, const wxString& fromFile, const CServerPath& toPath,
                               const wxString& toFile)
    : m_fromPath(fromPath)
    , m_toPath(toPath)
    , m_fromFile(fromFile)
    , m_toFile(toFile)
{
}

bool CRenameCommand::valid() const
{
    return !m_fromPath.empty() && !m_toPath.empty() && !m_fromFile.empty() && !m_toFile.empty();
}

CChmodCommand::CChmodCommand(const CServerPath& path, const wxString& file, const wxString& permission)
    : m_path(path)
    , m_file(file)
    , m_permission(permission)
{
}

bool CChmodCommand::valid() const
{
    return !m_path.empty() && !m_file.empty() && !m_permission.empty();
}

CRawCommand::CRawCommand(const wxString& command)
    : m_command(command)
{
}

bool CRawCommand::valid() const
{
    // Only emptiness is checked; the text goes to the server as given.
    return !m_command.empty();
}
