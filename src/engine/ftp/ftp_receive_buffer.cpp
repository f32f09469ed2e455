/*
 * Cuts the committed bytes into lines in place: NextLine moves m_scan and m_start forward, and
 * Compact drops the consumed bytes.
 */
#include "engine/ftp/ftp_receive_buffer.h"

#include <cassert>
#include <cstring>

namespace {

bool IsLineEnd(char c)
{
    return c == '\0' || c == '\n' || c == '\r';
}

}  // namespace

void CFtpReceiveBuffer::Commit(size_t count)
{
    assert(count <= FreeSize());
    m_length += count;
}

bool CFtpReceiveBuffer::NextLine(const char*& line, size_t& length)
{
    while (m_scan < m_length) {
        const size_t pos = m_scan++;
        if (!IsLineEnd(m_buffer[pos])) {
            continue;
        }
        // E.g. with "220 Hi\r\n", the CR ends a six-byte line, and the LF then sits at m_start and
        // is skipped.
        if (pos == m_start) {
            // An empty line.
            m_start = m_scan;
            continue;
        }
        m_buffer[pos] = '\0';
        line = m_buffer + m_start;
        length = pos - m_start;
        m_start = m_scan;
        return true;
    }
    return false;
}

void CFtpReceiveBuffer::Compact()
{
    size_t rest = m_length - m_start;
    // Bytes of an unended line beyond kMaxPartialLine are lost here.
    if (rest > kMaxPartialLine) {
        rest = kMaxPartialLine;
    }
    if (m_start) {
        std::memmove(m_buffer, m_buffer + m_start, rest);
    }
    m_length = rest;
    m_start = 0;
    m_scan = 0;
}
