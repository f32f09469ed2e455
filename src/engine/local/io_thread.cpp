/*
 * Moves file data between the engine and a worker thread through a ring of BUFFERCOUNT buffers
 * carved from one block. On reads the thread fills buffers at m_threadIndex and the engine takes
 * them at m_appIndex. On writes the engine fills buffers and the thread writes each one the engine
 * has moved past. The indices, wait flags, fill counts and error state are shared under m_lock:
 * the thread sleeps on m_wake, and an engine told io_wait is woken by a CIOThreadEvent. Destroy()
 * stops and joins the thread.
 */
#include "engine/local/io_thread.h"

#include "engine/event_handler.h"
#include "engine/event_loop.h"

#include <wx/log.h>

#include <algorithm>
#include <cassert>
#include <cerrno>

CIOThread::CIOThread()
    : m_block(new char[BUFFERCOUNT * BUFFERSIZE])
{
    for (int i = 0; i < BUFFERCOUNT; ++i) {
        m_buffer[i] = m_block.get() + i * BUFFERSIZE;
    }
}

CIOThread::~CIOThread()
{
    Destroy();
    // Destroy() has joined the thread by now, so nothing writes while the file is truncated.
    if (m_pFile && !m_read) {
        m_pFile->Truncate();
    }
}

bool CIOThread::Create(std::unique_ptr<CLocalFile> file, bool read, bool binary)
{
    assert(!m_pFile && !m_thread.Joinable());
    if (!file || !file->Opened() || m_pFile || m_destroyed) {
        return false;
    }
    m_pFile = std::move(file);
    m_read = read;
    m_binary = binary;
    m_threadIndex = 0;
    // Reads start one behind buffer 0, so the first request asks for buffer 0 and waits until the
    // thread has filled it; for writes, -1 means the engine holds no buffer yet.
    m_appIndex = read ? BUFFERCOUNT - 1 : -1;
    m_running = true;
    if (int error = m_thread.Start([this] { Entry(); })) {
        CScopedLock lock(m_lock);
        m_running = false;
        Failed(lock, error);
        return false;
    }
    return true;
}

void CIOThread::SetEventHandler(CEventHandler* handler)
{
    CScopedLock lock(m_lock);
    m_target = handler;
}

void CIOThread::Entry()
{
    CScopedLock lock(m_lock);
    if (m_read) {
        ReadLoop(lock);
    }
    else {
        WriteLoop(lock);
    }
}

bool CIOThread::WaitForApp(CScopedLock& lock)
{
    if (!m_running) {
        return false;
    }
    m_threadWaits = true;
    m_wake.wait(lock);
    return true;
}

bool CIOThread::WakeApp(CScopedLock&)
{
    // An event goes only to an engine that was told io_wait, and at most one per wait, because the
    // flag is cleared.
    if (!m_appWaits) {
        return true;
    }
    if (!m_target) {
        return false;
    }
    m_appWaits = false;
    m_target->event_loop_.SendEvent(m_target, new CIOThreadEvent());
    return true;
}

void CIOThread::Failed(CScopedLock&, int error)
{
    m_failed = true;
    m_running = false;
    // An error of 0 keeps any text WriteToFile() already stored.
    if (error) {
        m_errorText = wxSysErrorMsgStr(static_cast<unsigned long>(error));
    }
}

void CIOThread::ReadLoop(CScopedLock& lock)
{
    while (m_running) {
        const int index = m_threadIndex;
        lock.unlock();
        // Converted, every byte may double.
        int64_t n = m_pFile->Read(m_buffer[index], m_binary ? BUFFERSIZE : BUFFERSIZE / 2);
        const int error = errno;
        if (n > 0 && !m_binary) {
            n = ExpandLineEnds(m_buffer[index], static_cast<int>(n));
        }
        lock.lock();

        if (!WakeApp(lock)) {
            // Nobody will take the rest: later requests must not see an end
            // of file that was never reached.
            Failed(lock, 0);
            return;
        }
        if (n < 0) {
            Failed(lock, error);
            return;
        }
        m_filled[index] = static_cast<int>(n);
        if (n == 0) {
            // The index stays, so the reader finds the end here.
            m_running = false;
            return;
        }
        m_threadIndex = (m_threadIndex + 1) % BUFFERCOUNT;
        // A full ring: sleep until several buffers are free, then read them
        // in one go, rather than waking for each buffer sent.
        if (m_threadIndex == m_appIndex) {
            // FreeReadBuffers() counts buffers the engine has handed back: an app index of 5 and a
            // thread index of 2 give 3.
            while (FreeReadBuffers() < kRefillBuffers) {
                if (!WaitForApp(lock)) {
                    return;
                }
            }
        }
    }
}

