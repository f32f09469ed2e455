#pragma once

// Locks between running clients that share one settings directory: one
// lock per kind of shared file, held while a process loads, changes and
// saves that file. Each kind is an flock() on its own lock file in the
// settings directory. Inside one process a table keeps one descriptor and a
// use count per kind: the thread that holds a kind takes it again without
// waiting, each hold is released on its own, and another thread of the
// process waits like another process would.

#include <wx/string.h>

enum t_ipcMutexType
{
    MUTEX_OPTIONS = 1,            // "kestrelon.xml"
    MUTEX_SITEMANAGER = 2,        // "sitemanager.xml"
    MUTEX_SITEMANAGERGLOBAL = 3,  // an open Site Manager dialog
    MUTEX_QUEUE = 4,              // the transfer queue's storage
    MUTEX_FILTERS = 5,            // "filters.xml"
    MUTEX_LAYOUT = 6,             // "layout.xml"
    MUTEX_MOSTRECENTSERVERS = 7,  // "recentservers.xml"
    MUTEX_TRUSTEDCERTS = 8,       // "trustedcerts.xml"
    MUTEX_GLOBALBOOKMARKS = 9,    // "bookmarks.xml"
    MUTEX_SEARCHCONDITIONS = 10,  // "search.xml"

    MUTEX_TYPE_COUNT
};

class CInterProcessMutex final
{
public:
    // Does not wait unless `initialLock` is set.
    explicit CInterProcessMutex(t_ipcMutexType mutexType, bool initialLock = true);
    // Releases this object's hold.
    ~CInterProcessMutex();

    CInterProcessMutex(const CInterProcessMutex&) = delete;
    CInterProcessMutex& operator=(const CInterProcessMutex&) = delete;

    // Waits without a time limit. False when the lock file cannot be opened
    // or locked (GetError() says why): the caller then does not hold the
    // file and must not write it.
    bool Lock();

    // Takes the lock only when no other process or thread holds it.
    bool TryLock();

    bool IsLocked() const { return m_locked; }
    t_ipcMutexType GetType() const { return m_type; }

    // Why the last Lock() or TryLock() failed; empty after a success.
    const wxString& GetError() const { return m_error; }

    // The folder of the lock files: the settings directory, which the options
    // store sets once it knows it. Until then, the default settings directory.
    static void SetLockDirectory(const wxString& dir);
    static wxString GetLockDirectory();

    // The lock file of a kind.
    static wxString GetLockFileName(t_ipcMutexType mutexType);

private:
    bool Acquire(bool wait);

    t_ipcMutexType m_type;
    bool m_locked{};
    wxString m_error;
};

// Nested use on one thread: the first locker of a kind takes the lock (and
// waits for it), inner ones only count, and the lock is released when the
// outermost locker of the kind ends. Each thread has its own list.
class CReentrantInterProcessMutexLocker final
{
public:
    explicit CReentrantInterProcessMutexLocker(t_ipcMutexType mutexType);
    ~CReentrantInterProcessMutexLocker();

    CReentrantInterProcessMutexLocker(const CReentrantInterProcessMutexLocker&) = delete;
    CReentrantInterProcessMutexLocker& operator=(const CReentrantInterProcessMutexLocker&) = delete;

    // False when the lock could not be taken (see CInterProcessMutex::Lock).
    bool IsLocked() const { return m_locked; }
    // Why the lock could not be taken.
    const wxString& GetError() const { return m_error; }

private:
    t_ipcMutexType m_type;
    bool m_locked{};
    wxString m_error;
};
