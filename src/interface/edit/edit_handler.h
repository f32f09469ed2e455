#pragma once

// Every file the user has opened in another program through the client:
// remote files, downloaded first into a private folder, and local files,
// opened where they are. The handler records where each came from and in
// which stage it is, opens it in the program its type is associated with,
// watches it for saves, asks whether to upload a changed file, uploads it
// through the queue and cleans the copies up. There is one handler per
// client process; everything runs on the GUI thread.
//
// A queue item of an edit transfer carries its file's kind; every ordinary
// transfer carries `none`.

#include "engine/server.h"
#include "engine/server_path.h"
#include "engine/timestamp.h"
#include "interface/edit/edit_directory.h"
#include "interface/edit/open_command.h"

#include <wx/event.h>
#include <wx/timer.h>

#include <cstdint>
#include <list>
#include <vector>

class CQueueView;
class wxWindow;

class CEditHandler final : public wxEvtHandler
{
public:
    enum fileType : unsigned char
    {
        local = 0,
        remote = 1,
        none = 255
    };

    enum fileState
    {
        unknown = -1,  // no such entry (queries only)
        edit,          // open in a program and watched for changes
        download,      // a remote file on its way into the private folder
        upload,        // a changed file on its way up; editing goes on afterwards
        upload_and_remove,
        upload_and_remove_failed,
        removing  // dropped as soon as its copy can be deleted
    };

    // One file handed to Edit(): for a remote file its name on the server,
    // for a local file its full path.
    struct FileData
    {
        wxString name;
        int64_t size{-1};
    };

    struct t_fileData
    {
        wxString name;  // remote: the name on the server; local: the name without folder
        wxString file;  // the full local path: the copy, or the local file itself
        fileState state{unknown};
        CTimestamp modificationTime;  // the file's time when last seen
        CServerPath remotePath;
        CServer server;
        // The file's time when its upload was queued; it becomes the time
        // last seen only once the upload succeeded, so a failed upload is
        // offered again.
        CTimestamp uploadTime;
    };

    static CEditHandler* Create();
    static CEditHandler* Get();
    // Stops the timers, removes every file and the private folder and
    // destroys the handler.
    void Release();

    // The queue that runs the transfers and reports their ends here.
    void SetQueue(CQueueView* queue);

    // The private folder with a trailing "/", made on the first call; empty
    // when it cannot be made.
    wxString GetLocalDirectory();
    // A free path in the private folder for a remote file's name; empty
    // when there is none.
    wxString GetTemporaryFile(wxString name);

    // Registers a file. A remote file's `fileName` becomes its copy's path;
    // a local file's program is started here.
    bool AddFile(fileType type, wxString& fileName, const CServerPath& remotePath, const CServer& server);
    // True when the entry is gone or was never there.
    bool Remove(const wxString& localFile);
    bool Remove(const wxString& name, const CServerPath& remotePath, const CServer& server);
    // True when both lists are empty afterwards.
    bool RemoveAll(bool force);
    // Drops the remote entries in upload_and_remove_failed (of `server`
    // when given); any other state is refused.
    bool RemoveAll(fileState state, const CServer* server = nullptr);
    // A local file whose upload and unedit failed is edited again, when the
    // user gives that upload up: watched, and its unsent change offered
    // for upload once more. False for an entry in any other state.
    bool ReturnToEditing(const wxString& localFile);

    int GetFileCount(fileType type, fileState state, const CServer* server = nullptr) const;
    fileState GetFileState(const wxString& localFile) const;
    fileState GetFileState(const wxString& name, const CServerPath& remotePath, const CServer& server) const;
    const std::list<t_fileData>& GetFiles(fileType type) const { return m_fileDataList[type == remote ? 1 : 0]; }

    // Opens files; true when every one was opened or queued.
    bool Edit(fileType type, const std::vector<FileData>& files, const CServerPath& remotePath, const CServer& server,
              wxWindow* parent);
    bool EditFile(fileType type, const wxString& name, const CServerPath& remotePath, const CServer& server,
                  int64_t size, wxWindow* parent);

    // The command line that the settings give for the file (the user's
    // associations, the system's, the default editor); empty when none.
    // When the program does not exist, the text names what is missing.
    wxString GetOpenCommand(const wxString& file, bool& programExists);
    // The same with the argument vector that is started.
    OpenCommand FindOpenCommand(const wxString& file);
    OpenCommand GetCustomAssociation(const wxString& file);

    // Starts the program of an entry in state edit.
    bool StartEditing(const wxString& localFile);
    bool StartEditing(const wxString& name, const CServerPath& remotePath, const CServer& server);

    // Looks for saved files and asks whether to upload them; deferred, it
    // only queues the check.
    void CheckForModifications(bool deferred = false);

    // Queues the upload of an entry in edit or upload_and_remove_failed.
    bool UploadFile(const wxString& localFile, bool unedit);
    bool UploadFile(const wxString& name, const CServerPath& remotePath, const CServer& server, bool unedit);

    // The queue reports the end of an edited file's transfer here.
    void FinishTransfer(bool successful, const wxString& localFile);
    void FinishTransfer(bool successful, const wxString& name, const CServerPath& remotePath, const CServer& server);
    // The queue reports a transfer that the user removed before it started:
    // a download ends as a failed one; an upload, also one to unedit, leaves
    // the file edited as before, its unsent change offered again.
    void TransferRemoved(const wxString& localFile);
    void TransferRemoved(const wxString& name, const CServerPath& remotePath, const CServer& server);

    // The check for saves runs every 15 s while some file is being edited.
    bool IsCheckTimerRunning() const { return m_timer.IsRunning(); }

private:
    CEditHandler();
    ~CEditHandler() override;

    using Entries = std::list<t_fileData>;
    Entries& List(fileType type) { return m_fileDataList[type == remote ? 1 : 0]; }
    Entries::iterator FindLocal(const wxString& localFile);
    Entries::iterator FindRemote(const wxString& name, const CServerPath& remotePath, const CServer& server);
    Entries::const_iterator FindRemote(const wxString& name, const CServerPath& remotePath,
                                       const CServer& server) const;

    bool FilenameExists(const wxString& file);
    // Drops a remote entry when its copy is gone or can be deleted, else
    // sets it to removing; true when dropped.
    bool DropRemote(Entries::iterator entry);

    bool StartEditing(t_fileData& data);
    // Answers with the new-association dialog, the dangerous-file question
    // and the already-open dialog; `remembered` is the batch's answer.
    bool DoEdit(fileType type, const FileData& file, const CServerPath& remotePath, const CServer& server,
                wxWindow* parent, size_t fileCount, int& remembered);
    bool CanOpen(fileType type, const wxString& name, OpenCommand& command, bool& dangerous);
    // 1 reopen, 2 download again, -1 cancelled; `always`: for the rest of
    // the batch.
    int ChooseForOpenFile(fileType type, const wxString& name, size_t fileCount, wxWindow* parent, bool& always);

    void SetTimerState();
    void DoCheckForModifications();
    bool CheckList(fileType type);
    // wxID_YES, wxID_NO, or -1 when the question cannot be shown.
    int DisplayChangeNotification(fileType type, const t_fileData& data, bool& remove);
    bool UploadFile(fileType type, Entries::iterator entry, bool unedit);

    void OnTimer(wxTimerEvent& event);
    void OnChangedFileEvent(wxCommandEvent& event);

    CEditDirectory m_directory;
    Entries m_fileDataList[2];
    CQueueView* m_pQueue{};
    wxTimer m_timer;
    wxTimer m_busyTimer;
    bool m_checking{};
};
