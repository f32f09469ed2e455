#pragma once

// Moves file data between the disk and a ring of five buffers on a thread of
// its own, so the event loop never blocks on disk I/O. For an upload the
// thread reads ahead and the data connection takes full buffers; for a
// download the data connection fills buffers and the thread writes them
// behind. When the data connection has to wait, it gets io_wait and later an
// io_thread_event_type event.
//
// In ASCII mode the thread converts line ends between the wire's CR LF and
// the local files' LF (ascii_line_ends.h): an upload reads at most half a
// buffer from the file, so the converted bytes still fit.
//
// Lock order: the thread posts that event while it holds its own lock, so
// the ring's lock comes before the event loop's.

#include "engine/event.h"
#include "engine/local/ascii_line_ends.h"
#include "engine/local/local_file.h"
#include "engine/pooled_thread.h"
#include "engine/sync.h"

#include <wx/string.h>

#include <memory>

class CEventHandler;

struct io_thread_event_type {};
using CIOThreadEvent = CEvent<io_thread_event_type>;

enum
{
    io_ok = 0,       // write mode: a buffer was given
    io_wait = -1,    // none now; an event follows
    io_error = -2    // the file operation failed
};

class CIOThread final
{
public:
    static constexpr int BUFFERCOUNT = 5;
    static constexpr int BUFFERSIZE = 131072;
    // Read mode: once the ring is full, the thread waits until this many
    // buffers were taken back before it reads again.
    static constexpr int kRefillBuffers = 2;

    CIOThread();
    // Stops the thread if the owner did not. In write mode the file is cut
    // where writing ended, so an overwritten or resumed file keeps no stale
    // bytes beyond what was written.
    ~CIOThread();

    CIOThread(const CIOThread&) = delete;
    CIOThread& operator=(const CIOThread&) = delete;

    // Takes the file and starts the thread: reading it when `read` is set,
    // writing it otherwise; `binary` passes the data through unchanged, else
    // line ends are converted. Once per object. False when there is no open
    // file or the thread cannot be started; GetError() then says why.
    bool Create(std::unique_ptr<CLocalFile> file, bool read, bool binary = true);

    // The handler woken when a buffer becomes available; null when it goes.
    void SetEventHandler(CEventHandler* handler);

    // Read mode: hands out the next full buffer and takes back the previous
    // one. Its byte count, 0 at the end of the file, io_wait or io_error.
    int GetNextReadBuffer(char** buffer);

    // Write mode: hands the previous buffer, full, to the thread and gives
    // out an empty one (io_ok), or io_wait or io_error.
    int GetNextWriteBuffer(char** buffer);

    // Write mode: waits until every full buffer is written, then writes
    // `len` bytes of the current one. False when any write failed.
    bool Finalize(int len);

    // The system's message for the failed read or write.
    wxString GetError();

    // Stops the thread and waits for it.
    void Destroy();

private:
    void Entry();
    void ReadLoop(CScopedLock& lock);
    void WriteLoop(CScopedLock& lock);
    // Read mode, lock held: the buffers the thread may fill before it
    // reaches the one the data connection holds.
    int FreeReadBuffers() const;
    // Sleeps until the ring changes; false once the thread is asked to stop.
    bool WaitForApp(CScopedLock& lock);
    // Wakes a data connection that waits for a buffer. False when it waits
    // but nobody can be woken: the thread then stops, as the transfer is
    // abandoned.
    bool WakeApp(CScopedLock& lock);
    // Writes a buffer of received data, converting it in ASCII mode.
    bool WriteData(char* buffer, int len);
    bool WriteToFile(const char* buffer, int len);
    void Failed(CScopedLock& lock, int error);

    CEventHandler* m_target{};
    bool m_read{};
    bool m_binary{true};
    // ASCII downloads: only the thread uses it, and Finalize() after the
    // thread ended.
    CLineEndDecoder m_decoder;
    std::unique_ptr<CLocalFile> m_pFile;

    std::unique_ptr<char[]> m_block;
    char* m_buffer[BUFFERCOUNT]{};
    int m_filled[BUFFERCOUNT]{};

    CMutex m_lock;
    CCondition m_wake;

    int m_appIndex{-1};
    int m_threadIndex{0};

    bool m_failed{};
    bool m_running{};
    bool m_threadWaits{};
    bool m_appWaits{};
    bool m_destroyed{};
    bool m_finalized{};
    bool m_finalizeResult{};

    wxString m_errorText;
    CPooledThread m_thread;
};
