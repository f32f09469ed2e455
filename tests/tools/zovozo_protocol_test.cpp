// The text pieces of zovozo's line protocol: reading command arguments,
// writing events that no server text can break, quota answers, paths.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "common/line_reader.h"
#include "zovozo/command_line.h"
#include "zovozo/event_writer.h"
#include "zovozo/quota.h"
#include "zovozo/remote_path.h"

namespace ks::zovozo {
namespace {

// A pipe whose read end collects what a writer sends.
class Pipe
{
public:
    // O_CLOEXEC keeps both ends out of any program started while the test runs.
    Pipe()
    {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        read_ = fds[0];
        write_ = fds[1];
    }
    // The write end may already be closed by CloseWriteEnd or Drain, which mark it with -1.
    ~Pipe()
    {
        close(read_);
        if (write_ >= 0) {
            close(write_);
        }
    }
    int ReadEnd() const { return read_; }
    int WriteEnd() const { return write_; }
    void CloseWriteEnd()
    {
        close(write_);
        write_ = -1;
    }
    // Closing the write end first lets read return 0 once the buffered bytes are taken, so the
    // loop ends instead of blocking.
    std::string Drain()
    {
        CloseWriteEnd();
        std::string all;
        char buf[4096];
        ssize_t n;
        while ((n = read(read_, buf, sizeof buf)) > 0) {
            all.append(buf, size_t(n));
        }
        return all;
    }
    // The whole text must go out in one write; the tests send short texts that fit the pipe's
    // buffer before anything reads them.
    void Send(const std::string& text) { ASSERT_EQ(write(write_, text.data(), text.size()), ssize_t(text.size())); }

private:
    int read_ = -1;
    int write_ = -1;
};

TEST(ZovozoCommandLine, ArgumentsAreUnquotedWithDoubledQuotes)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> args;
    };
    // Quotes inside an argument are doubled, plain words such as 644 and 22 need no quotes,
    // several blanks may separate arguments, and tabs and non-ASCII bytes pass through.
    const Case cases[] = {
        {"", {}},
        {"\"/home/a b\"", {"/home/a b"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\"\"\"\"", {"\""}},
        {"\"\"", {""}},
        {"644 \"x y\"", {"644", "x y"}},
        {"\"user@host\" 22", {"user@host", "22"}},
        {"\"remote \"\"q\"\"\"  \"/tmp/l o\"", {"remote \"q\"", "/tmp/l o"}},
        {"\"tab\there\"", {"tab\there"}},
        {"\"ünï\"", {"ünï"}},
    };
    for (const auto& c : cases) {
        auto args = ParseArguments(c.text);
        ASSERT_TRUE(args) << c.text;
        EXPECT_EQ(*args, c.args) << c.text;
    }
}

TEST(ZovozoCommandLine, MalformedQuotingIsRefused)
{
    // Refused: an unclosed quote, text right after a closing quote, a doubled quote that leaves
    // the string open, and an unclosed second argument.
    for (const char* text : {"\"open", "\"a\"b", "\"a\"\"", "x \"y"}) {
        EXPECT_FALSE(ParseArguments(text)) << text;
    }
}

TEST(ZovozoCommandLine, SplitsTheCommandWord)
{
    // The word ends at the first blank; rest keeps everything after it unparsed and is empty when
    // there is no blank.
    CommandLine cmd = SplitCommand("get \"a b\" \"c\"");
    EXPECT_EQ(cmd.word, "get");
    EXPECT_EQ(cmd.rest, "\"a b\" \"c\"");
    EXPECT_EQ(SplitCommand("pwd").word, "pwd");
    EXPECT_EQ(SplitCommand("pwd").rest, "");
}

TEST(ZovozoCommandLine, WildcardEscapesAreRemoved)
{
    // A backslash is removed only before *, ?, [, ] or another backslash; before any other
    // character or at the end it stays.
    const std::pair<const char*, const char*> cases[] = {
        {"a\\*b", "a*b"},
        {"\\?\\[x\\]", "?[x]"},
        {"back\\\\slash", "back\\slash"},
        {"keep\\n", "keep\\n"},
        {"end\\", "end\\"},
        {"plain", "plain"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(RemoveWildcardEscapes(in), out) << in;
    }
}

TEST(ZovozoEvents, ServerTextCannotEndItsLineEarly)
{
    Pipe pipe;
    EventWriter events(pipe.WriteEnd());
    // Line feed, carriage return and the NUL byte each become '?', so every event stays one line.
    events.Line(EventKind::ListEntry, std::string("x\n81evil\r\0y", 11));
    events.Error("bad\rname");
    // The host-key request writes host, port and key on separate lines; a line break inside a
    // field is still replaced.
    events.HostKeyRequest(true, "ho\nst", 2222, "ssh-ed25519 SHA256:abc\n");
    events.Done(true);
    EXPECT_EQ(pipe.Drain(), "9x?81evil??y\n"
                            "2bad?name\n"
                            "82ho?st\n2222\nssh-ed25519 SHA256:abc?\n"
                            "11\n");
}

TEST(ZovozoEvents, KindsAndPayloads)
{
    Pipe pipe;
    EventWriter events(pipe.WriteEnd());
    events.Signal(EventKind::Received);
    events.Signal(EventKind::OutboundQuota);
    events.Progress(12345);
    events.PasswordRequest("Password:");
    events.Line(EventKind::Preamble, "pre");
    events.Line(EventKind::Fingerprint, "fp");
    events.Done(false);
    // Each kind is its leading character: Received 5, OutboundQuota >, Progress :, PasswordRequest
    // 8 then 0, Preamble ;, Fingerprint E, Done 1 then 0 for failure.
    EXPECT_EQ(pipe.Drain(), "5>:12345\n80Password:\n;pre\nEfp\n10\n");
}

TEST(ZovozoEvents, LargeProgressIsSplitIntoCountsTheClientCanHold)
{
    Pipe pipe;
    EventWriter events(pipe.WriteEnd());
    // 3 * 2^30 + 5 bytes goes out as three counts of 2^30 and one of 5.
    events.Progress((3ull << 30) + 5);
    EXPECT_EQ(pipe.Drain(), ":1073741824\n:1073741824\n:1073741824\n:5\n");
}

TEST(ZovozoQuota, AnswersAreRead)
{
    struct Case
    {
        const char* line;
        bool valid;
        int direction;
        bool unlimited;
        uint64_t bytes;
    };
    // An answer is '-', a direction digit 0 or 1, then '-' for no limit or a byte count, a comma
    // and a second number; no comma, a non-digit, direction 2 or a command line are refused.
    const Case cases[] = {
        {"-01048576,100", true, 0, false, 1048576},
        {"-1-", true, 1, true, 0},
        {"-0-", true, 0, true, 0},
        {"-12147483647,0", true, 1, false, 2147483647},
        {"-2-", false, 0, false, 0},
        {"-0", false, 0, false, 0},
        {"-0100", false, 0, false, 0},
        {"-0x,1", false, 0, false, 0},
        {"get \"a\" \"b\"", false, 0, false, 0},
    };
    for (const auto& c : cases) {
        auto answer = ParseQuotaAnswer(c.line);
        ASSERT_EQ(bool(answer), c.valid) << c.line;
        if (answer) {
            EXPECT_EQ(answer->direction, c.direction) << c.line;
            EXPECT_EQ(answer->unlimited, c.unlimited) << c.line;
            EXPECT_EQ(answer->bytes, c.bytes) << c.line;
        }
    }
}

TEST(ZovozoQuota, GateAsksAgainWhenTheBudgetIsUsedUp)
{
    Pipe out;
    Pipe in;
    EventWriter events(out.WriteEnd());
    tools::LineReader input(in.ReadEnd());
    // The gate for direction 1 starts with nothing available; each Ask writes one '>' and reads
    // one answer.
    QuotaGate gate(events, input, 1);
    EXPECT_EQ(gate.Available(), 0u);
    in.Send("-1100,50\n-10,50\n-1300,50\n");
    EXPECT_EQ(gate.Ask(), std::optional<uint64_t>(100));
    // Consume lowers the budget: 100 - 60 leaves 40.
    gate.Consume(60);
    EXPECT_EQ(gate.Available(), 40u);
    gate.Consume(40);
    // A grant of 0 bytes is asked again.
    EXPECT_EQ(gate.Ask(), std::optional<uint64_t>(300));
    // Answers for the other direction end the transfer.
    in.Send("-0-\n");
    gate.Consume(300);
    EXPECT_FALSE(gate.Ask());
    // Four questions in all: the 100 grant, the 0 grant, the 300 grant, and the one answered for
    // direction 0.
    EXPECT_EQ(out.Drain(), ">>>>");
}

TEST(ZovozoQuota, NoLimitLastsAWhile)
{
    Pipe out;
    Pipe in;
    EventWriter events(out.WriteEnd());
    tools::LineReader input(in.ReadEnd());
    QuotaGate gate(events, input, 0);
    in.Send("-0-\n");
    // A no-limit answer gives UINT64_MAX, and Consume leaves it unchanged.
    EXPECT_EQ(gate.Ask(), std::optional<uint64_t>(UINT64_MAX));
    gate.Consume(1 << 30);
    EXPECT_EQ(gate.Available(), UINT64_MAX);
    in.CloseWriteEnd();
    // The gate for direction 0 asks with '='; one answer covered the whole budget, so only one
    // question went out.
    EXPECT_EQ(out.Drain(), "=");
}

TEST(ZovozoLineReader, LinesWithoutCrsAndTheEndOfInput)
{
    Pipe in;
    tools::LineReader input(in.ReadEnd());
    // Carriage returns before the line feed are dropped, even two of them; the empty line stays an
    // empty string and the last line needs no line feed.
    in.Send("one\r\n\ntwo\r\r\nlast");
    EXPECT_FALSE(input.InputEnded());
    in.CloseWriteEnd();
    EXPECT_EQ(input.ReadLine(), std::optional<std::string>("one"));
    EXPECT_EQ(input.ReadLine(), std::optional<std::string>(""));
    EXPECT_EQ(input.ReadLine(), std::optional<std::string>("two"));
    // InputEnded turns true only once a read finds the end, not when the writer closes.
    EXPECT_FALSE(input.InputEnded());
    EXPECT_EQ(input.ReadLine(), std::optional<std::string>("last"));
    EXPECT_EQ(input.ReadLine(), std::nullopt);
    EXPECT_TRUE(input.InputEnded());
}

TEST(ZovozoPaths, JoinAndQuote)
{
    EXPECT_EQ(JoinRemotePath("/home/u", "a b"), "/home/u/a b");
    EXPECT_EQ(JoinRemotePath("/", "x"), "/x");
    // An absolute second part replaces the base, an empty one leaves the base as is, and joining
    // to the root adds no second slash.
    EXPECT_EQ(JoinRemotePath("/home/u", "/etc"), "/etc");
    EXPECT_EQ(JoinRemotePath("/home/u", ""), "/home/u");
    // QuotePath doubles each quote inside the quotes it adds, the same rule as Quote in the files
    // tests.
    EXPECT_EQ(QuotePath(R"(/a"b"")"), R"("/a""b""""")");
    EXPECT_EQ(QuotePath("/"), "\"/\"");
}

}  // namespace
}  // namespace ks::zovozo
