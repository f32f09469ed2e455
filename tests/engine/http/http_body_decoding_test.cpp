// The parts of a response a download reads without a server: the chunked
// decoder fed a body split at every position, its errors, and the header
// fields (status line, names in any case, lengths that would overflow,
// Content-Range).

#include "engine/http/http_chunked_decoder.h"
#include "engine/http/http_header_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kCapacity = 4096;

struct Decoded
{
    CHttpChunkedDecoder::Result result{CHttpChunkedDecoder::Result::more};
    std::string payload;
    std::string error;
};

// Feeds `body` in pieces of the given sizes as reads into one buffer would
// bring them, the rest in one last piece.
Decoded Decode(const std::string& body, const std::vector<size_t>& pieces = {})
{
    CHttpChunkedDecoder decoder;
    Decoded out;
    std::vector<char> buffer(kCapacity);
    size_t fill = 0;
    size_t pos = 0;
    size_t piece = 0;
    while (pos < body.size()) {
        size_t length = piece < pieces.size() ? pieces[piece++] : body.size() - pos;
        length = std::min({length, body.size() - pos, kCapacity - fill});
        body.copy(buffer.data() + fill, length, pos);
        fill += length;
        pos += length;
        out.result = decoder.Decode(buffer.data(), fill, kCapacity, [&](const char* data, size_t size) {
            out.payload.append(data, size);
            return true;
        });
        if (out.result != CHttpChunkedDecoder::Result::more) {
            break;
        }
    }
    if (out.result == CHttpChunkedDecoder::Result::malformed) {
        out.error = decoder.Error();
    }
    return out;
}

TEST(HttpChunkedDecoder, GivesTheSameBytesWhereverTheBodyIsSplit)
{
    const std::string body = "4\r\nWiki\r\n5;name=value\r\npedia\r\nE \r\n in\r\n\r\nchunks.\r\n0\r\nTrailer: x\r\n\r\n";
    const std::string expected = "Wikipedia in\r\n\r\nchunks.";
    for (size_t first = 0; first <= body.size(); ++first) {
        for (size_t second = 1; second <= 3; ++second) {
            const Decoded d = Decode(body, {first, second});
            ASSERT_EQ(d.result, CHttpChunkedDecoder::Result::done) << first << "/" << second;
            ASSERT_EQ(d.payload, expected) << first << "/" << second;
        }
    }
    // One byte per read.
    const Decoded d = Decode(body, std::vector<size_t>(body.size(), 1));
    EXPECT_EQ(d.result, CHttpChunkedDecoder::Result::done);
    EXPECT_EQ(d.payload, expected);
}

TEST(HttpChunkedDecoder, ReportsMalformedBodies)
{
    const struct
    {
        const char* name;
        std::string body;
        const char* error;
    } cases[] = {
        {"tab in size line", "4\t\r\nWiki\r\n0\r\n\r\n", "Invalid chunk size"},
        {"not hexadecimal", "4g\r\nWiki\r\n0\r\n\r\n", "Invalid chunk size"},
        {"size above 2^63-1", "8000000000000000\r\n", "Invalid chunk size"},
        {"data without CRLF", "4\r\nWikiX\r\n0\r\n\r\n", "Chunk data improperly terminated"},
        {"CR without LF", "4\rWiki", "Wrong line endings"},
        {"line fills the buffer", std::string(kCapacity, '1'), "Line length exceeded"},
    };
    for (const auto& c : cases) {
        const Decoded d = Decode(c.body);
        EXPECT_EQ(d.result, CHttpChunkedDecoder::Result::malformed) << c.name;
        EXPECT_EQ(d.error, c.error) << c.name;
    }

    // The largest size is still a size: the decoder waits for its data.
    const Decoded big = Decode("7fffffffffffffff\r\nabc");
    EXPECT_EQ(big.result, CHttpChunkedDecoder::Result::more);
    EXPECT_EQ(big.payload, "abc");
}

TEST(HttpChunkedDecoder, StopsAtOnceWhenTheSinkRefuses)
{
    CHttpChunkedDecoder decoder;
    std::string body = "3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n";
    size_t fill = body.size();
    int calls = 0;
    const auto result = decoder.Decode(body.data(), fill, kCapacity, [&](const char*, size_t) {
        ++calls;
        return false;
    });
    EXPECT_EQ(result, CHttpChunkedDecoder::Result::aborted);
    EXPECT_EQ(calls, 1);
}

