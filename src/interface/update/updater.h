#pragma once

// The update check: asks the update service over HTTPS which builds are
// newer, chooses the one the user's settings ask for, downloads its
// installer with resume into a private temporary file, verifies its size
// and SHA-512 hash and places it in the Downloads folder. The installer is
// never run. Everything runs on the GUI thread; the bytes come through an
// engine of the updater's own.
//
// Trust: the check trusts the pinned root of the update service alone; the
// installer download trusts what every other connection trusts. Either way
// a certificate is trusted exactly when its chain and name verified.

#include "interface/update/update_handler.h"

#include <wx/datetime.h>
#include <wx/event.h>
#include <wx/timer.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class CCommand;
class CKestrelonEngine;
class CKestrelonEngineContext;
class CNotification;
class COperationNotification;
class CDataNotification;
class wxKsEvent;

struct t_version_information
{
    t_build stable_;
    t_build beta_;
    t_build nightly_;
    // A copy of the one chosen for the user; empty when none.
    t_build available_;
    wxString changelog_;
};

class CUpdater final : public wxEvtHandler
{
public:
    // The engine runs on `context`, which must outlive the updater.
    explicit CUpdater(CKestrelonEngineContext& context);
    ~CUpdater() override;

    CUpdater(const CUpdater&) = delete;
    CUpdater& operator=(const CUpdater&) = delete;

    // (Re)initialises from the options: the stored reply is parsed again
    // (which may reuse, verify or resume an installer), a due check starts,
    // the hourly timer runs. Nothing while a check or download runs. The
    // first updater initialised becomes the global one.
    void Init();

    // The global updater, or null.
    static CUpdater* GetInstance();

    void AddHandler(CUpdateHandler& handler);
    void RemoveHandler(CUpdateHandler& handler);

    // Starts a check now; true when checking afterwards.
    bool StartCheck();
    // What the dialog calls when it opens and on its retry links.
    void CheckOrRetry();

    UpdateCheckState GetState() const { return state_; }
    t_build AvailableBuild() const { return version_information_.available_; }
    wxString GetLog() const { return log_; }
    wxString GetChangelog() const { return version_information_.changelog_; }
    // The verified installer in state ready, else empty.
    wxString DownloadedFile() const;
    uint64_t BytesDownloaded() const;

    // Whether an automatic check is due at `now` (local time).
    bool IsCheckDue(const wxDateTime& now) const;
    // The address of the check with its query.
    wxString BuildCheckUrl() const;

    // The installer's file name of an address: the text after its last "/",
    // cut before "?" or "#", ":" replaced by "_"; empty when there is none.
    static wxString GetFilename(const wxString& url);
    // The place in the Downloads folder for the build's installer: its name,
    // or with " (n)" before the extension when taken (n from 2 to 99; empty
    // after that). With `allowExisting`, a taken name whose file verifies
    // is the answer.
    wxString GetLocalFile(const t_build& build, bool allowExisting);
    // Whether the file has the size and SHA-512 hash (any letter case).
    bool VerifyChecksum(const wxString& file, uint64_t size, const wxString& hash);

private:
    void SetState(UpdateCheckState state);
    void StartCheckIfDue();
    bool IsUpdatableBuild() const;

    // Queues disconnect, connect and download of `url` into `localFile`
    // (empty: the data come as notifications) and sends the first. 1 when
    // it runs, 2 when the address names no HTTP(S) file.
    int Download(const wxString& url, const wxString& localFile);
    int SendPendingCommands();

    void OnEngineEvent(wxKsEvent& event);
    void OnTimer(wxTimerEvent& event);
    void ProcessNotification(std::unique_ptr<CNotification> notification);
    void ProcessOperation(const COperationNotification& operation);
    void OnDataNotification(CDataNotification& data);

    void ParseVersionInformation();
    void SelectAvailableBuild();

    UpdateCheckState ProcessFinishedCheck(bool allowDownload);
    UpdateCheckState ProcessFinishedDownload();
    // The temporary file of the available build in the user's private
    // cache folder; empty when that folder is not safe to use.
    wxString GetTempFile() const;

    bool DebugLogging() const;

    UpdateCheckState state_{UpdateCheckState::idle};
    wxString local_file_;
    std::unique_ptr<CKestrelonEngine> engine_;
    bool pin_certificate_{false};
    wxString raw_version_information_;
    t_version_information version_information_;
    // Removed observers leave an empty slot for the next one.
    std::vector<CUpdateHandler*> handlers_;
    wxString log_;
    wxTimer timer_;
    std::deque<std::unique_ptr<CCommand>> pending_commands_;
    // Operations cancelled whose end has not come yet: what they still
    // report belongs to no check.
    int cancelled_operations_{0};
};
