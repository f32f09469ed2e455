// The mapping between the queue database's rows and queue items.

#include "interface/app/options.h"
#include "interface/queue/file_item.h"
#include "interface/queue/queue_storage_impl.h"
#include "interface/queue/server_item.h"

#include <sqlite3.h>

#include <climits>

namespace {

// Parameters of the inserts and columns of the selects, by table position.
enum ServerColumn
{
    // server_id is never bound by SaveServerRow, since SQLite assigns the row id; ParseServerRow
    // reads it back as the id it returns.
    server_id,
    server_host,
    server_port,
    server_user,
    server_password,
    server_account,
    server_protocol,
    server_type,
    server_logontype,
    server_timezone_offset,
    server_transfer_mode,
    server_max_connections,
    server_encoding,
    server_bypass_proxy,
    server_post_login_commands,
    server_name
};

enum FileColumn
{
    // file_id is read only, like server_id; file_server holds the id of the owning server row,
    // which SaveServer passes down to each child's insert.
    file_id,
    file_server,
    file_source_file,
    file_target_file,
    file_local_path,
    file_remote_path,
    file_download,
    file_size,
    file_error_count,
    file_priority,
    file_ascii_file,
    file_default_exists_action
};

// Any nonzero kiosk mode counts as on; with no options store it reports off, so credentials are
// then written as they are.
bool KioskModeOn()
{
    COptions* options = COptions::Get();
    return options && options->GetIntOption(OPTION_DEFAULT_KIOSKMODE) != 0;
}

}  // namespace

// Binds every column of insert_server from the item's server and steps it once. Text binds whose
// failure would lose data are folded into `ok`; the integer binds are not checked. Any failure
// resets the statement and writes no row, so the caller's transaction decides what happens next.
bool CQueueStorage::Impl::SaveServerRow(const CServerItem& item, int64_t& id)
{
    const CServer& server = item.GetServer();
    CSqliteStatement& insert = m_statements[insert_server];

    bool ok = insert.BindText(server_host, server.GetHost());
    insert.BindInt(server_port, server.GetPort());
    insert.BindInt(server_protocol, server.GetProtocol());
    insert.BindInt(server_type, server.GetType());

    // In kiosk mode a NORMAL or ACCOUNT logon is stored as ASK with no password or account, so no
    // credential reaches the file; ParseServerRow then reads no password for that row.
    LogonType logonType = server.GetLogonType();
    if (logonType == ANONYMOUS) {
        insert.BindNull(server_user);
        insert.BindNull(server_password);
        insert.BindNull(server_account);
    }
    else {
        ok = insert.BindText(server_user, server.GetUser()) && ok;
        if ((logonType == NORMAL || logonType == ACCOUNT) && KioskModeOn()) {
            logonType = ASK;
            insert.BindNull(server_password);
            insert.BindNull(server_account);
        }
        else if (logonType == NORMAL || logonType == ACCOUNT) {
            ok = insert.BindText(server_password, server.GetPass()) && ok;
            if (logonType == ACCOUNT) {
                ok = insert.BindText(server_account, server.GetAccount()) && ok;
            }
            else {
                insert.BindNull(server_account);
            }
        }
        else {
            // ASK and the other non-anonymous logon types keep only the user name.
            insert.BindNull(server_password);
            insert.BindNull(server_account);
        }
    }
    insert.BindInt(server_logontype, logonType);
    insert.BindInt(server_timezone_offset, server.GetTimezoneOffset());
    // The transfer mode is stored as a word; ParseServerRow maps any word other than "passive" or
    // "active" back to MODE_DEFAULT.
    switch (server.GetPasvMode()) {
    case MODE_ACTIVE:
        insert.BindText(server_transfer_mode, "active");
        break;
    case MODE_PASSIVE:
        insert.BindText(server_transfer_mode, "passive");
        break;
    default:
        insert.BindText(server_transfer_mode, "default");
        break;
    }
    insert.BindInt(server_max_connections, server.GetMaximumMultipleConnections());
    switch (server.GetEncodingType()) {
    case ENCODING_UTF8:
        insert.BindText(server_encoding, "UTF-8");
        break;
    case ENCODING_CUSTOM:
        ok = insert.BindText(server_encoding, server.GetCustomEncoding()) && ok;
        break;
    default:
        insert.BindText(server_encoding, "Auto");
        break;
    }
    const std::vector<wxString>& commands = server.GetPostLoginCommands();
    // Commands are joined with newlines, e.g. {"USER x", "SITE y"} becomes "USER x\nSITE y"; a
    // protocol without post-login commands, or an empty list, stores NULL.
    if (CServer::SupportsPostLoginCommands(server.GetProtocol()) && !commands.empty()) {
        wxString joined;
        for (size_t i = 0; i < commands.size(); ++i) {
            joined += (i ? "\n" : "") + commands[i];
        }
        ok = insert.BindText(server_post_login_commands, joined) && ok;
    }
    else {
        insert.BindNull(server_post_login_commands);
    }
    insert.BindInt(server_bypass_proxy, server.GetBypassProxy() ? 1 : 0);
    insert.BindOptionalText(server_name, server.GetName());

    if (!ok) {
        insert.Reset();
        return false;
    }
    if (!Step(insert_server)) {
        return false;
    }
    // The new id is only recorded in m_newServers and m_newIds here, not given to the item, so a
    // rolled-back save leaves the item's stored id unchanged.
    id = sqlite3_last_insert_rowid(m_db);
    m_newServers.push_back(id);
    m_newIds.emplace_back(const_cast<CServerItem*>(&item), id);
    return true;
}

