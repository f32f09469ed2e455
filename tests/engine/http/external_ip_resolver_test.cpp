/*
 * Checks, without a network, the two parsing steps behind the external IP lookup. One is a reader
 * that takes an HTTP response and decides among needing more bytes, a redirect, a first body line
 * and failure. The other pulls an IPv4 or IPv6 address out of that line. Every response is fed
 * whole and in pieces of 1, 2 and 7 bytes, so the decision must not depend on where the reads
 * split it.
 */
#include "engine/http/external_ip_resolver.h"
#include "engine/http/http_first_line_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Result = CHttpFirstLineReader::Result;

// Printable name of a result for failure messages; "?" covers a value outside the four.
const char* Name(Result r)
{
    switch (r) {
    case Result::more:
        return "more";
    case Result::redirect:
        return "redirect";
    case Result::line:
        return "line";
    case Result::failure:
        return "failure";
    }
    return "?";
}

struct ReaderCase
{
    const char* name;
    std::string response;
    Result result;     // after all bytes, and Close() when still `more`
    std::string text;  // Body() for `line`, RedirectTarget() for `redirect`
};

// Feeds the response in pieces of `piece` bytes; stops at the first decision.
Result FeedInPieces(const std::string& response, size_t piece, CHttpFirstLineReader& reader)
{
    // Returns at the first result other than more. Only when every byte was fed without a decision
    // does Close() decide, which is how a body without a line end, or a response cut off in its
    // header, gets its result.
    for (size_t at = 0; at < response.size(); at += piece) {
        Result r = reader.Feed(response.data() + at, std::min(piece, response.size() - at));
        if (r != Result::more) {
            return r;
        }
    }
    return reader.Close();
}

TEST(HttpFirstLineReader, ResponsesInAnyPieces)
{
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const ReaderCase cases[] = {
        {"plain line", ok + "203.0.113.9\r\nmore\r\n", Result::line, "203.0.113.9"},
        {"LF only", ok + "203.0.113.9\nx", Result::line, "203.0.113.9"},
        {"no line end, then close", ok + "203.0.113.9", Result::line, "203.0.113.9"},
        {"HTTP/1.0", "HTTP/1.0 200 OK\r\n\r\n1.2.3.4\r\n", Result::line, "1.2.3.4"},
        {"identity", "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\n\r\nab\r\n", Result::line, "ab"},
        {"chunks a and 1A", chunked + "a\r\n0123456789\r\n1A\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n",
         Result::line, "0123456789abcdefghijklmnopqrstuvwxyz"},
        {"chunk with line end", chunked + "5;ext=1\r\n1.2.3\r\n4 \r\n.4\r\n\r\n0\r\n\r\n", Result::line, "1.2.3.4"},
        {"chunks end without line end", chunked + "7\r\n1.2.3.4\r\n0\r\nX-Trailer: 1\r\n\r\nignored",
         Result::line, "1.2.3.4"},
        {"bad chunk size", chunked + "7x\r\n1.2.3.4\r\n", Result::failure, ""},
        {"empty chunk size", chunked + "\r\n1.2.3.4\r\n", Result::failure, ""},
        {"chunk without its line end", chunked + "3\r\n1.2X\r\n", Result::failure, ""},
        {"302", "HTTP/1.1 302 Found\r\nLocation: http://a.example/x\r\n\r\n", Result::redirect,
         "http://a.example/x"},
        {"302 without Location", "HTTP/1.1 302 Found\r\nlocation: http://a/\r\n\r\n", Result::redirect, ""},
        {"305", "HTTP/1.1 305 Use Proxy\r\nLocation: http://p/\r\n\r\n", Result::failure, ""},
        {"404", "HTTP/1.1 404 Not Found\r\n\r\n1.2.3.4\r\n", Result::failure, ""},
        {"status 6xx", "HTTP/1.1 600 X\r\n\r\n", Result::failure, ""},
        {"not HTTP", "HTTX/1.1 200 OK\r\n\r\n1.2.3.4\r\n", Result::failure, ""},
        {"HTTP/2", "HTTP/2.0 200 OK\r\n\r\n1.2.3.4\r\n", Result::failure, ""},
        {"short status line", "HTTP/1.1 20\r\n\r\n", Result::failure, ""},
        {"CR without LF", "HTTP/1.1 200 OK\rX: y\r\n\r\n", Result::failure, ""},
        {"header never ends", "HTTP/1.1 200 OK\r\nX: " + std::string(5000, 'a'), Result::failure, ""},
        {"closed in header", "HTTP/1.1 200 OK\r\nX: y\r\n", Result::failure, ""},
        {"empty body", ok, Result::failure, ""},
        {"non-ASCII body", ok + "1.2.3.4\xc3\xa9\r\n", Result::failure, ""},
    };
    for (const ReaderCase& c : cases) {
        // A piece as long as the response feeds it in one call.
        for (size_t piece : {c.response.size(), size_t{1}, size_t{2}, size_t{7}}) {
            CHttpFirstLineReader reader;
            Result r = FeedInPieces(c.response, piece, reader);
            EXPECT_EQ(r, c.result) << c.name << " in pieces of " << piece << ": " << Name(r);
            // Body and RedirectTarget are compared only when the actual and expected results
            // agree, so a wrong result is reported just once.
            if (r == Result::line && c.result == Result::line) {
                EXPECT_EQ(reader.Body(), c.text) << c.name << " in pieces of " << piece;
            }
            if (r == Result::redirect && c.result == Result::redirect) {
                EXPECT_EQ(reader.RedirectTarget(), c.text) << c.name << " in pieces of " << piece;
            }
        }
    }
}

struct AddressCase
{
    const char* body;
    bool ipv6;
    const char* address;  // empty: none
};

TEST(ExternalIPResolver, AddressInTheFirstLine)
{
    // An IPv4 address may stand amid other text and zero-padded parts read as decimal, but a
    // trailing dot, a fifth number, three numbers or a part above 255 give none. For IPv6 the body
    // must be the address alone, bare or wholly bracketed, and an IPv4 body gives none.
    const AddressCase cases[] = {
        {"203.0.113.9", false, "203.0.113.9"},
        {"Current IP Address: 198.51.100.4 ok", false, "198.51.100.4"},
        {"<b>198.51.100.4</b>", false, "198.51.100.4"},
        // Zero-padded numbers are decimal.
        {"010.001.002.003", false, "10.1.2.3"},
        {"198.51.100.4.", false, ""},
        {"1.2.3.4.5", false, ""},
        {"1.2.3", false, ""},
        {"256.1.2.3", false, ""},
        {"1.2.3.999", false, ""},
        {"no address", false, ""},
        {"", false, ""},
        {"2001:db8::1", true, "2001:db8::1"},
        {"[2001:db8::1]", true, "2001:db8::1"},
        {"[2001:db8::1", true, ""},
        {"203.0.113.9", true, ""},
        {"address: 2001:db8::1", true, ""},
    };
    for (const AddressCase& c : cases) {
        EXPECT_EQ(CExternalIPResolver::ExtractAddress(c.body, c.ipv6), wxString(c.address))
            << c.body << (c.ipv6 ? " (IPv6)" : "");
    }
}

}  // namespace
