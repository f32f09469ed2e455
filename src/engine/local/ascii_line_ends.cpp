/*
 * Converts line ends in place for ASCII transfers. ExpandLineEnds adds CRs on upload.
 * CLineEndDecoder strips CRs before LF on download and carries one held CR between calls.
 */
#include "engine/local/ascii_line_ends.h"

#include <algorithm>
#include <cstring>

int ExpandLineEnds(char* buffer, int len)
{
    const int lineEnds = static_cast<int>(std::count(buffer, buffer + len, '\n'));
    if (!lineEnds) {
        return len;
    }
    // From the back, so that nothing is overwritten before it was moved.
    const char* r = buffer + len;
    // The writer starts one slot past the end for each LF: "a\nb" (len 3, one LF) is rewritten
    // back to front into "a\r\nb", length 4.
    char* w = buffer + len + lineEnds;
    while (r != buffer) {
        const char c = *--r;
        *--w = c;
        if (c == '\n') {
            *--w = '\r';
        }
    }
    return len + lineEnds;
}

int CLineEndDecoder::Decode(char* buffer, int len, bool& writeHeldCR)
{
    writeHeldCR = false;
    if (len <= 0) {
        return 0;
    }
    if (m_heldCR) {
        m_heldCR = false;
        writeHeldCR = buffer[0] != '\n';
    }

    char* w = buffer;
    const char* r = buffer;
    const char* const end = buffer + len;
    while (r != end) {
        const char* cr = static_cast<const char*>(std::memchr(r, '\r', static_cast<size_t>(end - r)));
        const char* spanEnd = cr ? cr : end;
        if (w != r) {
            std::memmove(w, r, static_cast<size_t>(spanEnd - r));
        }
        w += spanEnd - r;
        if (!cr) {
            break;
        }
        // A CR as the last byte cannot be judged yet, so it is held, not written: "x\r\ny\r"
        // returns "x\ny", 3 bytes.
        if (cr + 1 == end) {
            m_heldCR = true;
            break;
        }
        if (cr[1] != '\n') {
            *w++ = '\r';
        }
        r = cr + 1;
    }
    return static_cast<int>(w - buffer);
}
