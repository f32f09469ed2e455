#pragma once

// Reads an HTTP/1.1 response far enough to learn its first body line: the
// status line, the headers that matter ("Location: ", "Transfer-Encoding: "),
// and the body in identity or chunked encoding. Bytes are fed as they arrive,
// split anywhere.

#include <cstddef>
#include <string>

class CHttpFirstLineReader final
{
public:
    enum class Result
    {
        // Nothing decided yet: feed more bytes, or call Close().
        more,
        // The header of a 3xx answer is complete: RedirectTarget() holds the
        // "Location: " value (possibly empty).
        redirect,
        // The first body line is complete: Body() holds it.
        line,
        failure
    };

    // Longest line (status, header, chunk size) that may stay unfinished.
    static constexpr size_t kMaxLine = 4096;

    Result Feed(const char* data, size_t size);
    // The connection ended: the body gathered so far counts when the header
    // was complete and some body text arrived.
    Result Close() const;

    const std::string& Body() const { return body_; }
    const std::string& RedirectTarget() const { return location_; }
    int StatusCode() const { return status_; }

private:
    enum class Encoding
    {
        identity,
        chunked,
        other
    };

    // Takes one CR LF line from the buffer; `more` when none is complete.
    Result TakeLine(std::string& line);
    Result HeaderLine(const std::string& line);
    Result ChunkedBytes();
    Result BodyBytes(const char* data, size_t size);

    std::string buffer_;
    std::string body_;
    std::string location_;
    int status_{0};
    bool headerDone_{false};
    Encoding encoding_{Encoding::other};
    long long chunkLeft_{0};
    bool expectChunkEnd_{false};
    bool inTrailer_{false};
    bool finished_{false};
};
