/*
 * Tracks whether a multi-line reply is open and keeps its lines before the last.
 */
#include "engine/ftp/ftp_reply_assembler.h"

bool CFtpReplyAssembler::AddLine(const wxString& line)
{
    if (line.size() < 4) {
        return false;
    }
    if (!m_multilineCode.empty()) {
        // E.g. "230-Hi" stores "230 "; then "230 Done" closes the reply and is not stored.
        if (line.compare(0, 4, m_multilineCode) == 0) {
            m_multilineCode.clear();
            return true;
        }
        m_multilineLines.push_back(line);
        return false;
    }
    if (line[3] == '-') {
        m_multilineCode = line.Left(3) + " ";
        m_multilineLines.push_back(line);
        return false;
    }
    return true;
}
