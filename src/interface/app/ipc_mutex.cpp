/*
 * Keeps one process-wide table of file locks, one slot per mutex kind, guarded by a mutex and a
 * condition variable. For a thread that already owns the kind, Acquire counts one more hold. For
 * the first hold, it marks the slot as acquiring, releases the table's lock while it locks the
 * file, then publishes the result. Other threads wait on the condition variable until the slot is
 * free, and the destructor drops the file lock with the last hold. The reentrant locker adds a
 * per-thread list, so nested lockers on one thread share one CInterProcessMutex.
 */
#include "interface/app/ipc_mutex.h"

#include "engine/local/local_file_name.h"
#include "platform/file_lock.h"
#include "platform/xdg_dirs.h"

#include <wx/debug.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One lock file per kind, shared by every holder of the kind in this process.
struct KindEntry
{
    std::unique_ptr<ks::platform::FileLock> lock;
    // Number of holds by the owner thread; 0 means this process does not hold the kind's file.
    int count{};
    std::thread::id owner;
    bool acquiring{};  // the owner waits for the file lock, without the table's lock
};

struct LockTable
{
    std::mutex mutex;
    std::condition_variable changed;
    // Indexed by the kind's value. Slot 0 stays unused because valid kinds start at 1.
    KindEntry entries[MUTEX_TYPE_COUNT];
    // Empty until SetLockDirectory is called; empty stands for the default directory.
    wxString dir;
};

LockTable& Table()
{
    static LockTable table;
    return table;
}

wxString DefaultLockDirectory()
{
    return wxString::FromUTF8(ks::platform::ConfigHome()) + "/kestrelon/";
}

wxString LockFileName(const wxString& dir, t_ipcMutexType mutexType)
{
    // Example: the folder "/home/u/.config/kestrelon" gains a "/", and kind 2 gives
    // "/home/u/.config/kestrelon/kestrelon-mutex-2.lock".
    wxString name = dir.empty() ? DefaultLockDirectory() : dir;
    if (!name.EndsWith("/")) {
        name += "/";
    }
    return name + wxString::Format("kestrelon-mutex-%d.lock", static_cast<int>(mutexType));
}

bool IsValidType(t_ipcMutexType mutexType)
{
    // Rejects 0, MUTEX_TYPE_COUNT and anything beyond, any of which would index outside the
    // entries array.
    return mutexType > 0 && mutexType < MUTEX_TYPE_COUNT;
}

}  // namespace

CInterProcessMutex::CInterProcessMutex(t_ipcMutexType mutexType, bool initialLock)
    : m_type(mutexType)
{
    // An invalid kind is only asserted here; Acquire later refuses it with an error.
    wxASSERT(IsValidType(mutexType));
    if (initialLock) {
        Lock();
    }
}

CInterProcessMutex::~CInterProcessMutex()
{
    if (!m_locked) {
        return;
    }
    LockTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    KindEntry& entry = table.entries[m_type];
    // Only the last hold in the process unlocks the file, clears the owner and wakes the waiting
    // threads.
    if (--entry.count == 0) {
        entry.lock.reset();  // unlocks and closes the descriptor
        entry.owner = std::thread::id();
        table.changed.notify_all();
    }
}

bool CInterProcessMutex::Lock()
{
    return Acquire(true);
}

bool CInterProcessMutex::TryLock()
{
    return Acquire(false);
}

