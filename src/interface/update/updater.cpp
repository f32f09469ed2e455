/*
 * Runs the update check as a state machine on the GUI thread. Init, the hourly timer and the
 * dialog's CheckOrRetry lead to StartCheck, which queues disconnect, connect and transfer commands
 * on the updater's own engine. The engine's notifications come back through OnEngineEvent, where
 * the check's data are collected into the raw reply and each finished operation sends the next
 * queued command. When the queue is done, ProcessFinishedCheck or ProcessFinishedDownload picks
 * the next state, and SetState tells the registered handlers. The last check time is kept in the
 * options.
 */
#include "interface/update/updater.h"

#include "engine/commands.h"
#include "engine/dependencies.h"
#include "engine/kestrelon_engine.h"
#include "engine/ks_event.h"
#include "engine/notification.h"
#include "engine/option_index.h"
#include "engine/reply_codes.h"
#include "engine/server.h"
#include "engine/server_path.h"
#include "interface/app/buildinfo.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/update/cpu_features.h"
#include "interface/update/update_service.h"

#include <wx/intl.h>

namespace {

// The global updater returned by GetInstance: set by the first Init while it is null, and cleared
// when that updater is destroyed.
CUpdater* g_instance = nullptr;

// One hour in milliseconds (3,600,000); each tick starts a check only when IsCheckDue says so.
constexpr int kTimerInterval = 1000 * 60 * 60;
// Upper bound, in bytes, of the version information collected in one check (128 KiB); more makes
// the check fail.
constexpr size_t kMaxVersionInformation = 131072;
// Format of the stored last check time; IsCheckDue requires the whole stored text to match it.
constexpr char kLastCheckFormat[] = "%Y-%m-%d %H:%M:%S";

}  // namespace

CUpdater::CUpdater(CKestrelonEngineContext& context)
    : engine_(std::make_unique<CKestrelonEngine>(context))
    , timer_(this)
{
    engine_->Init(this);
    Bind(EVT_ENGINE_NOTIFICATION, &CUpdater::OnEngineEvent, this);
    // Only this updater's own timer is bound, by its id.
    Bind(wxEVT_TIMER, &CUpdater::OnTimer, this, timer_.GetId());
}

CUpdater::~CUpdater()
{
    // Only the global updater clears the global pointer, so destroying a second updater leaves the
    // first in place.
    if (g_instance == this) {
        g_instance = nullptr;
    }
    timer_.Stop();
    pending_commands_.clear();
    engine_.reset();
}

CUpdater* CUpdater::GetInstance()
{
    return g_instance;
}

void CUpdater::Init()
{
    // A running check or download keeps its state and reply; Init then does nothing, including the
    // timer and the global pointer.
    if (state_ == UpdateCheckState::checking || state_ == UpdateCheckState::downloading) {
        return;
    }
    // The stored reply is parsed as if a check had just finished, so a known new version, a
    // verified installer or a partial download is picked up at start; with true, resuming the
    // download may begin at once.
    raw_version_information_ = COptions::Get()->GetStringOption(OPTION_UPDATECHECK_NEWVERSION);
    SetState(ProcessFinishedCheck(true));

    StartCheckIfDue();
    timer_.Start(kTimerInterval);

    if (!g_instance) {
        g_instance = this;
    }
}

void CUpdater::AddHandler(CUpdateHandler& handler)
{
    // A handler that is already registered is not added twice.
    for (CUpdateHandler*& slot : handlers_) {
        if (slot == &handler) {
            return;
        }
    }
    // Slots emptied by RemoveHandler are reused before the vector grows.
    for (CUpdateHandler*& slot : handlers_) {
        if (!slot) {
            slot = &handler;
            return;
        }
    }
    handlers_.push_back(&handler);
}

void CUpdater::RemoveHandler(CUpdateHandler& handler)
{
    for (CUpdateHandler*& slot : handlers_) {
        if (slot == &handler) {
            // The slot is only nulled, never erased, so the indices used by the loop in SetState
            // stay valid while an observer removes itself.
            slot = nullptr;
        }
    }
}

