/*
 * Forwards every public engine call to the private object created in the constructor, which does
 * the locking, the queuing and the posting of events to the loop. The one exception is
 * PollActivity: it is static and reads the process-wide activity flags instead of the state of any
 * one engine.
 */
#include "engine/kestrelon_engine.h"

#include "engine/activity_flags.h"
#include "engine/kestrelon_engine_private.h"

// The private object gets a reference to this handle so that the wake-up event it posts can name
// this engine as its source.
CKestrelonEngine::CKestrelonEngine(CKestrelonEngineContext& context)
    : m_impl(std::make_unique<CKestrelonEnginePrivate>(context, *this))
{
}

CKestrelonEngine::~CKestrelonEngine() = default;

int CKestrelonEngine::Init(wxEvtHandler* target)
{
    return m_impl->Init(target);
}

int CKestrelonEngine::Execute(const CCommand& command)
{
    return m_impl->Execute(command);
}

std::unique_ptr<CNotification> CKestrelonEngine::GetNextNotification()
{
    return m_impl->GetNextNotification();
}

bool CKestrelonEngine::SetAsyncRequestReply(std::unique_ptr<CAsyncRequestNotification>& reply)
{
    return m_impl->SetAsyncRequestReply(reply);
}

bool CKestrelonEngine::IsPendingAsyncRequestReply(const CAsyncRequestNotification* request)
{
    return m_impl->IsPendingAsyncRequestReply(request);
}

// Belongs to no instance: the answer comes from flags shared by every engine of the process.
bool CKestrelonEngine::PollActivity(int direction)
{
    return CActivityFlags::Poll(direction);
}

CTransferStatus CKestrelonEngine::GetTransferStatus(bool& changed)
{
    return m_impl->GetTransferStatusManager().Get(changed);
}

int CKestrelonEngine::CacheLookup(const CServerPath& path, CDirectoryListing& listing)
{
    return m_impl->CacheLookup(path, listing);
}

bool CKestrelonEngine::Cancel()
{
    return m_impl->Cancel();
}

bool CKestrelonEngine::IsBusy()
{
    return m_impl->IsBusy();
}

bool CKestrelonEngine::IsConnected()
{
    return m_impl->IsConnected();
}

void CKestrelonEngine::SetTrustAnchors(const CTlsTrustAnchors& anchors)
{
    m_impl->SetTrustAnchors(anchors);
}