bool CInterProcessMutex::Acquire(bool wait)
{
    // A second lock on the same object is refused with true rather than counted; nested holds need
    // separate objects.
    wxCHECK_MSG(!m_locked, true, "the mutex is locked already");
    m_error.clear();
    if (!IsValidType(m_type)) {
        m_error = wxString::Format(_("Invalid lock type %d"), static_cast<int>(m_type));
        return false;
    }

    LockTable& table = Table();
    std::unique_lock<std::mutex> guard(table.mutex);
    KindEntry& entry = table.entries[m_type];
    const std::thread::id self = std::this_thread::get_id();
    // Waits while another thread is acquiring the file or holds the kind. A non-waiting call gives
    // up here without setting an error, so busy within this process looks like busy in another
    // process.
    while (entry.acquiring || (entry.count && entry.owner != self)) {
        if (!wait) {
            return false;
        }
        table.changed.wait(guard);
    }
    // The owner thread takes one more hold without touching the file.
    if (entry.count) {
        ++entry.count;
        m_locked = true;
        return true;
    }

    // The acquiring flag keeps other threads off this slot while the table's lock is released, so
    // a blocking file lock does not stall threads that work on other kinds.
    entry.acquiring = true;
    entry.owner = self;
    const wxString name = LockFileName(table.dir, m_type);
    guard.unlock();

    std::string path;
    // When the name cannot be encoded, the file lock gets an empty path, and the error message
    // then shows the unencoded name.
    auto fileLock = std::make_unique<ks::platform::FileLock>(EncodeFileName(name, path) ? path : std::string());
    const bool locked = wait ? fileLock->Lock() : fileLock->TryLock();
    // errno is saved at once, before taking the table's lock again can change it.
    const int error = errno;

    guard.lock();
    entry.acquiring = false;
    if (locked) {
        entry.lock = std::move(fileLock);
        entry.count = 1;
        m_locked = true;
    }
    else {
        entry.owner = std::thread::id();
        // A TryLock that found the file busy (EWOULDBLOCK) leaves the error empty; every other
        // failure gets a message.
        if (wait || error != EWOULDBLOCK) {
            m_error = wxString::Format(_("Could not lock \"%s\": %s"), name, wxSysErrorMsgStr(error));
        }
    }
    // Threads waiting because of the acquiring flag check again after either outcome.
    table.changed.notify_all();
    return locked;
}

void CInterProcessMutex::SetLockDirectory(const wxString& dir)
{
    LockTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    // Affects only later first holds of a kind; a file lock already held stays on its old file.
    table.dir = dir;
}

wxString CInterProcessMutex::GetLockDirectory()
{
    LockTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    return table.dir.empty() ? DefaultLockDirectory() : table.dir;
}

wxString CInterProcessMutex::GetLockFileName(t_ipcMutexType mutexType)
{
    LockTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    return LockFileName(table.dir, mutexType);
}

namespace {

struct ReentrantEntry
{
    t_ipcMutexType type;
    std::unique_ptr<CInterProcessMutex> mutex;
    int count;
};

std::vector<ReentrantEntry>& ThreadLockers()
{
    // thread_local gives each thread its own nesting list. A locker on another thread creates its
    // own mutex and waits in the table as another process would.
    thread_local std::vector<ReentrantEntry> lockers;
    return lockers;
}

ReentrantEntry* FindLocker(t_ipcMutexType mutexType)
{
    for (ReentrantEntry& entry : ThreadLockers()) {
        if (entry.type == mutexType) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

CReentrantInterProcessMutexLocker::CReentrantInterProcessMutexLocker(t_ipcMutexType mutexType)
    : m_type(mutexType)
{
    // An outer locker on this thread already holds the kind, so this one only counts.
    if (ReentrantEntry* entry = FindLocker(mutexType)) {
        ++entry->count;
        m_locked = true;
        return;
    }
    auto mutex = std::make_unique<CInterProcessMutex>(mutexType, false);
    // On failure nothing is recorded, and this locker's destructor does nothing.
    if (!mutex->Lock()) {
        m_error = mutex->GetError();
        return;
    }
    ThreadLockers().push_back({mutexType, std::move(mutex), 1});
    m_locked = true;
}

CReentrantInterProcessMutexLocker::~CReentrantInterProcessMutexLocker()
{
    if (!m_locked) {
        return;
    }
    auto& lockers = ThreadLockers();
    for (auto it = lockers.begin(); it != lockers.end(); ++it) {
        if (it->type == m_type) {
            // The constructor adds an entry only when the kind has none, so the first match is the
            // only entry of the kind.
            if (--it->count == 0) {
                lockers.erase(it);  // destroys the mutex, which releases it
            }
            return;
        }
    }
    wxFAIL_MSG("reentrant locker without its entry");
}