bool CUpdater::IsCheckDue(const wxDateTime& now) const
{
    // A missing, unparseable, partly parsed or future last check time counts as due, so a broken
    // or skewed setting never stops checks.
    const wxString lastText = COptions::Get()->GetStringOption(OPTION_UPDATECHECK_LASTDATE);
    if (lastText.empty()) {
        return true;
    }
    wxDateTime last;
    wxString::const_iterator end;
    if (!last.ParseFormat(lastText, kLastCheckFormat, &end) || end != lastText.end() || !last.IsValid()) {
        return true;
    }
    const wxTimeSpan span = now - last;
    if (span.IsNegative()) {
        return true;
    }
    int days = 1;
    // Unstable versions check daily; other builds use the interval option in days. Example: last
    // check 2 days 23 hours ago, interval 3: GetDays gives 2, so the check is not due.
    if (!CBuildInfo::IsUnstableVersion(CUpdateService::Get().version)) {
        days = COptions::Get()->GetIntOption(OPTION_UPDATECHECK_INTERVAL);
    }
    return span.GetDays() >= days;
}

void CUpdater::StartCheckIfDue()
{
    // Only an idle or failed updater starts a check on its own; a known new version or a ready
    // installer waits for the dialog.
    if (state_ != UpdateCheckState::idle && state_ != UpdateCheckState::failed) {
        return;
    }
    COptions& options = *COptions::Get();
    // Either the default-disable option or the user's check option turned off stops automatic
    // checks; StartCheck itself ignores both.
    if (options.GetIntOption(OPTION_DEFAULT_DISABLEUPDATECHECK) != 0 ||
        !options.GetIntOption(OPTION_UPDATECHECK)) {
        return;
    }
    if (IsCheckDue(wxDateTime::Now())) {
        StartCheck();
    }
}

void CUpdater::OnTimer(wxTimerEvent&)
{
    StartCheckIfDue();
}

void CUpdater::CheckOrRetry()
{
    const t_build available = version_information_.available_;
    // A check restarts when nothing is known, the last check failed, the interval has passed, a
    // new version with an address is not yet downloaded, or the file of state ready no longer
    // verifies; StartCheck refuses anyway while busy.
    const bool start = state_ == UpdateCheckState::idle || state_ == UpdateCheckState::failed ||
                       IsCheckDue(wxDateTime::Now()) ||
                       (state_ == UpdateCheckState::new_version && !available.url_.empty()) ||
                       (state_ == UpdateCheckState::ready &&
                        !VerifyChecksum(DownloadedFile(), available.size_, available.hash_));
    if (start) {
        StartCheck();
    }
}

bool CUpdater::StartCheck()
{
    // A running transfer is never interrupted; the caller sees false.
    if (state_ == UpdateCheckState::checking || state_ == UpdateCheckState::downloading) {
        return false;
    }

    const wxDateTime now = wxDateTime::Now();
    // The time is stored before the request goes out, so a failed check also counts for IsCheckDue
    // and is not repeated before the interval.
    COptions::Get()->SetStringOption(OPTION_UPDATECHECK_LASTDATE, now.Format(kLastCheckFormat));

    // Any previous installer is forgotten; only a finished check sets it again.
    local_file_.clear();

    // The log restarts with each check, so it holds only this check's lines.
    log_ = wxString::Format(_("Started update check on %s\n"), now.Format("%c"));
    wxString buildType = CUpdateService::Get().buildType;
    if (buildType.empty()) {
        buildType = _("custom");
    }
    log_ += wxString::Format(_("Own build type: %s\n"), buildType);

    SetState(UpdateCheckState::checking);

    // The check trusts only the pinned root; ProcessFinishedCheck clears this before the installer
    // download.
    pin_certificate_ = true;
    const int res = Download(BuildCheckUrl(), wxString());
    // Any result but would-block, whether an unusable address or a result without waiting, ends
    // the check as failed.
    if (res != KS_REPLY_WOULDBLOCK && state_ != UpdateCheckState::failed) {
        SetState(UpdateCheckState::failed);
    }
    // The reply of this check is built anew by OnDataNotification.
    raw_version_information_.clear();

    return state_ == UpdateCheckState::checking;
}

wxString CUpdater::BuildCheckUrl() const
{
    const CUpdateService service = CUpdateService::Get();
    wxString host = service.host;
    if (host.empty()) {
        // An empty triplet is sent as "unknown", so the platform parameter is never empty.
        host = "unknown";
    }
    wxString version = service.version;
    // Spaces are the only characters escaped. Example: "3.1 beta" becomes "3.1%20beta".
    version.Replace(" ", "%20");

    wxString url = service.checkUrl + wxString::Format("?platform=%s&version=%s", host, version);

    // 0.0 when the kernel's release does not tell.
    int major = 0;
    int minor = 0;
    if (!GetWindowsVersion(major, minor)) {
        major = 0;
        minor = 0;
    }
    url += wxString::Format("&osversion=%d.%d", major, minor);
    // This is the program's own pointer width, not the system's: a 32-bit build reports 32.
    url += sizeof(void*) == 8 ? "&osarch=64" : "&osarch=32";
    url += "&cpuid=" + GetCpuFeatureList();
    return url;
}

