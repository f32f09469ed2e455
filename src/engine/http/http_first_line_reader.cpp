/*
 * Decodes an HTTP/1 response incrementally until it has the first line of the body, keeping
 * nothing of the body beyond that line. Feed appends bytes to buffer_, TakeLine cuts CR LF lines
 * from it, and HeaderLine reads the status line and then headers until the empty line sets
 * headerDone_. After that, identity bytes go straight to BodyBytes. Chunked bytes stay in buffer_
 * for ChunkedBytes, which strips chunk sizes, chunk ends and the trailer before passing the
 * payload on. BodyBytes sets finished_ at the first CR or LF, after which Feed only answers
 * `more`.
 */
#include "engine/http/http_first_line_reader.h"

namespace
{
bool StartsWith(const std::string& text, const char* prefix)
{
    // A text shorter than the prefix compares unequal.
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Returns -1 for any character that is not a hexadecimal digit; 'b' and 'B' both give 11.
int HexValue(char c)
{
    if (IsDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}
}  // namespace

CHttpFirstLineReader::Result CHttpFirstLineReader::Feed(const char* data, size_t size)
{
    if (finished_) {
        return Result::more;
    }
    // Once past an identity header, nothing is buffered: new bytes go to BodyBytes directly.
    if (headerDone_ && encoding_ != Encoding::chunked) {
        return BodyBytes(data, size);
    }
    buffer_.append(data, size);
    // Each complete line is taken and read. When TakeLine answers `more`, the line is unfinished
    // and Feed returns to wait for more bytes.
    while (!headerDone_) {
        std::string line;
        Result r = TakeLine(line);
        if (r != Result::line) {
            return r;
        }
        r = HeaderLine(line);
        if (r != Result::more) {
            return r;
        }
    }
    if (encoding_ == Encoding::chunked) {
        return ChunkedBytes();
    }
    // The bytes after the empty line are the start of the body. The swap empties buffer_, so they
    // are not seen again.
    std::string rest;
    rest.swap(buffer_);
    return BodyBytes(rest.data(), rest.size());
}

CHttpFirstLineReader::Result CHttpFirstLineReader::Close() const
{
    // Body text that never got its line end still counts as the line. An empty body or an
    // unfinished header is a failure.
    return headerDone_ && !body_.empty() ? Result::line : Result::failure;
}

CHttpFirstLineReader::Result CHttpFirstLineReader::TakeLine(std::string& line)
{
    // Only the first CR matters, and it must be followed by LF. A buffer of kMaxLine bytes or more
    // without any CR fails.
    size_t cr = buffer_.find('\r');
    if (cr == std::string::npos) {
        return buffer_.size() >= kMaxLine ? Result::failure : Result::more;
    }
    if (cr + 1 == buffer_.size()) {
        return Result::more;
    }
    if (buffer_[cr + 1] != '\n') {
        return Result::failure;
    }
    line.assign(buffer_, 0, cr);
    buffer_.erase(0, cr + 2);
    return Result::line;
}

CHttpFirstLineReader::Result CHttpFirstLineReader::HeaderLine(const std::string& line)
{
    if (!status_) {
        // "HTTP/1.x NNN ...": the code's first digit 1 to 5.
        if (line.size() < 12 || !StartsWith(line, "HTTP/1.") || line[9] < '1' || line[9] > '5' ||
            !IsDigit(line[10]) || !IsDigit(line[11])) {
            return Result::failure;
        }
        // "HTTP/1.1 301 Moved" gives 301, taken from the characters at indexes 9 to 11.
        status_ = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
        // 4xx, 5xx and 305 end the read here, before any header is looked at.
        if (status_ >= 400 || status_ == 305) {
            return Result::failure;
        }
        return Result::more;
    }
    if (!line.empty()) {
        // Names are matched case-sensitively with exactly one blank after the colon, so "location:
        // x" and "Location:x" are passed over. Values keep any trailing blanks.
        if (StartsWith(line, "Location: ")) {
            location_ = line.substr(10);
        }
        else if (StartsWith(line, "Transfer-Encoding: ")) {
            std::string value = line.substr(19);
            encoding_ = value == "chunked" ? Encoding::chunked : value == "identity" ? Encoding::identity
                                                                                      : Encoding::other;
        }
        return Result::more;
    }
    // At the empty line, a 3xx becomes `redirect` and any other status goes on to the body.
    headerDone_ = true;
    return status_ >= 300 ? Result::redirect : Result::more;
}

CHttpFirstLineReader::Result CHttpFirstLineReader::ChunkedBytes()
{
    // Stops when the buffer is used up or the body line is complete.
    while (!buffer_.empty() && !finished_) {
        if (chunkLeft_ > 0) {
            size_t take = buffer_.size();
            // Takes the lesser of what is buffered and what the chunk still owes.
            if (static_cast<unsigned long long>(chunkLeft_) < take) {
                take = static_cast<size_t>(chunkLeft_);
            }
            std::string part = buffer_.substr(0, take);
            buffer_.erase(0, take);
            chunkLeft_ -= static_cast<long long>(take);
            // After a chunk's last payload byte, the next line must be empty, for the CR LF that
            // closes the chunk.
            if (!chunkLeft_) {
                expectChunkEnd_ = true;
            }
            Result r = BodyBytes(part.data(), part.size());
            if (r != Result::more) {
                return r;
            }
            continue;
        }

        std::string line;
        Result r = TakeLine(line);
        if (r != Result::line) {
            return r;
        }
        if (expectChunkEnd_) {
            if (!line.empty()) {
                return Result::failure;
            }
            expectChunkEnd_ = false;
        }
        else if (inTrailer_) {
            if (line.empty()) {
                finished_ = true;
                buffer_.clear();
            }
        }
        else {
            long long size = 0;
            size_t i = 0;
            // The size runs to the first ';' or blank, so "1a;name=v" gives 26.
            for (; i < line.size() && line[i] != ';' && line[i] != ' '; ++i) {
                int digit = HexValue(line[i]);
                // Checked before each multiplication, so the size stays at most 2^52 + 15 and
                // never overflows long long.
                if (digit < 0 || size > (1LL << 48)) {
                    return Result::failure;
                }
                size = size * 16 + digit;
            }
            // A line that starts with ';' or a blank has no size digits.
            if (!i) {
                return Result::failure;
            }
            // A size of 0 marks the last chunk; the trailer follows it.
            if (size) {
                chunkLeft_ = size;
            }
            else {
                inTrailer_ = true;
            }
        }
    }
    return Result::more;
}

CHttpFirstLineReader::Result CHttpFirstLineReader::BodyBytes(const char* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        // The first CR or LF ends the first line; bytes after it are never looked at.
        if (c == '\r' || c == '\n') {
            finished_ = true;
            return Result::line;
        }
        // Only ASCII text is accepted, and at most kMaxLine bytes before the line end.
        if (c >= 0x80 || body_.size() >= kMaxLine) {
            return Result::failure;
        }
        body_ += static_cast<char>(c);
    }
    return Result::more;
}
