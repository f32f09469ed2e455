/*
 * OnEngineEvent finds the tab state whose engine sent the event and drains that engine's queued
 * notifications in order through Dispatch, which switches on each notification's kind. Listings,
 * operation ends, encryption details and created local directories go to the state and its command
 * queue. Log lines, activity, transfer status and questions go to std::function hand-offs set by
 * the owner. Ownership of each notification moves with it. With a hand-off unset the notification
 * is destroyed, except a question, which Refuse answers. QueueEngineGrant only posts an event to
 * the grant target.
 */
#include "interface/tab/engine_notification_dispatch.h"

#include "engine/kestrelon_engine.h"
#include "engine/ks_event.h"
#include "engine/listing/directory_listing.h"
#include "engine/notification.h"
#include "engine/reply_codes.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/context_manager.h"
#include "interface/tab/state.h"

namespace {

// Answers a question that no one will ask the user: no.
void Refuse(CKestrelonEngine& engine, std::unique_ptr<CAsyncRequestNotification> request)
{
    if (request->GetRequestID() == RequestId::fileExists) {
        // An unanswered file-exists question would end the transfer as an
        // internal error.
        static_cast<CFileExistsNotification&>(*request).action = CFileExistsNotification::action_skip;
    }
    // The reply is sent for every request kind; kinds other than file-exists go back with whatever
    // answer fields they already hold.
    engine.SetAsyncRequestReply(request);
}

}  // namespace

CEngineNotificationDispatch::CEngineNotificationDispatch()
{
    // Bound once here, so every engine event reaching this handler goes through OnEngineEvent.
    Bind(EVT_ENGINE_NOTIFICATION, &CEngineNotificationDispatch::OnEngineEvent, this);
}

CEngineNotificationDispatch::~CEngineNotificationDispatch() = default;

void CEngineNotificationDispatch::OnEngineEvent(wxKsEvent& event)
{
    CState* owner = nullptr;
    // Linear search by engine pointer; a state without an engine never matches.
    for (CState* state : CContextManager::Get()->GetAllStates()) {
        if (state->GetEngine() && state->GetEngine() == event.engine_) {
            owner = state;
            break;
        }
    }
    if (!owner) {
        // A tab closed meanwhile; its notifications stay with the engine.
        return;
    }

    CKestrelonEngine& engine = *event.engine_;
    // A null result means the queue is empty and ends the loop. Each notification is handled
    // completely before the next is taken.
    while (std::unique_ptr<CNotification> notification = engine.GetNextNotification()) {
        // Compared with the state's current engine pointer after each one, because the reference
        // held here must not be used once the state has let go of that engine.
        if (!Dispatch(*owner, engine, std::move(notification)) || owner->GetEngine() != &engine) {
            // Stopped, or the engine was destroyed on the way.
            return;
        }
    }
}

bool CEngineNotificationDispatch::Dispatch(CState& state, CKestrelonEngine& engine,
                                           std::unique_ptr<CNotification> notification)
{
    switch (notification->GetID()) {
    case NotificationId::logmsg:
        // release hands ownership to a pointer of the derived type; the static_cast depends on the
        // ID matching the notification's class.
        HandLog(std::unique_ptr<CLogmsgNotification>(static_cast<CLogmsgNotification*>(notification.release())));
        break;
    case NotificationId::operation:
        // Without a command queue, the operation notification is destroyed at the end of this
        // case.
        if (CCommandQueue* queue = state.GetCommandQueue()) {
            queue->ProcessNotification(
                std::unique_ptr<COperationNotification>(static_cast<COperationNotification*>(notification.release())));
        }
        // The quit question is asked after every operation end, whether or not a queue took it.
        if (m_quit && m_quit()) {
            return false;
        }
        break;
    case NotificationId::transferstatus:
        HandToQueue(engine, std::move(notification));
        break;
    case NotificationId::listing:
        DispatchListing(state, engine, std::move(notification));
        break;
    case NotificationId::asyncrequest:
        DispatchRequest(state, engine,
                        std::unique_ptr<CAsyncRequestNotification>(
                            static_cast<CAsyncRequestNotification*>(notification.release())));
        break;
    case NotificationId::active:
        HandActivity(static_cast<const CActiveNotification&>(*notification).GetDirection());
        break;
    // Data notifications are ignored and destroyed on return.
    case NotificationId::data:
        break;
    case NotificationId::sftp_encryption:
        state.SetSftpEncryptionInfo(static_cast<const CSftpEncryptionNotification&>(*notification));
        break;
    case NotificationId::local_dir_created:
        state.LocalDirCreated(static_cast<const CLocalDirCreatedNotification&>(*notification).m_dir);
        break;
    }
    return true;
}

