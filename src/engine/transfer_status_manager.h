#pragma once

// An engine's progress record of the running transfer or listing. Data
// blocks arrive on the loop thread, the owner reads on the GUI thread. An
// update while an earlier one still waits to be fetched costs one atomic
// add and no lock, and only the first progress after a quiet fetch queues a
// notification; the owner then polls with Get() until it reports no change.

#include "engine/sync.h"
#include "engine/transfer_status.h"

#include <atomic>
#include <cstdint>

class CKestrelonEnginePrivate;

class CTransferStatusManager final
{
public:
    explicit CTransferStatusManager(CKestrelonEnginePrivate& engine);

    CTransferStatusManager(const CTransferStatusManager&) = delete;
    CTransferStatusManager& operator=(const CTransferStatusManager&) = delete;

    // A transfer or listing begins; a negative start offset counts as 0.
    void Init(int64_t totalSize, int64_t startOffset, bool list);
    // The operation ended: the status becomes empty and the owner is told so.
    void Reset();

    // Both only while a status is set.
    void SetStartTime();
    void SetMadeProgress();

    // `bytes` more moved.
    void Update(int64_t bytes);

    // A copy of the status with everything moved so far; `changed` says
    // whether anything happened since the previous fetch.
    CTransferStatus Get(bool& changed);

private:
    enum SendState : int
    {
        nothing_outstanding = 0,
        fetched_changed = 1,
        progress_pending = 2
    };

    CMutex m_mutex;
    CTransferStatus m_status;
    std::atomic<int64_t> m_pending{0};
    int m_sendState{nothing_outstanding};
    CKestrelonEnginePrivate& m_engine;
};
