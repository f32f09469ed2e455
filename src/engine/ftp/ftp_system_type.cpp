/*
 * Reads the server type and the system text from a SYST reply, or a server type from a system text
 * that starts at the system name, without a reply code.
 */
#include "engine/ftp/ftp_system_type.h"

#include "engine/ascii.h"

namespace {

wxString LowerAscii(const wxString& text)
{
    wxString lower = text;
    MakeLowerAscii(lower);
    return lower;
}

}  // namespace

t_systInfo ParseSystReply(const wxString& reply, const std::vector<wxString>& earlierLines)
{
    t_systInfo info;
    info.text = reply.Mid(4);
    // E.g. "215 MVS is the operating system" has " MVS" at offset 3.
    if (reply.size() >= 8 && reply.Mid(3, 4) == " MVS") {
        info.type = MVS;
    }
    else if (reply.size() >= 13 && LowerAscii(reply.Mid(3, 9)) == " nonstop ") {
        info.type = HPNONSTOP;
    }
    // z/VM names itself on the first line of a multi-line reply.
    if (!earlierLines.empty() && LowerAscii(earlierLines.front().Mid(4, 4)) == "z/vm") {
        // The z/VM line's text goes before the last line's text, and the type set above is
        // replaced.
        info.text = earlierLines.front().Mid(4) + " " + reply.Mid(4);
        info.type = ZVM;
    }
    return info;
}

ServerType ServerTypeFromSystText(const wxString& text)
{
    // MVS must match in capitals; z/VM and nonstop match in any case.
    if (text.Left(3) == "MVS") {
        return MVS;
    }
    if (LowerAscii(text.Left(4)) == "z/vm") {
        return ZVM;
    }
    if (LowerAscii(text.Left(8)) == "nonstop ") {
        return HPNONSTOP;
    }
    return DEFAULT;
}

bool SystTextIsOwnServer(const wxString& text)
{
    // True when the text contains the name this client sends with CLNT.
    return text.Find("Kestrelon") != wxNOT_FOUND;
}