int CUpdater::Download(const wxString& url, const wxString& localFile)
{
    // A new download replaces whatever was queued.
    pending_commands_.clear();

    // The query (and a fragment) stays out of the server's parse: it goes
    // with the file name into the request.
    wxString base = url;
    wxString query;
    const size_t fragment = base.find('#');
    if (fragment != wxString::npos) {
        base.erase(fragment);
    }
    const size_t question = base.find('?');
    if (question != wxString::npos) {
        query = base.Mid(question);
        base.erase(question);
    }

    CServer server;
    CServerPath path;
    wxString error;
    // Empty or unparseable addresses and protocols other than HTTP and HTTPS give KS_REPLY_ERROR,
    // as does an address without a file name.
    if (base.empty() || !server.ParseUrl(base, 0, wxString(), wxString(), error, path) ||
        (server.GetProtocol() != HTTP && server.GetProtocol() != HTTPS)) {
        return KS_REPLY_ERROR;
    }
    const wxString file = path.GetLastSegment();
    if (file.empty()) {
        return KS_REPLY_ERROR;
    }

    const CUpdateService service = CUpdateService::Get();
    // Anchors are set for each download: the pinned root when pin_certificate_ is set, otherwise
    // default anchors, as for other connections.
    engine_->SetTrustAnchors(pin_certificate_ ? CTlsTrustAnchors::Roots(service.rootPem) : CTlsTrustAnchors());

    // Disconnect comes first so the transfer runs on a fresh connection; ProcessOperation accepts
    // its disconnected reply as success.
    pending_commands_.push_back(std::make_unique<CDisconnectCommand>());
    pending_commands_.push_back(std::make_unique<CConnectCommand>(server, false));
    pending_commands_.push_back(
        std::make_unique<CFileTransferCommand>(localFile, path.GetParent(), file + query, true, t_transferSettings()));
    return SendPendingCommands();
}

int CUpdater::SendPendingCommands()
{
    int res = KS_REPLY_OK;
    // Commands that finish at once are popped; the first that blocks stays at the front until
    // ProcessOperation sees its end. An empty queue returns KS_REPLY_OK.
    while (!pending_commands_.empty() && res == KS_REPLY_OK) {
        res = engine_->Execute(*pending_commands_.front());
        if (res == KS_REPLY_OK) {
            pending_commands_.pop_front();
        }
    }
    return res;
}

void CUpdater::SetState(UpdateCheckState state)
{
    if (state == state_) {
        return;
    }
    state_ = state;
    if (state != UpdateCheckState::checking && state != UpdateCheckState::downloading) {
        // Leaving the busy states drops the queued commands, so a late operation end finds an
        // empty queue.
        pending_commands_.clear();
    }
    // Every observer gets the same copy of the build, whatever it does during its call.
    const t_build available = version_information_.available_;
    // An observer may remove itself (or another) while it is told.
    for (size_t i = 0; i < handlers_.size(); ++i) {
        // The size is read on each round: a handler added meanwhile is told too, and a removed
        // one's null slot is skipped.
        if (CUpdateHandler* handler = handlers_[i]) {
            handler->OnUpdateState(state_, available);
        }
    }
}

void CUpdater::OnEngineEvent(wxKsEvent& event)
{
    // Only this updater's engine is served.
    if (event.engine_ != engine_.get()) {
        return;
    }
    while (auto notification = engine_->GetNextNotification()) {
        ProcessNotification(std::move(notification));
    }
}

