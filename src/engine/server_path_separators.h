#pragma once

// Which characters separate the segments of a server's paths, by the path's
// server type ("/" on Unix-like servers, "\" and "/" on DOS-like ones, "."
// on VMS, MVS and HP NonStop).

#include <wx/string.h>

class CServerPath;

bool IsSegmentSeparator(const CServerPath& path, wxUniChar c);
