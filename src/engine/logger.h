#pragma once

// What the byte-stream layers (TLS, proxy handshakes) need of a logger: a
// type filter and a sink for finished lines. The engine's logger (CLogging)
// implements it for every control connection, so these layers write into
// the log of the connection they work for.

#include "engine/log_message_type.h"

#include <wx/string.h>

#include <utility>

class CLogger
{
public:
    CLogger() = default;
    virtual ~CLogger() = default;

    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;

    // Whether a message of this type is produced on the calling thread (the
    // debug types depend on the debug level).
    virtual bool IsLogged(LogMessageType type) const = 0;

    // Logs the text as it is.
    virtual void LogMessageRaw(LogMessageType type, const wxString& text) const = 0;

    // A printf-style message, formatted only when its type is logged.
    // Without arguments the text is still a format: a literal percent sign
    // is written "%%".
    template<typename... Args>
    void LogMessage(LogMessageType type, const wxString& format, Args&&... args) const
    {
        if (IsLogged(type)) {
            LogMessageRaw(type, wxString::Format(format, std::forward<Args>(args)...));
        }
    }
};
