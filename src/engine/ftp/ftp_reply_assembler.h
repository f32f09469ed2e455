#pragma once

// Puts the lines of the FTP control connection together into replies. A
// line whose fourth character is "-" begins a multi-line reply, which the
// first later line that starts with the same three characters and a blank
// ends; the lines in between belong to it whatever they start with. A reply
// is complete with its last line; the earlier lines of a multi-line reply
// stay readable until Clear(). Lines of fewer than four characters belong to
// no reply and are dropped.

#include <wx/string.h>

#include <vector>

class CFtpReplyAssembler
{
public:
    // True when `line` completes a reply: it is the reply's last line.
    bool AddLine(const wxString& line);

    // The lines of the multi-line reply before its last one.
    const std::vector<wxString>& MultilineLines() const { return m_multilineLines; }
    bool InMultilineReply() const { return !m_multilineCode.empty(); }

    // Forgets the earlier lines of a dispatched reply.
    void Clear() { m_multilineLines.clear(); }

private:
    // While a multi-line reply is collected: its code and a blank.
    wxString m_multilineCode;
    std::vector<wxString> m_multilineLines;
};
