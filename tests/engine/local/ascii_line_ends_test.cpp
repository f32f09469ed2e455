#include "engine/local/ascii_line_ends.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string Expand(std::string text)
{
    const size_t len = text.size();
    text.resize(2 * len);
    text.resize(static_cast<size_t>(ExpandLineEnds(text.data(), static_cast<int>(len))));
    return text;
}

// Feeds the chunks to one decoder the way the I/O thread writes buffers, and
// returns what reaches the file.
std::string Decode(const std::vector<std::string>& chunks)
{
    CLineEndDecoder decoder;
    std::string out;
    for (std::string chunk : chunks) {
        bool writeHeldCR = false;
        const int n = decoder.Decode(chunk.data(), static_cast<int>(chunk.size()), writeHeldCR);
        if (writeHeldCR) {
            out += '\r';
        }
        out.append(chunk.data(), static_cast<size_t>(n));
    }
    if (decoder.HoldsCR()) {
        out += '\r';
    }
    return out;
}

TEST(AsciiLineEnds, UploadPutsACarriageReturnBeforeEachLineFeed)
{
    const struct
    {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"no line end", "no line end"},
        {"\n", "\r\n"},
        {"a\nb\n", "a\r\nb\r\n"},
        {"\n\n\n", "\r\n\r\n\r\n"},
        // A CR in a local file is a character of its own: a download
        // gives it back.
        {"dos\r\n", "dos\r\r\n"},
        {"\r", "\r"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Expand(c.in), c.out) << testing::PrintToString(c.in);
    }
}

TEST(AsciiLineEnds, DownloadDropsTheCarriageReturnOfEachLineEnd)
{
    const struct
    {
        std::vector<std::string> chunks;
        std::string out;
    } cases[] = {
        {{"a\r\nb\r\n"}, "a\nb\n"},
        {{"bare\rcr"}, "bare\rcr"},
        {{"\r\r\n"}, "\r\n"},
        {{"\n\r"}, "\n\r"},
        // A CR that ends a buffer waits for what follows it.
        {{"a\r", "\nb"}, "a\nb"},
        {{"a\r", "b"}, "a\rb"},
        {{"a\r", "\rb"}, "a\r\rb"},
        {{"\r", "\r", "\n"}, "\r\n"},
        {{"a\r", "", "\n"}, "a\n"},
        // ... and at the end of the data it stands for itself.
        {{"last\r"}, "last\r"},
        {{"a\r\n", "\r"}, "a\n\r"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Decode(c.chunks), c.out) << testing::PrintToString(c.chunks);
    }
}

TEST(AsciiLineEnds, DownloadOfAnUploadGivesTheFileBackWhereverTheBuffersSplit)
{
    std::mt19937 gen(7);
    const char alphabet[] = {'a', 'b', '\r', '\n'};
    for (int round = 0; round < 500; ++round) {
        std::string text(std::uniform_int_distribution<size_t>(0, 40)(gen), '\0');
        for (char& c : text) {
            c = alphabet[gen() % 4];
        }
        const std::string wire = Expand(text);
        std::vector<std::string> chunks;
        for (size_t pos = 0; pos < wire.size();) {
            const size_t n = std::uniform_int_distribution<size_t>(1, 5)(gen);
            chunks.push_back(wire.substr(pos, n));
            pos += n;
        }
        ASSERT_EQ(Decode(chunks), text) << testing::PrintToString(chunks);
    }
}

}  // namespace
