/*
 * AddRequest answers a request right away through ProcessDefaults when it can, and otherwise
 * appends it to the list. An event posted to this handler then runs ProcessNextRequest on the
 * front entry, which stays in the list while its dialog is open. When the window is not ready,
 * processing returns false and leaves the front in place. The timer or RequestProcessing starts it
 * again later. Entries behind the front can be dropped (ClearPending, RemoveEngine) or answered by
 * defaults (RecheckPending) at any time.
 */
#include "interface/tab/async_request_queue.h"

#include "engine/kestrelon_engine.h"
#include "engine/notification.h"
#include "interface/app/login_manager.h"
#include "interface/app/options.h"
#include "interface/app/window_attention.h"
#include "interface/tab/default_file_exists_dialog.h"
#include "interface/tab/host_key_trust.h"
#include "interface/tab/verify_cert_dialog.h"

#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/window.h>

namespace {

wxDEFINE_EVENT(EVT_PROCESS_ASYNC_REQUEST_QUEUE, wxCommandEvent);

}  // namespace

wxBEGIN_EVENT_TABLE(CAsyncRequestQueue, wxEvtHandler)
    EVT_COMMAND(wxID_ANY, EVT_PROCESS_ASYNC_REQUEST_QUEUE, CAsyncRequestQueue::OnProcessQueue)
    EVT_TIMER(wxID_ANY, CAsyncRequestQueue::OnTimer)
wxEND_EVENT_TABLE()

CAsyncRequestQueue::CAsyncRequestQueue(wxTopLevelWindow* mainFrame)
    : m_pMainFrame(mainFrame)
    , m_pVerifyCertDlg(std::make_unique<CVerifyCertDialog>())
{
    // Without an owner, the timer's events would not reach OnTimer.
    m_timer.SetOwner(this);
}

CAsyncRequestQueue::~CAsyncRequestQueue()
{
    m_timer.Stop();
}

bool CAsyncRequestQueue::AddRequest(CKestrelonEngine& engine, std::unique_ptr<CAsyncRequestNotification> request)
{
    // At most one request per engine waits behind the front, so an engine's newer request replaces
    // its older one.
    ClearPending(&engine);
    if (ProcessDefaults(engine, request)) {
        return false;
    }
    m_requestList.push_back({&engine, std::move(request)});
    // A size of 1 means the list was empty before. Otherwise the front is already being handled,
    // or is waiting for the timer or for RequestProcessing, and this entry is reached after it.
    if (m_requestList.size() == 1) {
        PostProcessingEvent();
    }
    return true;
}

bool CAsyncRequestQueue::ProcessDefaults(CKestrelonEngine& engine, std::unique_ptr<CAsyncRequestNotification>& request)
{
    switch (request->GetRequestID()) {
    case RequestId::fileExists: {
        auto& fileExists = static_cast<CFileExistsNotification&>(*request);
        // The action is resolved in this order: the request's own action, then the stored default
        // for its direction, then the option.
        int action = fileExists.action;
        if (action == CFileExistsNotification::action_unset) {
            action = CDefaultFileExistsDlg::GetDefault(fileExists.isDownload);
        }
        if (action == CFileExistsNotification::action_unset) {
            action = COptions::Get()->GetIntOption(fileExists.isDownload ? OPTION_FILEEXISTS_DOWNLOAD
                                                                         : OPTION_FILEEXISTS_UPLOAD);
        }
        // Asking, out-of-range values and rename all need the user, so they wait in the queue.
        if (action <= CFileExistsNotification::action_ask || action > CFileExistsNotification::action_skip ||
            action == CFileExistsNotification::action_rename) {
            return false;
        }
        // Resuming a text-mode transfer turns into overwriting unless OPTION_ASCIIRESUME is set.
        if (action == CFileExistsNotification::action_resume && fileExists.textMode &&
            !COptions::Get()->GetIntOption(OPTION_ASCIIRESUME)) {
            action = CFileExistsNotification::action_overwrite;
        }
        fileExists.action = static_cast<CFileExistsNotification::OverwriteAction>(action);
        break;
    }
    case RequestId::hostKeyNew:
    case RequestId::hostKeyChanged: {
        auto& hostKey = static_cast<CHostKeyNotification&>(*request);
        // A key that is not trusted yet waits for the user.
        if (!IsHostKeyTrusted(hostKey)) {
            return false;
        }
        hostKey.SetTrust(true);
        // The key is trusted for this time only.
        hostKey.SetAlwaysTrust(false);
        break;
    }
    case RequestId::certificate: {
        auto& certificate = static_cast<CCertificateNotification&>(*request);
        // A chain that verified needs no one, and is not remembered.
        if (!certificate.IsVerified() && !m_pVerifyCertDlg->IsTrusted(certificate)) {
            return false;
        }
        certificate.SetTrusted(true);
        break;
    }
    default:
        return false;
    }
    // A request the defaults settled goes straight back to its engine.
    engine.SetAsyncRequestReply(request);
    return true;
}

void CAsyncRequestQueue::ClearPending(const CKestrelonEngine* engine)
{
    if (m_requestList.empty()) {
        return;
    }
    // The search starts behind the front, because the front may be on screen. AddRequest's
    // invariant means one match at most.
    for (auto it = std::next(m_requestList.begin()); it != m_requestList.end(); ++it) {
        if (it->pEngine == engine) {
            m_requestList.erase(it);
            return;
        }
    }
}

void CAsyncRequestQueue::RemoveEngine(const CKestrelonEngine* engine)
{
    if (m_requestList.empty()) {
        return;
    }
    for (auto it = std::next(m_requestList.begin()); it != m_requestList.end();) {
        // erase returns the element after the erased one, so the loop neither skips an entry nor
        // uses an invalid iterator.
        it = it->pEngine == engine ? m_requestList.erase(it) : std::next(it);
    }
    // The front one may be on screen: it stays until its dialog ends and is
    // then dropped instead of being handed back.
    if (m_requestList.front().pEngine == engine) {
        m_requestList.front().pEngine = nullptr;
    }
}

