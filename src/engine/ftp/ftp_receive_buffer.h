#pragma once

// The bytes of the FTP control connection that are not cut into lines yet.
// A CR, an LF or a NUL ends a line; empty lines (the LF of a CR LF pair among
// them) are skipped. A line that has no end yet is kept to at most
// kMaxPartialLine bytes, so a server that never ends a line cannot make the
// connection grow: the rest of such a line is lost.
//
// Use: read into FreeSpace() up to FreeSize() bytes and Commit() the count;
// take the lines with NextLine(); Compact() once none is left.

#include <cstddef>

class CFtpReceiveBuffer
{
public:
    static constexpr size_t kSize = 4096;
    static constexpr size_t kMaxPartialLine = 2000;

    char* FreeSpace() { return m_buffer + m_length; }
    size_t FreeSize() const { return kSize - m_length; }
    void Commit(size_t count);

    // The next complete line without its end byte, NUL-terminated in place;
    // valid until the next call. False when no complete line is left.
    bool NextLine(const char*& line, size_t& length);

    // Moves the unfinished line to the front and cuts it to kMaxPartialLine.
    void Compact();

    // Bytes in use, consumed lines included until Compact().
    size_t Length() const { return m_length; }

private:
    char m_buffer[kSize]{};
    size_t m_length{0};
    // Start of the bytes not consumed yet.
    size_t m_start{0};
    // Where the search for the next line end goes on.
    size_t m_scan{0};
};