void CEngineNotificationDispatch::DispatchListing(CState& state, CKestrelonEngine& engine,
                                                  std::unique_ptr<CNotification> notification)
{
    const auto& listingNotification = static_cast<const CDirectoryListingNotification&>(*notification);
    const CServerPath& path = listingNotification.GetPath();
    // An empty path clears the state's remote listing instead of looking anything up.
    if (path.empty()) {
        state.SetRemoteDir(nullptr, false);
        return;
    }

    auto listing = std::make_shared<CDirectoryListing>();
    // When the listing failed or the cache has no entry, a fresh listing replaces the looked-up
    // object, carrying only the path, LISTING_FAILED and the current time.
    if (listingNotification.Failed() || engine.CacheLookup(path, *listing) != KS_REPLY_OK) {
        listing = std::make_shared<CDirectoryListing>();
        listing->m_path = path;
        listing->m_flags |= LISTING_FAILED;
        listing->m_firstListTime = CUniqueTimestamp::Now();
    }
    state.SetRemoteDir(std::move(listing), listingNotification.Modified());
}

void CEngineNotificationDispatch::DispatchRequest(CState& state, CKestrelonEngine& engine,
                                                  std::unique_ptr<CAsyncRequestNotification> request)
{
    // File-exists questions go to the queue hand-off only; neither the state nor the request
    // hand-off sees them.
    if (request->GetRequestID() == RequestId::fileExists) {
        HandToQueue(engine, std::move(request));
        return;
    }
    if (request->GetRequestID() == RequestId::certificate) {
        // The state records the certificate first, and the question still goes on to the user
        // hand-off or the refusal.
        state.SetCertificate(static_cast<const CCertificateNotification&>(*request));
    }
    if (m_request) {
        m_request(engine, std::move(request));
    }
    else {
        Refuse(engine, std::move(request));
    }
}

void CEngineNotificationDispatch::HandToQueue(CKestrelonEngine& engine, std::unique_ptr<CNotification> notification)
{
    if (m_queue) {
        m_queue(engine, std::move(notification));
        return;
    }
    // Without a queue hand-off, only questions get a reply; transfer status is destroyed on
    // return.
    if (notification->GetID() == NotificationId::asyncrequest) {
        Refuse(engine, std::unique_ptr<CAsyncRequestNotification>(
                           static_cast<CAsyncRequestNotification*>(notification.release())));
    }
}

void CEngineNotificationDispatch::HandLog(std::unique_ptr<CLogmsgNotification> line)
{
    if (m_log) {
        m_log(std::move(line));
    }
}

void CEngineNotificationDispatch::HandActivity(int direction)
{
    if (m_activity) {
        m_activity(direction);
    }
}

void CEngineNotificationDispatch::QueueEngineGrant(int requestId)
{
    if (!m_grantTarget) {
        return;
    }
    // wxQueueEvent takes ownership of the new event and delivers it later from the event loop; the
    // request id travels as the event's id.
    wxQueueEvent(m_grantTarget, new wxCommandEvent(ksEVT_ENGINE_LENT, requestId));
}