void CIOThread::WriteLoop(CScopedLock& lock)
{
    while (m_appIndex == -1) {
        if (!WaitForApp(lock)) {
            return;
        }
    }
    for (;;) {
        // Only when caught up with the data connection does the thread stop,
        // so Destroy() leaves no full buffer unwritten.
        while (m_threadIndex == m_appIndex) {
            if (!WaitForApp(lock)) {
                return;
            }
        }
        // The buffer at m_appIndex is still being filled by the engine, so the thread writes only
        // those before it, each as a full BUFFERSIZE.
        const int index = m_threadIndex;
        lock.unlock();
        const bool written = WriteData(m_buffer[index], BUFFERSIZE);
        lock.lock();
        if (!written) {
            // m_failed makes the next GetNextWriteBuffer() report io_error; WakeApp() still runs
            // so that a waiting engine learns of it.
            m_failed = true;
            m_running = false;
        }
        if (!WakeApp(lock)) {
            // Abandoned: what is still in the ring will never be written.
            Failed(lock, 0);
            return;
        }
        if (m_failed) {
            return;
        }
        m_threadIndex = (m_threadIndex + 1) % BUFFERCOUNT;
    }
}

bool CIOThread::WriteData(char* buffer, int len)
{
    if (m_binary) {
        return WriteToFile(buffer, len);
    }
    bool writeHeldCR = false;
    const int n = m_decoder.Decode(buffer, len, writeHeldCR);
    if (writeHeldCR && !WriteToFile("\r", 1)) {
        return false;
    }
    return n == 0 || WriteToFile(buffer, n);
}

bool CIOThread::WriteToFile(const char* buffer, int len)
{
    if (m_pFile->Write(buffer, len)) {
        return true;
    }
    // errno is read before locking, which could change it; the lock guards only m_errorText, since
    // this runs with m_lock released.
    const int error = errno;
    CScopedLock lock(m_lock);
    m_errorText = wxSysErrorMsgStr(static_cast<unsigned long>(error));
    return false;
}

int CIOThread::GetNextReadBuffer(char** buffer)
{
    assert(m_read && !m_destroyed);
    const int candidate = (m_appIndex + 1) % BUFFERCOUNT;
    CScopedLock lock(m_lock);
    // The next buffer is the one the thread is working on, so the result is an error, a wait or
    // the end of data, decided by the thread's state.
    if (candidate == m_threadIndex) {
        if (m_failed) {
            return io_error;
        }
        if (m_running) {
            m_appWaits = true;
            return io_wait;
        }
        return 0;
    }
    *buffer = m_buffer[candidate];
    m_appIndex = candidate;
    // The thread is woken only once kRefillBuffers buffers are free, matching ReadLoop's wait.
    if (m_threadWaits && FreeReadBuffers() >= kRefillBuffers) {
        m_threadWaits = false;
        m_wake.signal(lock);
    }
    return m_filled[candidate];
}

int CIOThread::FreeReadBuffers() const
{
    return (m_appIndex - m_threadIndex + BUFFERCOUNT) % BUFFERCOUNT;
}

int CIOThread::GetNextWriteBuffer(char** buffer)
{
    assert(!m_read && !m_destroyed);
    CScopedLock lock(m_lock);
    if (m_failed) {
        return io_error;
    }
    if (m_appIndex == -1) {
        // The first call only hands out buffer 0; no data has been passed on yet.
        m_appIndex = 0;
        *buffer = m_buffer[0];
        return io_ok;
    }
    const int candidate = (m_appIndex + 1) % BUFFERCOUNT;
    if (candidate == m_threadIndex) {
        m_appWaits = true;
        return io_wait;
    }
    if (m_threadWaits) {
        m_threadWaits = false;
        m_wake.signal(lock);
    }
    m_appIndex = candidate;
    *buffer = m_buffer[candidate];
    return io_ok;
}

bool CIOThread::Finalize(int len)
{
    assert(!m_read);
    if (m_finalized) {
        return m_finalizeResult;
    }
    m_finalized = true;
    // Joins the thread first: every buffer before m_appIndex is then written, and the decoder is
    // no longer in use.
    Destroy();

    bool result;
    // No buffer was ever taken, so there is nothing to write.
    if (m_appIndex == -1) {
        result = true;
    }
    else if (m_failed) {
        result = false;
    }
    else {
        result = len <= 0 || WriteData(m_buffer[m_appIndex], std::min(len, BUFFERSIZE));
        // The data ended: a CR still held back ends no line.
        if (result && m_decoder.HoldsCR()) {
            result = WriteToFile("\r", 1);
        }
        if (!result) {
            m_failed = true;
        }
    }
    m_finalizeResult = result;
    return result;
}

wxString CIOThread::GetError()
{
    CScopedLock lock(m_lock);
    return m_errorText;
}

void CIOThread::Destroy()
{
    if (m_destroyed) {
        return;
    }
    m_destroyed = true;
    {
        CScopedLock lock(m_lock);
        // The thread sees m_running false at its next wait; for writes it first writes what the
        // engine passed on.
        m_running = false;
        if (m_threadWaits) {
            m_threadWaits = false;
            m_wake.signal(lock);
        }
    }
    m_thread.Join();
}
