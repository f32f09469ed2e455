#pragma once

// Reads the SFTP program's standard output for one SFTP connection. It cuts
// the output into events, queues them in order under its own lock and wakes
// the connection once per batch: one sftp event when the queue turns from
// empty to non-empty. When the output ends, cannot be read or holds a
// malformed payload, its last act is a terminate event. It never writes to
// the program and never touches the connection's operations; host-key
// questions travel in the queue like any other event.

#include "engine/sftp/sftp_event.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

class COptionsBase;
class CProcess;
class CSftpControlSocket;

class CSftpInputThread final
{
public:
    using EventQueue = std::deque<t_sftpEvent>;

    // `options` decides what the thread logs.
    CSftpInputThread(CSftpControlSocket& owner, CProcess& process, COptionsBase& options);
    // Joins the thread; the owner stops the program first so that a blocked
    // read returns.
    ~CSftpInputThread();

    CSftpInputThread(const CSftpInputThread&) = delete;
    CSftpInputThread& operator=(const CSftpInputThread&) = delete;

    // Starts reading; false when no thread could be made.
    bool Run();
    // Waits for the thread's end.
    void Join();

    // Takes every queued event at once.
    EventQueue TakeEvents();

private:
    enum class ReadResult
    {
        ok,
        end,   // the output ended
        error  // the read failed
    };

    void Entry();
    // One event after its kind character; false ends the reading.
    bool ReadEvent(unsigned char kindChar);
    bool ReadRequest();

    // A line up to LF, trailing CRs removed, at most kMaxLineBytes kept,
    // as text; false (after its log line) when it could not be read whole
    // or converted.
    bool ReadLine(wxString& line);
    // A decimal line; other characters are skipped. False when it could not
    // be read whole or does not fit in 63 bits.
    bool ReadNumber(int64_t& number);
    // Logs why a payload could not be read.
    void LogReadFailure(ReadResult result);

    ReadResult NextByte(unsigned char& byte);
    ReadResult Fill();

    void QueueEvent(t_sftpEvent&& event);

    static constexpr size_t kMaxLineBytes = 4095;
    static constexpr size_t kBufferSize = 65536;

    CSftpControlSocket& m_owner;
    CProcess& m_process;
    COptionsBase& m_options;

    std::unique_ptr<char[]> m_buffer;
    size_t m_begin{0};
    size_t m_end{0};

    std::mutex m_sync;
    EventQueue m_events;

    std::thread m_thread;
};