// Writes the server row, then one row per direct child that is a file or folder; other child types
// get no row. A failed child does not stop the loop, so the result is false when any row failed
// and the rest are still attempted.
bool CQueueStorage::Impl::SaveServer(const CServerItem& item)
{
    int64_t id = 0;
    if (!SaveServerRow(item, id)) {
        return false;
    }
    bool ok = true;
    const int count = item.ChildCount(false);
    for (int i = 0; i < count; ++i) {
        const CQueueItem* child = item.ChildAt(i, false);
        const QueueItemType type = child->GetType();
        if (type == QueueItemType_File || type == QueueItemType_Folder) {
            ok = SaveItem(static_cast<const CFileItem&>(*child), id) && ok;
        }
    }
    return ok;
}

// last_insert_rowid is read right after the item's own insert, after the path inserts, so it is
// the file row's id. Edit items write no row (SaveFileRow returns true for them) and so get no id.
bool CQueueStorage::Impl::SaveItem(const CFileItem& item, int64_t serverId)
{
    const bool ok = item.GetType() == QueueItemType_Folder ? SaveFolderRow(item, serverId) : SaveFileRow(item, serverId);
    if (ok && item.m_editKind == CEditHandler::none) {
        m_newIds.emplace_back(const_cast<CFileItem*>(&item), sqlite3_last_insert_rowid(m_db));
    }
    return ok;
}

bool CQueueStorage::Impl::SaveFileRow(const CFileItem& item, int64_t serverId)
{
    // Returning true with no row is how edit transfers are kept out of the store without failing
    // the save.
    if (item.m_editKind != CEditHandler::none) {
        return true;
    }
    // Path ids come first because they may insert path rows of their own; -1 from either one
    // aborts before any file parameter is bound.
    const int64_t localPath = LocalPathId(item.GetLocalPath());
    const int64_t remotePath = RemotePathId(item.GetRemotePath());
    if (localPath == -1 || remotePath == -1) {
        return false;
    }

    CSqliteStatement& insert = m_statements[insert_file];
    insert.BindInt(file_server, serverId);
    bool ok = insert.BindText(file_source_file, item.GetSourceFile());
    if (item.GetTargetFile()) {
        ok = insert.BindText(file_target_file, *item.GetTargetFile()) && ok;
    }
    else {
        insert.BindNull(file_target_file);
    }
    insert.BindInt(file_local_path, localPath);
    insert.BindInt(file_remote_path, remotePath);
    insert.BindInt(file_download, item.Download() ? 1 : 0);
    // An unknown size (-1), a zero error count and no default action (-1) are stored as NULL;
    // ParseFileRow maps NULL size and action back to -1.
    if (item.GetSize() == -1) {
        insert.BindNull(file_size);
    }
    else {
        insert.BindInt(file_size, item.GetSize());
    }
    if (item.m_errorCount) {
        insert.BindInt(file_error_count, item.m_errorCount);
    }
    else {
        insert.BindNull(file_error_count);
    }
    insert.BindInt(file_priority, item.GetPriority());
    insert.BindInt(file_ascii_file, item.Ascii() ? 1 : 0);
    if (item.m_defaultExistsAction == -1) {
        insert.BindNull(file_default_exists_action);
    }
    else {
        insert.BindInt(file_default_exists_action, item.m_defaultExistsAction);
    }
    if (!ok) {
        insert.Reset();
        return false;
    }
    return Step(insert_file);
}

