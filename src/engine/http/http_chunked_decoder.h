#pragma once

// Decodes a chunked HTTP body in the connection's receive buffer: the chunk
// payload of each read is gathered in place and goes to a sink as one block,
// size lines, chunk ends and trailer lines are read as CR LF lines, and only
// an unfinished line is kept (moved to the buffer's start) for the next read. The state lives between
// reads: size line expected, chunk data, chunk end expected, trailer.

#include <cstddef>
#include <cstdint>
#include <functional>

class CHttpChunkedDecoder final
{
public:
    enum class Result
    {
        // Everything was used: read more.
        more,
        // The empty line after the trailer ended the body.
        done,
        // The body is malformed: Error() says why.
        malformed,
        // The sink refused a block; nothing of the decoder was touched after.
        aborted
    };

    // Takes a payload block; false ends decoding at once (the sink may have
    // destroyed the decoder).
    using Sink = std::function<bool(const char* data, size_t length)>;

    // Works on `buffer`[0, `fill`) of a buffer of `capacity` bytes; `fill`
    // becomes the number of unused bytes left at the buffer's start. The
    // payload before a malformed line still reaches the sink.
    Result Decode(char* buffer, size_t& fill, size_t capacity, const Sink& sink);

    // The reason of the last `malformed`, untranslated.
    const char* Error() const { return m_error; }
    // The zero chunk has been seen.
    bool InTrailer() const { return m_inTrailer; }

private:
    Result Fail(const char* reason);

    int64_t m_chunkLeft{0};
    bool m_expectChunkEnd{false};
    bool m_inTrailer{false};
    const char* m_error{nullptr};
};