void CAsyncRequestQueue::RecheckPending()
{
    // With only the front, or nothing, there is nothing behind it to recheck.
    if (m_requestList.size() < 2) {
        return;
    }
    for (auto it = std::next(m_requestList.begin()); it != m_requestList.end();) {
        // Entries of removed engines (null) are skipped. They are dropped when they reach the
        // front.
        if (it->pEngine && ProcessDefaults(*it->pEngine, it->pNotification)) {
            it = m_requestList.erase(it);
        }
        else {
            ++it;
        }
    }
}

void CAsyncRequestQueue::RequestProcessing()
{
    // While a dialog is open, the call that opened it posts again once it returns, so no second
    // event is needed.
    if (!m_inside_request) {
        PostProcessingEvent();
    }
}

void CAsyncRequestQueue::PostProcessingEvent()
{
    // QueueEvent takes ownership of the event and delivers it later from the event loop, never
    // inside the caller.
    QueueEvent(new wxCommandEvent(EVT_PROCESS_ASYNC_REQUEST_QUEUE));
}

void CAsyncRequestQueue::OnProcessQueue(wxCommandEvent&)
{
    if (m_inside_request) {
        // A modal dialog's nested event loop can deliver this event again. It is ignored, and the
        // outer call posts anew at the end.
        return;
    }
    m_inside_request = true;
    const bool next = ProcessNextRequest();
    m_inside_request = false;
    // After false, the front waits for the timer or for RequestProcessing. Posting here would only
    // spin.
    if (next && !m_requestList.empty()) {
        PostProcessingEvent();
    }
}

void CAsyncRequestQueue::OnTimer(wxTimerEvent&)
{
    RequestProcessing();
}

bool CAsyncRequestQueue::SendReply(t_queueEntry& entry)
{
    // The engine may have gone while a dialog was open.
    return entry.pEngine && entry.pEngine->SetAsyncRequestReply(entry.pNotification);
}

bool CAsyncRequestQueue::ProcessNextRequest()
{
    if (m_requestList.empty()) {
        return true;
    }
    t_queueEntry& entry = m_requestList.front();
    // If the engine was removed or no longer waits for this reply, the entry is dropped and
    // processing moves on.
    if (!entry.pEngine || !entry.pEngine->IsPendingAsyncRequestReply(entry.pNotification.get())) {
        m_requestList.pop_front();
        return true;
    }

    switch (entry.pNotification->GetRequestID()) {
    case RequestId::fileExists:
        if (!ProcessFileExistsNotification(entry)) {
            return false;
        }
        break;
    case RequestId::interactiveLogin: {
        auto& login = static_cast<CInteractiveLoginNotification&>(*entry.pNotification);
        // A first GetPassword call, passing true, may settle the login without opening anything.
        // Only if it fails is the window checked and the call repeated with false.
        if (CLoginManager::Get().GetPassword(login.server, true, wxString(), login.GetChallenge())) {
            login.passwordSet = true;
        }
        else {
            if (!CheckWindowState()) {
                // Returning false leaves the entry at the front, to be asked about later.
                return false;
            }
            login.passwordSet = CLoginManager::Get().GetPassword(login.server, false, wxString(), login.GetChallenge());
        }
        SendReply(entry);
        break;
    }
    case RequestId::hostKeyNew:
    case RequestId::hostKeyChanged: {
        if (!CheckWindowState()) {
            return false;
        }
        auto& hostKey = static_cast<CHostKeyNotification&>(*entry.pNotification);
        // The key is checked again because an earlier answer may have trusted it while this
        // request waited.
        if (IsHostKeyTrusted(hostKey)) {
            hostKey.SetTrust(true);
            hostKey.SetAlwaysTrust(false);
        }
        else {
            AskHostKeyTrust(m_pMainFrame, hostKey);
        }
        SendReply(entry);
        break;
    }
    case RequestId::certificate:
        if (!CheckWindowState()) {
            return false;
        }
        m_pVerifyCertDlg->ShowVerificationDialog(static_cast<CCertificateNotification&>(*entry.pNotification));
        SendReply(entry);
        break;
    default:
        // Other request types go back unchanged.
        SendReply(entry);
        break;
    }

    // This runs before the pop because RecheckPending skips the front. The answer just given may
    // now cover requests behind it, such as a key that was just trusted.
    RecheckPending();
    m_requestList.pop_front();
    return true;
}

bool CAsyncRequestQueue::CheckWindowState()
{
    // Any retry that was scheduled is cancelled, and a new one is set below if needed.
    m_timer.Stop();
    const wxMouseState mouse = wxGetMouseState();
    if (mouse.LeftIsDown() || mouse.MiddleIsDown() || mouse.RightIsDown()) {
        // While a mouse button is held, the check is tried again after 100 ms through OnTimer.
        m_timer.StartOnce(100);
        return false;
    }
    if (!m_pMainFrame) {
        return true;
    }
    if (m_pMainFrame->IsIconized()) {
        RequestWindowAttention(m_pMainFrame);
        // A minimised main window only gets an attention request. Processing resumes through
        // RequestProcessing once it is restored.
        return false;
    }
    wxWindow* focus = wxWindow::FindFocus();
    while (focus && focus != m_pMainFrame) {
        focus = focus->GetParent();
    }
    // Focus outside the main window still lets the dialog open, but the window asks for attention
    // first.
    if (!focus) {
        RequestWindowAttention(m_pMainFrame);
    }
    return true;
}
