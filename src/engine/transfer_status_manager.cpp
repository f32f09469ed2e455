/*
 * Keeps the engine's progress record under a mutex, while byte counts first go into an atomic
 * pending total. Update queues a notification only from nothing_outstanding. Get folds the pending
 * bytes into currentOffset and, through m_sendState, tells the owner whether to keep polling.
 */
#include "engine/transfer_status_manager.h"

#include "engine/kestrelon_engine_private.h"
#include "engine/notification.h"

#include <memory>

CTransferStatusManager::CTransferStatusManager(CKestrelonEnginePrivate& engine)
    : m_engine(engine)
{
}

void CTransferStatusManager::Init(int64_t totalSize, int64_t startOffset, bool list)
{
    CScopedLock lock(m_mutex);
    m_status = CTransferStatus(totalSize, startOffset, list);
    // Bytes still pending from the previous transfer are dropped.
    m_pending.exchange(0);
    // A new transfer's first bytes are announced even when nobody fetched
    // the previous one's last change (a directory listed just before).
    m_sendState = nothing_outstanding;
}

void CTransferStatusManager::Reset()
{
    {
        CScopedLock lock(m_mutex);
        m_status.startOffset = -1;
        m_sendState = nothing_outstanding;
    }
    m_engine.AddNotification(std::make_unique<CTransferStatusNotification>(CTransferStatus()));
}

void CTransferStatusManager::SetStartTime()
{
    CScopedLock lock(m_mutex);
    if (m_status.IsValid()) {
        m_status.started = wxDateTime::UNow();
    }
}

void CTransferStatusManager::SetMadeProgress()
{
    CScopedLock lock(m_mutex);
    if (m_status.IsValid()) {
        m_status.madeProgress = true;
    }
}

void CTransferStatusManager::Update(int64_t bytes)
{
    // fetch_add returns the earlier total, and a nonzero total means a block is already waiting.
    if (m_pending.fetch_add(bytes) != 0) {
        // An earlier block waits to be fetched; it takes these along.
        return;
    }

    std::unique_ptr<CTransferStatusNotification> notification;
    {
        CScopedLock lock(m_mutex);
        if (!m_status.IsValid()) {
            return;
        }
        if (m_sendState == nothing_outstanding) {
            m_status.currentOffset += m_pending.exchange(0);
            notification = std::make_unique<CTransferStatusNotification>(m_status);
        }
        // This is set even when no notification goes out, so the owner's next Get reports a
        // change.
        m_sendState = progress_pending;
    }
    if (notification) {
        m_engine.AddNotification(std::move(notification));
    }
}

CTransferStatus CTransferStatusManager::Get(bool& changed)
{
    CScopedLock lock(m_mutex);
    if (!m_status.IsValid()) {
        changed = false;
        m_sendState = nothing_outstanding;
    }
    else {
        m_status.currentOffset += m_pending.exchange(0);
        changed = m_sendState == progress_pending;
        // A fetch that finds no change goes back to nothing_outstanding, so the next Update queues
        // a notification again.
        m_sendState = changed ? fetched_changed : nothing_outstanding;
    }
    return m_status;
}
