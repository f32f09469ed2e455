#pragma once

// One file transfer of the queue; CFolderItem, a directory to create.

#include "engine/local/local_path.h"
#include "engine/server_path.h"
#include "interface/edit/edit_handler.h"
#include "interface/queue/queue_item.h"

#include <cstdint>
#include <list>
#include <optional>

struct t_EngineData;
class CServerItem;

enum QueueStatusMessage : signed char
{
    QueueStatus_none,
    QueueStatus_incorrect_password,
    QueueStatus_timeout,
    QueueStatus_disconnecting,
    QueueStatus_disconnected,
    QueueStatus_connecting,
    QueueStatus_connection_failed,
    QueueStatus_interrupted,
    QueueStatus_wait_browsing,
    QueueStatus_wait_password,
    QueueStatus_local_file_unwriteable,
    QueueStatus_could_not_start,
    QueueStatus_transferring,
    QueueStatus_creating_dir,

    QueueStatus_count
};

class CFileItem : public CQueueItem
{
public:
    enum Flags : unsigned char
    {
        flag_download = 0x01,
        flag_active = 0x02,
        flag_made_progress = 0x04,
        flag_queued = 0x08,
        flag_remove = 0x10,
        flag_ascii = 0x20
    };

    // A non-empty target name is kept, even one equal to the source name.
    CFileItem(CServerItem* parent, bool queued, bool download, const wxString& sourceFile,
              const wxString& targetFile, const CLocalPath& localPath, const CServerPath& remotePath,
              int64_t size);
    ~CFileItem() override;

    void SetPriority(QueuePriority priority) override;
    bool TryRemoveAll() override;
    // A "File" element, unless the item is an edit transfer.
    void SaveItem(TiXmlElement* element) const override;
    QueueItemType GetType() const override { return QueueItemType_File; }

    // On: a status row below the item; off: the row goes.
    virtual void SetActive(bool active);

    bool queued() const { return m_flags & flag_queued; }
    bool Download() const { return m_flags & flag_download; }
    bool IsActive() const { return m_flags & flag_active; }
    bool MadeProgress() const { return m_flags & flag_made_progress; }
    void SetMadeProgress(bool made) { SetFlag(flag_made_progress, made); }
    bool PendingRemoval() const { return m_flags & flag_remove; }
    bool Ascii() const { return m_flags & flag_ascii; }
    void SetAscii(bool ascii) { SetFlag(flag_ascii, ascii); }
    unsigned char GetFlags() const { return m_flags; }

    QueuePriority GetPriority() const { return m_priority; }
    // Only before the item is added to its server item.
    void SetPriorityRaw(QueuePriority priority) { m_priority = priority; }

    const wxString& GetSourceFile() const { return m_sourceFile; }
    const std::optional<wxString>& GetTargetFile() const { return m_targetFile; }
    // An empty name, or one equal to the source name, removes the target name.
    void SetTargetFile(const wxString& name);
    // The name at the local side: a download's target (or source), an
    // upload's source.
    const wxString& GetLocalFile() const;
    // The name at the remote side: an upload's target (or source), a
    // download's source.
    const wxString& GetRemoteFile() const;

    const CLocalPath& GetLocalPath() const { return m_localPath; }
    const CServerPath& GetRemotePath() const { return m_remotePath; }
    int64_t GetSize() const { return m_size; }
    void SetSize(int64_t size) { m_size = size; }

    QueueStatusMessage GetStatusMessage() const { return m_statusMessage; }
    void SetStatusMessage(QueueStatusMessage message) { m_statusMessage = message; }
    // The translated text of the status message.
    const wxString& StatusMessageText() const;

    unsigned char m_errorCount{};
    unsigned char m_editKind{CEditHandler::none};
    signed char m_defaultExistsAction{-1};
    signed char m_oneTimeAction{-1};
    t_EngineData* m_pEngineData{};
    // The furthest point of the file that any ended attempt reached, -1
    // before the first; an attempt that gets no further counts as failed.
    int64_t m_furthestOffset{-1};

protected:
    friend class CServerItem;

    void SetFlag(unsigned char flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }
    CServerItem* ServerParent() const;

    QueuePriority m_priority{QueuePriority_normal};
    unsigned char m_flags{};
    QueueStatusMessage m_statusMessage{QueueStatus_none};

    wxString m_sourceFile;
    std::optional<wxString> m_targetFile;
    CLocalPath m_localPath;
    CServerPath m_remotePath;
    int64_t m_size{-1};

    // Where the item stands in its server item's lists.
    std::list<CFileItem*>::iterator m_listEntry;
    bool m_inFileList{};
    bool m_listQueued{};
    QueuePriority m_listPriority{QueuePriority_normal};
};

class CFolderItem final : public CFileItem
{
public:
    // A local directory to create for a download.
    CFolderItem(CServerItem* parent, bool queued, const CLocalPath& localPath);
    // A remote directory to create for an upload: `name` inside `remotePath`
    // (`remotePath` itself when the name is empty).
    CFolderItem(CServerItem* parent, bool queued, const CServerPath& remotePath, const wxString& name);

    void SaveItem(TiXmlElement* element) const override;
    QueueItemType GetType() const override { return QueueItemType_Folder; }
    // Only the flag: a folder gets no status row.
    void SetActive(bool active) override;
};
