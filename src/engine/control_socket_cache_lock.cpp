// Directory-cache locks: two connections of one server never list, or never
// create, the same directory at the same time. The second waits, and then
// usually finds the first one's result in the directory cache.
//
// One list for the whole process, in the order the locks were asked for.
// Every engine of the process runs on the engine context's one loop, so the
// list is touched from that thread only; the mutex merely keeps a second
// context in the same process (tests) from breaking it.

#include "engine/control_socket.h"

#include "engine/event_loop.h"
#include "engine/sync.h"

#include <cassert>
#include <iterator>
#include <list>

namespace {

struct t_cacheLock
{
    CControlSocket* owner;
    CServerPath directory;
    CacheLockReason reason;
    // The owner waits for the lock.
    bool waiting;
    // Holds of the owner's nested operations; 0 while waiting.
    int lockcount;
};

struct CacheLocks
{
    CMutex mutex;
    std::list<t_cacheLock> entries;
};

CacheLocks& Locks()
{
    static CacheLocks locks;
    return locks;
}

std::list<t_cacheLock>::iterator FindOwn(std::list<t_cacheLock>& entries, const CControlSocket* owner)
{
    auto it = entries.begin();
    while (it != entries.end() && it->owner != owner) {
        ++it;
    }
    return it;
}

bool SameServer(const CServer* a, const CServer* b)
{
    return a && b && *a == *b;
}

// Entries conflict when their owners' servers, their directories and their
// reasons are equal.
bool Conflicts(const t_cacheLock& a, const t_cacheLock& b)
{
    return SameServer(a.owner->GetCurrentServer(), b.owner->GetCurrentServer()) && a.directory == b.directory &&
           a.reason == b.reason;
}

bool AnyConflictBefore(std::list<t_cacheLock>& entries, std::list<t_cacheLock>::iterator own)
{
    for (auto it = entries.begin(); it != own; ++it) {
        if (Conflicts(*it, *own)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool CControlSocket::TryLockCache(CacheLockReason reason, const CServerPath& directory)
{
    assert(m_pCurrentServer && m_pCurOpData);
    if (!m_pCurOpData) {
        return true;
    }

    CacheLocks& locks = Locks();
    CScopedLock lock(locks.mutex);
    auto own = FindOwn(locks.entries, this);
    if (own != locks.entries.end() && own->lockcount > 0) {
        // A nested operation shares the lock its parent holds.
        if (!m_pCurOpData->lockHeld) {
            m_pCurOpData->lockHeld = true;
            ++own->lockcount;
        }
        return true;
    }
    if (own == locks.entries.end()) {
        locks.entries.push_back({this, directory, reason, true, 0});
        own = std::prev(locks.entries.end());
    }

    m_pCurOpData->lockHeld = true;
    if (AnyConflictBefore(locks.entries, own)) {
        return false;
    }
    ++own->lockcount;
    own->waiting = false;
    return true;
}

bool CControlSocket::IsLocked(CacheLockReason reason, const CServerPath& directory)
{
    assert(m_pCurrentServer);
    CacheLocks& locks = Locks();
    CScopedLock lock(locks.mutex);
    if (FindOwn(locks.entries, this) != locks.entries.end()) {
        return true;
    }
    for (const t_cacheLock& entry : locks.entries) {
        if (SameServer(entry.owner->GetCurrentServer(), m_pCurrentServer.get()) && entry.directory == directory &&
            entry.reason == reason) {
            return true;
        }
    }
    return false;
}

void CControlSocket::UnlockCache()
{
    if (!m_pCurOpData || !m_pCurOpData->lockHeld) {
        return;
    }
    m_pCurOpData->lockHeld = false;

    CacheLocks& locks = Locks();
    CScopedLock lock(locks.mutex);
    auto own = FindOwn(locks.entries, this);
    if (own == locks.entries.end()) {
        return;
    }
    if (!own->waiting) {
        --own->lockcount;
        assert(own->lockcount >= 0);
        if (own->lockcount > 0) {
            return;
        }
    }
    const CServerPath directory = own->directory;
    const CacheLockReason reason = own->reason;
    locks.entries.erase(own);

    if (!m_pCurrentServer) {
        lock.unlock();
        LogMessage(LogMessageType::DebugWarning, "UnlockCache called with !m_pCurrentServer");
        return;
    }

    // The first waiter for the same directory gets its turn.
    bool sawServerless = false;
    for (const t_cacheLock& entry : locks.entries) {
        const CServer* server = entry.owner->GetCurrentServer();
        if (!server) {
            sawServerless = true;
            continue;
        }
        if (*server == *m_pCurrentServer && entry.directory == directory && entry.reason == reason) {
            entry.owner->event_loop_.SendEvent(entry.owner, new CObtainLockEvent());
            break;
        }
    }
    lock.unlock();
    if (sawServerless) {
        LogMessage(LogMessageType::DebugWarning, "UnlockCache found other instance with !m_pCurrentServer");
    }
}

bool CControlSocket::IsWaitingForLock()
{
    CacheLocks& locks = Locks();
    CScopedLock lock(locks.mutex);
    auto own = FindOwn(locks.entries, this);
    return own != locks.entries.end() && own->waiting;
}

bool CControlSocket::ObtainLockFromEvent()
{
    if (!m_pCurOpData) {
        return false;
    }
    CacheLocks& locks = Locks();
    CScopedLock lock(locks.mutex);
    auto own = FindOwn(locks.entries, this);
    if (own == locks.entries.end() || !own->waiting || AnyConflictBefore(locks.entries, own)) {
        return false;
    }
    assert(own->lockcount == 0);
    own->waiting = false;
    ++own->lockcount;
    return true;
}

void CControlSocket::OnObtainLock()
{
    if (!ObtainLockFromEvent()) {
        return;
    }
    SendNextCommand();
    UnlockCache();
}

void CControlSocket::ForgetLocks()
{
    CacheLocks& locks = Locks();
    CScopedLock lock(locks.mutex);
    locks.entries.remove_if([this](const t_cacheLock& entry) { return entry.owner == this; });
}
