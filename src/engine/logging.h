#pragma once

// The engine's logger. Every control connection is one, and every engine
// owns one for the messages no connection produces. A message becomes a
// log notification for the engine's owner and, at the same time, one line
// of the optional log file ("Logging file"), which every logger of the
// process and every client process naming the same file shares. The file
// moves aside to "<name>.1" once it grows past "Logging filesize limit";
// a lock file "<name>.lock" beside it keeps two processes from rotating at
// once. Which debug and raw-listing messages are produced at all depends on
// the calling thread's copies of the logging options.
//
// The byte-stream layers (TLS, proxies) log through the CLogger part into
// the log of the connection they work for.
//
// Passwords never reach the log: the argument of a PASS or ACCT command
// line is replaced by "****".

#include "engine/log_message_type.h"
#include "engine/logger.h"

#include <wx/string.h>

#include <utility>

class CKestrelonEnginePrivate;

class CLogging : public CLogger
{
public:
    explicit CLogging(CKestrelonEnginePrivate& engine);
    // The last logger of the process closes the log file; the next one
    // reads the file options afresh.
    ~CLogging() override;

    CLogging(const CLogging&) = delete;
    CLogging& operator=(const CLogging&) = delete;

    // Whether a message of this type is produced on the calling thread:
    // debug types by the debug level, raw listings by their option; the
    // other types always.
    static bool ShouldLog(LogMessageType type);
    bool IsLogged(LogMessageType type) const override { return ShouldLog(type); }

    // A printf-style message. Without arguments the text is still taken as
    // a format: a literal percent sign is written "%%".
    template<typename... Args>
    void LogMessage(LogMessageType type, const wxString& format, Args&&... args) const
    {
        if (!ShouldLog(type)) {
            return;
        }
        Dispatch(type, Format(format, std::forward<Args>(args)...));
    }

    // A diagnostic from protocol code, written as
    // "<file>(<line>): <message>   caller=<address>"; `sourceFile` may be a
    // path with either kind of slash, only its last part is shown.
    template<typename... Args>
    void LogMessage(const char* sourceFile, int line, const void* caller, LogMessageType type,
                    const wxString& format, Args&&... args) const
    {
        if (!ShouldLog(type)) {
            return;
        }
        Dispatch(type, SourceLine(sourceFile, line, caller, Format(format, std::forward<Args>(args)...)));
    }

    // The text as it is, never a format (server responses).
    void LogMessageRaw(LogMessageType type, const wxString& text) const override;

    // A command line as the log shows it: "PASS ****" for a password.
    static wxString MaskSecrets(LogMessageType type, const wxString& text);

private:
    static wxString Format(const wxString& format);

    template<typename First, typename... Rest>
    static wxString Format(const wxString& format, First&& first, Rest&&... rest)
    {
        return wxString::Format(format, std::forward<First>(first), std::forward<Rest>(rest)...);
    }

    static wxString SourceLine(const char* sourceFile, int line, const void* caller, const wxString& message);

    // Hands the message to the engine and writes it to the log file.
    void Dispatch(LogMessageType type, const wxString& text) const;

    void InitLogFile() const;
    void LogToFile(LogMessageType type, const wxString& text) const;
    // Under the log lock with the file open: moves it aside when it is
    // over the limit. False when the line must be dropped.
    bool RotateIfNeeded() const;

    CKestrelonEnginePrivate& m_engine;
};
