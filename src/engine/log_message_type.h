#pragma once

// The kind of every engine log line. The values are fixed: the logger's
// prefix table and the message log's colours are indexed by them.
enum class LogMessageType : int
{
    Status = 0,
    Error = 1,
    Command = 2,
    Response = 3,
    DebugWarning = 4,
    DebugInfo = 5,
    DebugVerbose = 6,
    DebugDebug = 7,
    RawList = 8
};