// A folder row keeps only one path, the local one for a download or the remote one for an upload,
// with -1 bound in the other path column. ParseFileRow recognizes folder rows by that -1.
bool CQueueStorage::Impl::SaveFolderRow(const CFileItem& item, int64_t serverId)
{
    CSqliteStatement& insert = m_statements[insert_file];
    const bool download = item.Download();
    const int64_t localPath = download ? LocalPathId(item.GetLocalPath()) : -1;
    const int64_t remotePath = download ? -1 : RemotePathId(item.GetRemotePath());
    if (localPath == -1 && remotePath == -1) {
        return false;
    }
    insert.BindInt(file_server, serverId);
    bool ok = true;
    if (download) {
        insert.BindNull(file_source_file);
    }
    else {
        // Upload folders store their name in source_file, which ParseFileRow hands back to
        // CFolderItem as its remote file.
        ok = insert.BindText(file_source_file, item.GetRemoteFile());
    }
    insert.BindNull(file_target_file);
    insert.BindInt(file_local_path, localPath);
    insert.BindInt(file_remote_path, remotePath);
    insert.BindInt(file_download, download ? 1 : 0);
    insert.BindNull(file_size);
    if (item.m_errorCount) {
        insert.BindInt(file_error_count, item.m_errorCount);
    }
    else {
        insert.BindNull(file_error_count);
    }
    insert.BindInt(file_priority, item.GetPriority());
    insert.BindNull(file_ascii_file);
    insert.BindNull(file_default_exists_action);
    if (!ok) {
        insert.Reset();
        return false;
    }
    return Step(insert_file);
}

// Returns the id of the path's row, or -1 on failure. It checks the last path first, then
// StoreLocalPath's map, and inserts a row only on a miss. Since m_lastLocalPathId starts at -1,
// the first call always goes to StoreLocalPath; a failure leaves the last-path cache as it was.
int64_t CQueueStorage::Impl::LocalPathId(const CLocalPath& path)
{
    if (m_lastLocalPathId != -1 && path == m_lastLocalPath) {
        return m_lastLocalPathId;
    }
    const int64_t id = StoreLocalPath(path);
    if (id != -1) {
        m_lastLocalPath = path;
        m_lastLocalPathId = id;
    }
    return id;
}

int64_t CQueueStorage::Impl::StoreLocalPath(const CLocalPath& path)
{
    // Keyed by the path's text. A failed bind or step resets the statement and caches nothing, so
    // a later call tries the insert again.
    const wxString& key = path.GetPath();
    const auto it = m_localPathIds.find(key);
    if (it != m_localPathIds.end()) {
        return it->second;
    }
    if (!m_statements[insert_local_path].BindText(1, key) || !Step(insert_local_path)) {
        m_statements[insert_local_path].Reset();
        return -1;
    }
    const int64_t id = sqlite3_last_insert_rowid(m_db);
    m_localPathIds.emplace(key, id);
    return id;
}

// Same caching as LocalPathId, for remote paths.
int64_t CQueueStorage::Impl::RemotePathId(const CServerPath& path)
{
    if (m_lastRemotePathId != -1 && path == m_lastRemotePath) {
        return m_lastRemotePathId;
    }
    const int64_t id = StoreRemotePath(path);
    if (id != -1) {
        m_lastRemotePath = path;
        m_lastRemotePathId = id;
    }
    return id;
}