void CUpdater::ProcessNotification(std::unique_ptr<CNotification> notification)
{
    // Notifications of a cancelled operation are swallowed until its end arrives; async requests
    // among them are still answered, unchanged.
    if (cancelled_operations_ > 0) {
        if (notification->GetID() == NotificationId::operation) {
            --cancelled_operations_;
        }
        else if (notification->GetID() == NotificationId::asyncrequest) {
            std::unique_ptr<CAsyncRequestNotification> request(
                static_cast<CAsyncRequestNotification*>(notification.release()));
            engine_->SetAsyncRequestReply(request);
        }
        return;
    }
    // Outside a check or download, nothing from the engine is used.
    if (state_ != UpdateCheckState::checking && state_ != UpdateCheckState::downloading) {
        return;
    }

    switch (notification->GetID()) {
    case NotificationId::logmsg:
        log_ += static_cast<CLogmsgNotification&>(*notification).msg + "\n";
        break;
    case NotificationId::operation:
        ProcessOperation(static_cast<COperationNotification&>(*notification));
        break;
    case NotificationId::asyncrequest: {
        std::unique_ptr<CAsyncRequestNotification> request(
            static_cast<CAsyncRequestNotification*>(notification.release()));
        if (request->GetRequestID() == RequestId::fileExists) {
            // A partial temporary file is continued rather than replaced.
            static_cast<CFileExistsNotification&>(*request).action = CFileExistsNotification::action_resume;
        }
        else if (request->GetRequestID() == RequestId::certificate) {
            // Verified against the anchors in force: the pinned root while
            // checking, the usual ones for the installer.
            auto& certificate = static_cast<CCertificateNotification&>(*request);
            certificate.SetTrusted(certificate.IsVerified());
        }
        engine_->SetAsyncRequestReply(request);
        break;
    }
    case NotificationId::data:
        OnDataNotification(static_cast<CDataNotification&>(*notification));
        break;
    default:
        break;
    }
}

void CUpdater::ProcessOperation(const COperationNotification& operation)
{
    if (state_ != UpdateCheckState::checking && state_ != UpdateCheckState::downloading) {
        return;
    }
    // An operation end with nothing queued belongs to no command; the transfer fails.
    if (pending_commands_.empty()) {
        SetState(UpdateCheckState::failed);
        return;
    }

    int res = operation.nReplyCode;
    // A disconnect while not connected reports the disconnected flag, which also counts as done.
    if (res == KS_REPLY_OK ||
        (pending_commands_.front()->GetId() == Command::disconnect && (res & KS_REPLY_DISCONNECTED))) {
        pending_commands_.pop_front();
        res = SendPendingCommands();
        // The next command is running; its end is awaited.
        if (res == KS_REPLY_WOULDBLOCK) {
            return;
        }
    }

    UpdateCheckState next;
    if (state_ == UpdateCheckState::checking) {
        // A failed check means failed; a failed download falls back to new_version, which keeps
        // the known build so CheckOrRetry can restart it.
        next = res == KS_REPLY_OK ? ProcessFinishedCheck(true) : UpdateCheckState::failed;
    }
    else {
        next = res == KS_REPLY_OK ? ProcessFinishedDownload() : UpdateCheckState::new_version;
    }
    SetState(next);
}

void CUpdater::OnDataNotification(CDataNotification& data)
{
    // Only the check's reply comes as data; the installer goes into its file.
    if (state_ != UpdateCheckState::checking) {
        return;
    }

    int len = 0;
    const std::unique_ptr<char[]> block = data.Detach(len);
    if (DebugLogging()) {
        log_ += wxString::Format("ProcessData %d\n", len);
    }
    if (len <= 0) {
        return;
    }

    wxString failure;
    // The limit counts the whole reply. Example: 131,000 bytes held plus a 100-byte block exceeds
    // 131,072 and fails.
    if (raw_version_information_.size() + static_cast<size_t>(len) > kMaxVersionInformation) {
        failure = _("Received version information is too large");
    }
    else {
        for (int i = 0; i < len; ++i) {
            const auto c = static_cast<unsigned char>(block[i]);
            // Bytes 0x0A to 0x7F pass; control bytes below line feed (tab and NUL among them) and
            // all non-ASCII bytes fail the check.
            if (c < 0x0A || c > 0x7F) {
                failure = _("Received invalid character in version information");
                break;
            }
        }
    }
    if (!failure.empty()) {
        log_ += failure + "\n";
        // The cancelled operation still reports its end; the counter makes ProcessNotification
        // swallow it.
        if (engine_->Cancel()) {
            ++cancelled_operations_;
        }
        SetState(UpdateCheckState::failed);
        return;
    }

    // Only ASCII reaches here, so UTF-8 decoding keeps each byte as one character.
    raw_version_information_ += wxString::FromUTF8(block.get(), static_cast<size_t>(len));
}

bool CUpdater::IsUpdatableBuild() const
{
    const wxString type = CUpdateService::Get().buildType;
    // Only these two build types count; custom builds and an empty type do not.
    return type == "nightly" || type == "official";
}

bool CUpdater::DebugLogging() const
{
    // Only debug level 4 adds the data block sizes to the log.
    return COptions::Get()->GetIntOption(OPTION_LOGGING_DEBUGLEVEL) == 4;
}
