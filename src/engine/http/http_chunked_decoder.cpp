/*
 * Walks the receive buffer once per call, switching between copying chunk payload and reading CR
 * LF framing lines, with the chunk state kept in members between calls. Payload is packed toward
 * the buffer's start and handed to the sink once. Then the unread tail is shifted down for the
 * next read. On any result but `more` the buffer is emptied.
 */
#include "engine/http/http_chunked_decoder.h"

#include "engine/http/http_header_fields.h"

#include <algorithm>
#include <cstring>

#include <wx/translation.h>

CHttpChunkedDecoder::Result CHttpChunkedDecoder::Decode(char* buffer, size_t& fill, size_t capacity,
                                                         const Sink& sink)
{
    // Payload is gathered in place at the buffer's start, over the framing
    // already read, and goes to the sink as one block per call.
    size_t pos = 0;
    size_t payload = 0;
    Result result = Result::more;
    while (pos < fill) {
        if (m_chunkLeft > 0) {
            // Takes the smaller of what is left of the chunk and what is buffered: with 100 bytes
            // left and 40 buffered, 40 are taken and 60 wait for the next read.
            const size_t length = static_cast<size_t>(std::min<int64_t>(m_chunkLeft, static_cast<int64_t>(fill - pos)));
            if (pos != payload) {
                // The regions can overlap, as payload only ever moves down over framing already
                // read.
                std::memmove(buffer + payload, buffer + pos, length);
            }
            payload += length;
            pos += length;
            m_chunkLeft -= static_cast<int64_t>(length);
            if (!m_chunkLeft) {
                m_expectChunkEnd = true;
            }
            continue;
        }

        // A CR as the last byte may still get its LF.
        const char* cr = fill - pos > 1 ? static_cast<const char*>(std::memchr(buffer + pos, '\r', fill - pos - 1))
                                        : nullptr;
        if (!cr) {
            // A line without CR that already fills the whole buffer can never be completed by
            // further reads.
            if (fill - pos >= capacity) {
                result = Fail(wxTRANSLATE("Line length exceeded"));
            }
            break;
        }
        if (cr[1] != '\n') {
            result = Fail(wxTRANSLATE("Wrong line endings"));
            break;
        }
        const char* line = buffer + pos;
        const size_t length = static_cast<size_t>(cr - line);
        pos += length + 2;

        if (m_expectChunkEnd) {
            if (length) {
                result = Fail(wxTRANSLATE("Chunk data improperly terminated"));
                break;
            }
            m_expectChunkEnd = false;
        }
        else if (m_inTrailer) {
            // Trailer lines other than the empty one are passed over without being parsed.
            if (!length) {
                result = Result::done;
                break;
            }
        }
        else {
            int64_t size = 0;
            if (!ParseHttpChunkSize(line, length, size)) {
                result = Fail(wxTRANSLATE("Invalid chunk size"));
                break;
            }
            // After the zero chunk `m_chunkLeft` stays 0 and no chunk end is expected, so the next
            // line is read as a trailer line.
            if (!size) {
                m_inTrailer = true;
            }
            m_chunkLeft = size;
        }
    }

    // The sink may end the operation and with it this decoder.
    if (payload && !sink(buffer, payload)) {
        return Result::aborted;
    }
    if (result != Result::more) {
        // Bytes after the final line or after the bad one are dropped.
        fill = 0;
        return result;
    }
    std::memmove(buffer, buffer + pos, fill - pos);
    fill -= pos;
    return Result::more;
}

CHttpChunkedDecoder::Result CHttpChunkedDecoder::Fail(const char* reason)
{
    m_error = reason;
    return Result::malformed;
}