TEST(HttpHeaderFields, StatusLines)
{
    // `received`: the bytes at hand from the line's start on; 0 stands for
    // the line, its CR LF and a header line behind them.
    const struct
    {
        const char* line;
        size_t received;
        HttpStatusLine result;
        int code;
    } cases[] = {
        {"HTTP/1.1 200 OK", 0, HttpStatusLine::valid, 200},
        {"HTTP/1.0 302", 0, HttpStatusLine::valid, 302},
        {"HTTP/1.1 100 Continue", 0, HttpStatusLine::valid, 100},
        {"HTTP/1.1 200 OK", 17, HttpStatusLine::valid, 200},
        {"HTTP/1.1 200 ", 15, HttpStatusLine::invalid_response, 0},
        {"HTTP/1.1 200", 14, HttpStatusLine::invalid_response, 0},
        {"HTTP/1.1 200", 16, HttpStatusLine::valid, 200},
        {"HTTP/2 200 OK", 0, HttpStatusLine::invalid_response, 0},
        {"ICY 200 OK", 0, HttpStatusLine::invalid_response, 0},
        {"HTTP/1.1 600 Nope", 0, HttpStatusLine::invalid_code, 0},
        {"HTTP/1.1 20", 0, HttpStatusLine::invalid_code, 0},
        {"HTTP/1.1 2x0 OK", 0, HttpStatusLine::invalid_code, 0},
        // Three digits make the code; what follows them is not looked at.
        {"HTTP/1.1 2000 OK", 0, HttpStatusLine::valid, 200},
        {"HTTP/1.1 404Missing", 0, HttpStatusLine::valid, 404},
        // The minor version is not looked at either.
        {"HTTP/1.x 200 OK", 0, HttpStatusLine::valid, 200},
    };
    for (const auto& c : cases) {
        const size_t length = std::strlen(c.line);
        const size_t received = c.received ? c.received : length + 2 + std::strlen("Content-Length: 0\r\n");
        int code = 0;
        EXPECT_EQ(ParseHttpStatusLine(c.line, length, received, code), c.result) << c.line << " of " << received;
        if (c.result == HttpStatusLine::valid) {
            EXPECT_EQ(code, c.code) << c.line;
        }
    }
}

TEST(HttpHeaderFields, NamesValuesAndNumbers)
{
    wxString name;
    wxString value;
    ASSERT_TRUE(SplitHttpHeaderLine("transfer-encoding: \tChunked \t", name, value));
    EXPECT_TRUE(EqualsAsciiNoCase(name, "Transfer-Encoding"));
    EXPECT_TRUE(EqualsAsciiNoCase(value, "chunked"));
    ASSERT_TRUE(SplitHttpHeaderLine("Transfer-Encoding:chunked", name, value));
    EXPECT_EQ(value, "chunked");
    EXPECT_FALSE(SplitHttpHeaderLine("no colon here", name, value));
    // The dotless and dotted I of some locales are no ASCII letters.
    EXPECT_FALSE(EqualsAsciiNoCase(wxString::FromUTF8("TRANSFER-ENCOD\xC4\xB0NG"), "transfer-encoding"));

    int64_t number = 0;
    EXPECT_TRUE(ParseHttpDecimal("9223372036854775807", number));
    EXPECT_EQ(number, INT64_MAX);
    EXPECT_FALSE(ParseHttpDecimal("9223372036854775808", number));
    EXPECT_FALSE(ParseHttpDecimal("12345678901234567890", number));
    EXPECT_FALSE(ParseHttpDecimal("12a", number));
    EXPECT_FALSE(ParseHttpDecimal("", number));

    const struct
    {
        const char* value;
        bool valid;
        int64_t first;
    } ranges[] = {
        {"bytes 100-199/200", true, 100}, {"bytes 0-9/*", true, 0},     {"BYTES 5-9/10", true, 5},
        {"bytes 5-4/10", false, 0},       {"bytes 5-9/9", false, 0},    {"bytes */10", false, 0},
        {"items 0-9/10", false, 0},       {"bytes 5-/10", false, 0},
    };
    for (const auto& r : ranges) {
        int64_t first = -1;
        EXPECT_EQ(ParseHttpContentRangeStart(r.value, first), r.valid) << r.value;
        if (r.valid) {
            EXPECT_EQ(first, r.first) << r.value;
        }
    }
}

}  // namespace