int64_t CQueueStorage::Impl::StoreRemotePath(const CServerPath& path)
{
    // Keyed by the Serialize() text, which is the same text ReadPaths later hands to Deserialize.
    const wxString key = path.Serialize();
    const auto it = m_remotePathIds.find(key);
    if (it != m_remotePathIds.end()) {
        return it->second;
    }
    if (!m_statements[insert_remote_path].BindText(1, key) || !Step(insert_remote_path)) {
        m_statements[insert_remote_path].Reset();
        return -1;
    }
    const int64_t id = sqlite3_last_insert_rowid(m_db);
    m_remotePathIds.emplace(key, id);
    return id;
}

// Rebuilds both id-to-path maps from the path tables before file rows are parsed. Rows with an id
// of 0 or less, empty text or text that no longer parses are skipped, so file rows that point at
// them come back from ParseFileRow as -1.
void CQueueStorage::Impl::ReadPaths()
{
    m_localPaths.clear();
    m_remotePaths.clear();

    CSqliteStatement& local = m_statements[select_local_paths];
    while (local.Step() == SQLITE_ROW) {
        const int64_t id = local.Int(0);
        const wxString text = local.Text(1);
        CLocalPath path;
        if (id > 0 && !text.empty() && path.SetPath(text)) {
            m_localPaths.emplace(id, path);
        }
    }
    local.Reset();

    CSqliteStatement& remote = m_statements[select_remote_paths];
    while (remote.Step() == SQLITE_ROW) {
        const int64_t id = remote.Int(0);
        const wxString text = remote.Text(1);
        CServerPath path;
        if (id > 0 && !text.empty() && path.Deserialize(text)) {
            m_remotePaths.emplace(id, path);
        }
    }
    remote.Reset();
}

// Rebuilds a CServer from the current select_servers row and returns its id. It returns -1 when a
// value is out of range or a setter rejects it. `server` is reset first, so a failed row leaves it
// partly filled.
int64_t CQueueStorage::Impl::ParseServerRow(CServer& server)
{
    const CSqliteStatement& row = m_statements[select_servers];
    server = CServer();

    const wxString host = row.Text(server_host);
    const int64_t port = row.Int(server_port);
    // The port must fit 1 to 65535 before it is narrowed to unsigned int.
    if (host.empty() || port < 1 || port > 65535 || !server.SetHost(host, static_cast<unsigned int>(port))) {
        return -1;
    }

    const int64_t protocol = row.Int(server_protocol);
    const int64_t type = row.Int(server_type);
    const int64_t logonType = row.Int(server_logontype);
    // Protocol, type and logon type are checked against their enum bounds before the casts below.
    if (protocol < 0 || protocol > INSECURE_FTP || type < 0 || type >= SERVERTYPE_MAX || logonType < 0 ||
        logonType >= LOGONTYPE_MAX) {
        return -1;
    }
    server.SetProtocol(static_cast<ServerProtocol>(protocol));
    server.SetType(static_cast<ServerType>(type));
    server.SetLogonType(static_cast<LogonType>(logonType));

    if (logonType != ANONYMOUS) {
        // Only NORMAL and ACCOUNT read a password, matching what SaveServerRow writes; an ACCOUNT
        // row also needs a non-empty account.
        const bool withPassword = logonType == NORMAL || logonType == ACCOUNT;
        if (!server.SetUser(row.Text(server_user), withPassword ? row.Text(server_password) : wxString())) {
            return -1;
        }
        if (logonType == ACCOUNT) {
            const wxString account = row.Text(server_account);
            if (account.empty() || !server.SetAccount(account)) {
                return -1;
            }
        }
    }

    if (!server.SetTimezoneOffset(static_cast<int>(row.Int(server_timezone_offset)))) {
        return -1;
    }

    const wxString mode = row.Text(server_transfer_mode);
    server.SetPasvMode(mode == "passive" ? MODE_PASSIVE : mode == "active" ? MODE_ACTIVE : MODE_DEFAULT);

    const int64_t maxConnections = row.Int(server_max_connections);
    if (maxConnections < 0 || maxConnections > INT_MAX) {
        return -1;
    }
    server.SetMaximumMultipleConnections(static_cast<int>(maxConnections));

    const wxString encoding = row.Text(server_encoding);
    // Empty text or "Auto" means automatic; any text other than "UTF-8" is taken as a custom
    // encoding name, which the setter may reject.
    if (encoding.empty() || encoding == "Auto") {
        server.SetEncodingType(ENCODING_AUTO);
    }
    else if (encoding == "UTF-8") {
        server.SetEncodingType(ENCODING_UTF8);
    }
    else if (!server.SetEncodingType(ENCODING_CUSTOM, encoding)) {
        return -1;
    }

    if (CServer::SupportsPostLoginCommands(server.GetProtocol())) {
        std::vector<wxString> commands;
        const wxString text = row.Text(server_post_login_commands);
        size_t start = 0;
        // Splits on newlines and drops empty lines, e.g. "a\n\nb": "a" (0..1), skip (2..2), "b"
        // (3..4), then start 5 ends the loop. Empty text yields no commands.
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == wxString::npos) {
                end = text.size();
            }
            if (end > start) {
                commands.push_back(text.Mid(start, end - start));
            }
            start = end + 1;
        }
        if (!server.SetPostLoginCommands(commands)) {
            return -1;
        }
    }

    // Only the value 1 turns proxy bypass on.
    server.SetBypassProxy(row.Int(server_bypass_proxy) == 1);
    server.SetName(row.Text(server_name));
    return row.Int(server_id);
}

