#pragma once

// What the answer to SYST tells about the kind of an FTP server.

#include "engine/server.h"

#include <wx/string.h>

#include <vector>

struct t_systInfo
{
    // The system text to remember for the server.
    wxString text;
    // The server type the text names; DEFAULT when it names none we treat
    // differently.
    ServerType type{DEFAULT};
};

// A positive SYST reply: `reply` is its last line, `earlierLines` the lines
// before it when it was a multi-line reply.
t_systInfo ParseSystReply(const wxString& reply, const std::vector<wxString>& earlierLines);

// The server type a remembered system text names (DEFAULT: none).
ServerType ServerTypeFromSystText(const wxString& text);

// The system text names this program's own server: it needs no CLNT and
// no OPTS UTF8.
bool SystTextIsOwnServer(const wxString& text);
