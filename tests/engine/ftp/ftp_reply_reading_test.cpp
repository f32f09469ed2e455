/*
 * Runs received control-connection bytes through CFtpReceiveBuffer and CFtpReplyAssembler. Reader
 * copies the bytes into the buffer's free space and commits them, hands every complete line to the
 * assembler, and compacts the buffer after each chunk. The tests cover line ends, lines split
 * across reads, the cap on an unfinished line, input longer than the buffer, and when a multi-line
 * reply ends.
 */
#include "engine/ftp/ftp_receive_buffer.h"
#include "engine/ftp/ftp_reply_assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What the control connection makes of received bytes: the lines in order,
// and each complete reply as its earlier lines plus its last one.
struct Reader
{
    CFtpReceiveBuffer buffer;
    CFtpReplyAssembler assembler;
    std::vector<std::string> lines;
    std::vector<std::vector<std::string>> replies;

    void Receive(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            // At most the free space is copied, so input larger than the buffer is fed over
            // several rounds; the ASSERT stops the loop if no room is left.
            const size_t n = std::min(buffer.FreeSize(), bytes.size() - done);
            ASSERT_GT(n, 0u);
            std::memcpy(buffer.FreeSpace(), bytes.data() + done, n);
            buffer.Commit(n);
            done += n;
            const char* line = nullptr;
            size_t length = 0;
            while (buffer.NextLine(line, length)) {
                // A line is returned NUL-terminated at its length, so strlen must equal that
                // length.
                ASSERT_EQ(std::strlen(line), length);
                lines.emplace_back(line, length);
                const wxString text = wxString::FromUTF8(line, length);
                // AddLine returns true on the line that ends a reply; MultilineLines then holds
                // the earlier lines, and Clear must run before the next reply starts.
                if (assembler.AddLine(text)) {
                    std::vector<std::string> reply;
                    for (const auto& earlier : assembler.MultilineLines()) {
                        reply.push_back(earlier.ToStdString());
                    }
                    reply.push_back(text.ToStdString());
                    replies.push_back(reply);
                    assembler.Clear();
                }
            }
            // Compact moves the unfinished rest to the front, which makes room for the next round.
            buffer.Compact();
        }
    }
};

using Lines = std::vector<std::string>;

TEST(FtpReplyReading, LinesEndAtCrLfAndNulAndEmptyLinesVanish)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        Lines lines;
    };
    // CR, LF and NUL each end a line and empty lines produce nothing, so a CR LF pair yields no
    // extra line. The explicit length 13 keeps the embedded NUL, and bytes with no line end stay
    // in the buffer.
    const Case cases[] = {
        {"crlf", "220 a\r\n230 b\r\n", {"220 a", "230 b"}},
        {"lone cr and lf", "220 a\r230 b\n331 c\n", {"220 a", "230 b", "331 c"}},
        {"nul", std::string("220 a\0" "230 b\r\n", 13), {"220 a", "230 b"}},
        {"empty lines", "\r\n\r\n\n220 a\r\n\r\n\r\r", {"220 a"}},
        {"unfinished", "220 a\r\n230 b", {"220 a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reader reader;
        reader.Receive(c.bytes);
        EXPECT_EQ(reader.lines, c.lines);
    }
}

TEST(FtpReplyReading, LinesSplitAcrossReadsAreJoined)
{
    const std::string bytes = "220-Welcome\r\n220-second\r\n220 last\r\n331 Password required\r\n";
    // Chunks of 1, 2, 3 and 7 bytes cut lines, and CR LF pairs, at different points.
    for (size_t step : {1u, 2u, 3u, 7u}) {
        SCOPED_TRACE(step);
        Reader reader;
        for (size_t i = 0; i < bytes.size(); i += step) {
            reader.Receive(bytes.substr(i, step));
        }
        EXPECT_EQ(reader.lines, (Lines{"220-Welcome", "220-second", "220 last", "331 Password required"}));
        EXPECT_EQ(reader.replies,
                  (std::vector<Lines>{{"220-Welcome", "220-second", "220 last"}, {"331 Password required"}}));
    }
}

TEST(FtpReplyReading, UnfinishedLineIsCutTo2000Bytes)
{
    Reader reader;
    // 4 plus 2996 gives 3000 bytes with no line end; only kMaxPartialLine of them stay, which is
    // "220 " plus 1996 x.
    reader.Receive("220 " + std::string(2996, 'x'));
    EXPECT_TRUE(reader.lines.empty());
    EXPECT_EQ(reader.buffer.Length(), CFtpReceiveBuffer::kMaxPartialLine);

    // Later bytes go on after the kept part.
    reader.Receive("yz\r\n230 ok\r\n");
    ASSERT_EQ(reader.lines.size(), 2u);
    EXPECT_EQ(reader.lines[0], "220 " + std::string(1996, 'x') + "yz");
    EXPECT_EQ(reader.lines[1], "230 ok");
    EXPECT_EQ(reader.buffer.Length(), 0u);
}

TEST(FtpReplyReading, AFullBufferWithoutLineEndKeepsReading)
{
    // Far more than the buffer holds, in one go: nothing is lost after the
    // line that finally ends.
    Reader reader;
    // The input is three buffers long; the first line comes back shorter than kSize, yet the line
    // after it arrives whole.
    reader.Receive(std::string(3 * CFtpReceiveBuffer::kSize, 'a') + "\n200 next\r\n");
    ASSERT_EQ(reader.lines.size(), 2u);
    EXPECT_LT(reader.lines[0].size(), CFtpReceiveBuffer::kSize);
    EXPECT_EQ(reader.lines[0].find_first_not_of('a'), std::string::npos);
    EXPECT_EQ(reader.lines[1], "200 next");
}

TEST(FtpReplyReading, MultiLineRepliesEndOnlyWithTheirOwnCodeAndABlank)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::vector<Lines> replies;
    };
    // A reply that opens with a code and a dash ends only at a line with the same code followed by
    // a space. Lines with other codes count as part of it, and lines too short to hold a code are
    // dropped inside a reply and never form a reply of their own.
    const Case cases[] = {
        {"feat",
         "211-Features:\r\n MLST type*;size*;\r\n UTF8\r\n211 End\r\n",
         {{"211-Features:", " MLST type*;size*;", " UTF8", "211 End"}}},
        {"other code inside", "250-a\r\n211 not the end\r\n250-b\r\n250 end\r\n",
         {{"250-a", "211 not the end", "250-b", "250 end"}}},
        {"short lines dropped inside", "250-a\r\nab\r\n250 end\r\n", {{"250-a", "250 end"}}},
        {"short lines are no reply", "22\r\n200 ok\r\n", {{"200 ok"}}},
        {"code with dash is no end", "230-a\r\n230-b\r\n230 c\r\n", {{"230-a", "230-b", "230 c"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reader reader;
        reader.Receive(c.bytes);
        EXPECT_EQ(reader.replies, c.replies);
        // The assembler is cleared after each complete reply, so no reply is left open.
        EXPECT_FALSE(reader.assembler.InMultilineReply());
    }
}

}  // namespace