// Builds a queued item without parent from the current select_files row, with paths taken from the
// maps ReadPaths filled. Returns the row id, or -1 when a needed path is missing or a value is out
// of range.
int64_t CQueueStorage::Impl::ParseFileRow(std::unique_ptr<CFileItem>& item)
{
    const CSqliteStatement& row = m_statements[select_files];

    const wxString sourceFile = row.Text(file_source_file);
    const wxString targetFile = row.Text(file_target_file);
    const int64_t localPathId = row.Int(file_local_path);
    const int64_t remotePathId = row.Int(file_remote_path);
    const auto local = m_localPaths.find(localPathId);
    const auto remote = m_remotePaths.find(remotePathId);
    const CLocalPath localPath = local != m_localPaths.end() ? local->second : CLocalPath();
    const CServerPath remotePath = remote != m_remotePaths.end() ? remote->second : CServerPath();
    const bool download = row.Int(file_download) != 0;

    // A -1 in either path column marks a folder row as SaveFolderRow writes it; the download flag
    // picks which of the two paths it needs.
    if (localPathId == -1 || remotePathId == -1) {
        if (download) {
            if (localPath.empty()) {
                return -1;
            }
            item = std::make_unique<CFolderItem>(nullptr, true, localPath);
        }
        else {
            if (remotePath.empty()) {
                return -1;
            }
            item = std::make_unique<CFolderItem>(nullptr, true, remotePath, sourceFile);
        }
        return row.Int(file_id);
    }

    // NULL size means unknown (-1) and NULL priority means normal. A size below -1 or a priority
    // outside 0 to QueuePriority_count - 1 rejects the row.
    const int64_t size = row.IsNull(file_size) ? -1 : row.Int(file_size);
    const int64_t errorCount = row.Int(file_error_count);
    const int64_t priority = row.IsNull(file_priority) ? int64_t{QueuePriority_normal} : row.Int(file_priority);
    const bool ascii = row.Int(file_ascii_file) != 0;
    const int64_t action = row.IsNull(file_default_exists_action) ? -1 : row.Int(file_default_exists_action);
    if (sourceFile.empty() || localPath.empty() || remotePath.empty() || size < -1 || priority < 0 ||
        priority >= QueuePriority_count) {
        return -1;
    }

    item = std::make_unique<CFileItem>(nullptr, true, download, sourceFile, targetFile, localPath, remotePath, size);
    item->SetAscii(ascii);
    item->SetPriorityRaw(static_cast<QueuePriority>(priority));
    item->m_errorCount = static_cast<unsigned char>(errorCount);
    // Only stored actions 1 to 7 are taken; any other value leaves the item's default.
    if (action >= 1 && action <= 7) {
        item->m_defaultExistsAction = static_cast<signed char>(action);
    }
    return row.Int(file_id);
}
