/*
 * Converts between UTF-8 and code page 936 through iconv, with its own UTF-8 check deciding where
 * each character starts and ends. SequenceLength reads one sequence, and IsValidUtf8 and CutUtf8
 * walk the text with it. Utf8ToCodePage936 hands iconv one multi-byte character at a time, so a
 * character the code page lacks keeps its UTF-8 bytes; ServiceTextToUtf8 converts a whole answer
 * and replaces each byte iconv stops at. CIconv owns one descriptor and closes it when it was
 * opened.
 */
#include "text_encoding.h"

#include <cerrno>

#include <iconv.h>

namespace ks::launcher {
namespace {

// Length of the well-formed UTF-8 sequence at `pos`, or 0 when it is malformed.
size_t SequenceLength(const std::string& s, size_t pos)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        return 1;
    }
    size_t len;
    unsigned min;
    unsigned cp;
    // Example: C3 A9 has lead 110xxxxx, so len 2 and cp 0x03, then (0x03 << 6) | 0x29 = 0xE9; the
    // overlong C0 80 gives cp 0, below min, and is refused.
    if ((lead & 0xE0) == 0xC0) {
        len = 2; min = 0x80; cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        len = 3; min = 0x800; cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        len = 4; min = 0x10000; cp = lead & 0x07;
    } else {
        return 0;
    }
    if (pos + len > s.size()) {
        return 0;
    }
    for (size_t i = 1; i < len; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

class CIconv final
{
public:
    CIconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~CIconv()
    {
        if (ok()) {
            iconv_close(cd_);
        }
    }
    CIconv(const CIconv&) = delete;
    CIconv& operator=(const CIconv&) = delete;

    // iconv_open gives (iconv_t)-1 when it cannot convert between the two code pages.
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts as much of [*in, *in + *inLeft) as it can into `out`; returns
    // false at the first byte it cannot convert, which `*in` then points to.
    bool Convert(char** in, size_t* inLeft, std::string& out)
    {
        char buf[256];
        while (*inLeft > 0) {
            char* dst = buf;
            size_t dstLeft = sizeof(buf);
            size_t rc = iconv(cd_, in, inLeft, &dst, &dstLeft);
            out.append(buf, static_cast<size_t>(dst - buf));
            // E2BIG only means buf is full, so the loop goes on; any other error stops with *in at
            // the failing byte.
            if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
                // Resets the conversion state so the descriptor can serve the next call.
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
                return false;
            }
        }
        return true;
    }

private:
    iconv_t cd_;
};

}  // namespace

bool IsValidUtf8(const std::string& bytes)
{
    for (size_t pos = 0; pos < bytes.size();) {
        size_t len = SequenceLength(bytes, pos);
        if (len == 0) {
            return false;
        }
        pos += len;
    }
    return true;
}

std::string CutUtf8(const std::string& utf8, size_t maxChars)
{
    size_t pos = 0;
    for (size_t count = 0; pos < utf8.size() && count < maxChars; ++count) {
        size_t len = SequenceLength(utf8, pos);
        // A malformed byte counts as one character, so the loop always advances.
        pos += len == 0 ? 1 : len;
    }
    return utf8.substr(0, pos);
}

std::string Utf8ToCodePage936(const std::string& utf8)
{
    CIconv conv("CP936", "UTF-8");
    std::string out;
    for (size_t pos = 0; pos < utf8.size();) {
        size_t len = SequenceLength(utf8, pos);
        if (len == 0) {
            out += utf8[pos++];
            continue;
        }
        std::string sequence = utf8.substr(pos, len);
        pos += len;
        if (len == 1) {
            out += sequence;
            continue;
        }
        std::string converted;
        char* in = sequence.data();
        size_t inLeft = sequence.size();
        out += (conv.ok() && conv.Convert(&in, &inLeft, converted)) ? converted : sequence;
    }
    return out;
}

std::string ServiceTextToUtf8(const std::string& bytes)
{
    if (IsValidUtf8(bytes)) {
        return bytes;
    }
    CIconv conv("UTF-8", "CP936");
    std::string out;
    std::string input = bytes;
    char* in = input.data();
    size_t inLeft = input.size();
    while (inLeft > 0) {
        // On failure the byte iconv stopped at becomes U+FFFD and conversion resumes after it;
        // without a descriptor every byte becomes U+FFFD.
        if (conv.ok() && conv.Convert(&in, &inLeft, out)) {
            break;
        }
        out += "\xEF\xBF\xBD";
        ++in;
        --inLeft;
    }
    return out;
}

}  // namespace ks::launcher
