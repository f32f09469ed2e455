/*
 * Turns the raw bytes of a directory listing into a CDirectoryListing. Bytes arrive through
 * AddData (or text lines through AddLine) and are buffered, then split into lines across buffer
 * boundaries, decoded, and offered to a fixed series of format recognisers that share one working
 * entry. A line no recogniser accepts is kept and tried again joined with the next line. If every
 * line seen was a bare unrecognised name, the listing is built from those names alone. Parse must
 * come last: it parses whatever is still buffered, including an unterminated last line.
 */
#include "engine/listing/directory_listing_parser.h"

#include "engine/listing/listing_ebcdic.h"
#include "engine/listing/listing_entry_helpers.h"
#include "engine/listing/listing_line.h"

#include <wx/intl.h>

#include <algorithm>
#include <cstring>

namespace {

bool IsLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The directory itself and its parent are never listed as entries.
bool IsDotEntry(const wxString& name)
{
    return name == wxS(".") || name == wxS("..");
}

// Strict UTF-8, else ISO-8859-1, into `text`.
void DecodeListingBytesInto(const char* bytes, size_t length, std::wstring& text);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool DecodeUtf8(const char* bytes, size_t length, std::wstring& text)
{
    // Clearing the output matters because the fallback overwrites it anyway; each byte yields at
    // most one character, so `length` is enough room.
    text.clear();
    text.reserve(length);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const auto* end = p + length;
    while (p < end) {
        const unsigned char c = *p++;
        if (c < 0x80) {
            text += static_cast<wchar_t>(c);
            continue;
        }
        int follow;
        uint32_t cp;
        uint32_t min;
        // The lead byte gives the number of continuation bytes and the smallest code point that
        // form may carry. For example, C0 80 decodes to 0, below 0x80, and is rejected as
        // overlong.
        if ((c & 0xe0) == 0xc0) {
            follow = 1;
            cp = c & 0x1f;
            min = 0x80;
        }
        else if ((c & 0xf0) == 0xe0) {
            follow = 2;
            cp = c & 0x0f;
            min = 0x800;
        }
        else if ((c & 0xf8) == 0xf0) {
            follow = 3;
            cp = c & 0x07;
            min = 0x10000;
        }
        else {
            // A stray continuation byte or a lead byte of F8 or above cannot start a sequence.
            return false;
        }
        // A sequence cut off by the end of the bytes fails instead of reading past them.
        if (end - p < follow) {
            return false;
        }
        for (int i = 0; i < follow; ++i) {
            const unsigned char f = *p++;
            if ((f & 0xc0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (f & 0x3f);
        }
        if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
            return false;
        }
        text += static_cast<wchar_t>(cp);
    }
    return true;
}

void DecodeListingBytesInto(const char* bytes, size_t length, std::wstring& text)
{
    // A failed decode leaves partial text behind; the assign below replaces all of it.
    if (DecodeUtf8(bytes, length, text)) {
        return;
    }
    // The local 8-bit character set: every byte is a character.
    text.assign(length, L'\0');
    for (size_t i = 0; i < length; ++i) {
        text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
    }
}

}  // namespace

std::wstring DecodeListingBytes(const char* bytes, size_t length)
{
    std::wstring text;
    DecodeListingBytesInto(bytes, length, text);
    return text;
}

CDirectoryListingParser::CDirectoryListingParser(CListingParserOwner* controlSocket, const CServer& server,
                                                 ListingEncoding encoding, bool sftpMode)
    : m_controlSocket(controlSocket)
    , m_server(server)
    , m_encoding(encoding)
    , m_sftpMode(sftpMode)
    , m_today(t_listingDate::Today())
{
}

CDirectoryListingParser::~CDirectoryListingParser() = default;

void CDirectoryListingParser::Log(void (CListingParserOwner::*method)(const wxString&), const wxString& text)
{
    // Without an owner, messages are dropped.
    if (m_controlSocket) {
        (m_controlSocket->*method)(text);
    }
}

bool CDirectoryListingParser::AddData(std::unique_ptr<char[]> data, size_t length)
{
    // Only an encoding already known to be EBCDIC is converted on arrival; an unknown one is
    // decided later over everything buffered.
    if (m_encoding == LISTING_ENCODING_EBCDIC) {
        ConvertEbcdicToAscii(data.get(), length);
    }
    m_buffers.push_back({std::move(data), length});
    m_receivedTotal += static_cast<int64_t>(length);
    // Nothing is parsed until enough bytes have arrived in total, so encoding detection sees a
    // reasonable sample. After that, every chunk triggers a partial parse that leaves an
    // unfinished last line in the buffers. False only when a line is too long.
    if (m_receivedTotal >= kMinBytesBeforeParsing) {
        return ParsePendingData(true);
    }
    return true;
}

bool CDirectoryListingParser::AddLine(const wxString& text)
{
    Log(&CListingParserOwner::LogRawListing, text);

    std::wstring wide = text.ToStdWstring();
    // A line of blanks alone is refused; anything else counts as taken even if no recogniser
    // accepts it, and it is never kept for joining.
    const size_t start = wide.find_first_not_of(L" \t");
    if (start == std::wstring::npos) {
        return false;
    }
    wide.erase(0, start);
    CListingLine line(std::move(wide));
    ParseListingLine(line, m_server.GetType(), false);
    return true;
}

void CDirectoryListingParser::ResetParser()
{
    // The encoding, the byte total and the reusable line storage are left as they are.
    m_buffers.clear();
    m_pendingLine.reset();
    m_entryList.clear();
    m_nameOnlyLines.clear();
    m_readOffset = 0;
    m_namesOnly = true;
    m_vmsNameOnly = false;
}

void CDirectoryListingParser::DetectEbcdic()
{
    CEbcdicDetector detector;
    for (size_t i = 0; i < m_buffers.size(); ++i) {
        // Bytes before the read offset in the first buffer have already been consumed and are not
        // counted.
        const size_t offset = i ? 0 : m_readOffset;
        detector.Count(m_buffers[i].data.get() + offset, m_buffers[i].length - offset);
    }
    if (!detector.LooksLikeEbcdic()) {
        m_encoding = LISTING_ENCODING_NORMAL;
        return;
    }
    Log(&CListingParserOwner::LogListingStatus,
        _("Received a directory listing which appears to be encoded in EBCDIC."));
    m_encoding = LISTING_ENCODING_EBCDIC;
    // Everything buffered so far is converted here; later chunks are converted in AddData, since
    // the encoding is no longer unknown.
    for (auto& buffer : m_buffers) {
        ConvertEbcdicToAscii(buffer.data.get(), buffer.length);
    }
}

// Returns the parser's reusable line, which is valid only until the next call. With `partial`, a
// line whose end has not arrived stays buffered; `error` is set when a line is too long.
CListingLine* CDirectoryListingParser::TakeNextLine(bool partial, bool& error)
{
    while (true) {
        // Line ends, empty lines and leading blanks.
        while (!m_buffers.empty()) {
            const t_buffer& front = m_buffers.front();
            // Line ends and blanks are skipped together, so CRLF pairs, empty lines and leading
            // blanks never reach a line.
            while (m_readOffset < front.length &&
                   (IsLineEnd(front.data[m_readOffset]) || IsBlank(front.data[m_readOffset]))) {
                ++m_readOffset;
            }
            if (m_readOffset < front.length) {
                break;
            }
            m_buffers.pop_front();
            m_readOffset = 0;
        }
        if (m_buffers.empty()) {
            return nullptr;
        }

        // Find the end of the line, which may lie in a later buffer.
        size_t length = 0;
        size_t endBuffer = 0;
        size_t endPos = 0;
        bool found = false;
        for (size_t b = 0; b < m_buffers.size() && !found; ++b) {
            const t_buffer& buffer = m_buffers[b];
            const size_t from = b ? 0 : m_readOffset;
            const char* data = buffer.data.get();
            // The line's end, or as far as the longest line allowed.
            const size_t limit = std::min(buffer.length, from + (kMaxLineLength + 1 - length));
            size_t i = from;
            while (i < limit && !IsLineEnd(data[i])) {
                ++i;
            }
            length += i - from;
            // Stopping below the limit can only happen on a line end.
            if (i < limit) {
                found = true;
                endBuffer = b;
                endPos = i;
            }
            if (length > kMaxLineLength) {
                break;
            }
        }
        if (length > kMaxLineLength) {
            Log(&CListingParserOwner::LogListingError, _("Received a line exceeding 10000 characters, aborting."));
            error = true;
            return nullptr;
        }
        // More data may still complete this line; the final, non-partial pass takes the remainder
        // as the last line.
        if (!found && partial) {
            return nullptr;
        }

        bool made;
        // When the line lies in one buffer, it is read in place without copying.
        if (found && endBuffer == 0) {
            // The common case: the line lies in one buffer.
            made = MakeLine(m_buffers.front().data.get() + m_readOffset, endPos - m_readOffset);
            m_readOffset = endPos;
        }
        else {
            m_lineBytes.clear();
            // Buffers before the one holding the line end are copied whole and freed; without a
            // line end (final pass only), all of them are.
            const size_t buffersUsed = found ? endBuffer : m_buffers.size();
            for (size_t b = 0; b < buffersUsed; ++b) {
                const t_buffer& buffer = m_buffers.front();
                m_lineBytes.insert(m_lineBytes.end(), buffer.data.get() + m_readOffset,
                                   buffer.data.get() + buffer.length);
                m_buffers.pop_front();
                m_readOffset = 0;
            }
            if (found) {
                const t_buffer& buffer = m_buffers.front();
                m_lineBytes.insert(m_lineBytes.end(), buffer.data.get() + m_readOffset, buffer.data.get() + endPos);
                // The next call skips the line end.
                m_readOffset = endPos;
            }
            made = MakeLine(m_lineBytes.data(), m_lineBytes.size());
        }
        // An empty or unconvertible line is skipped and the loop takes the next one.
        if (made) {
            return m_line.get();
        }
    }
}

bool CDirectoryListingParser::MakeLine(const char* bytes, size_t length)
{
    // A NUL ends the text of a line.
    if (const void* nul = length ? std::memchr(bytes, 0, length) : nullptr) {
        length = static_cast<size_t>(static_cast<const char*>(nul) - bytes);
    }
    if (!length) {
        return false;
    }
    // Trailing blanks are counted and handed to the line together with the full text rather than
    // cut off.
    size_t trailingBlanks = 0;
    while (trailingBlanks < length && IsBlank(bytes[length - 1 - trailingBlanks])) {
        ++trailingBlanks;
    }

    if (!m_line) {
        // Created once and reused; it is created again after being moved into the pending line.
        m_line = std::make_unique<CListingLine>(std::wstring());
    }
    if (m_controlSocket) {
        // The owner decodes and logs the line; an empty result makes the line count as absent.
        const wxString converted = m_controlSocket->ConvertListingLine(bytes, length);
        if (converted.empty()) {
            return false;
        }
        m_controlSocket->LogRawListing(converted);
        m_line->Assign(converted.wx_str(), converted.length(), trailingBlanks);
    }
    else {
        DecodeListingBytesInto(bytes, length, m_decoded);
        m_line->Assign(m_decoded.data(), m_decoded.size(), trailingBlanks);
    }
    return true;
}

bool CDirectoryListingParser::ParsePendingData(bool partial)
{
    // Detection runs only on the first parse, since it always settles on a known encoding.
    if (m_encoding == LISTING_ENCODING_UNKNOWN) {
        DetectEbcdic();
    }

    bool error = false;
    while (CListingLine* line = TakeNextLine(partial, error)) {
        if (ParseListingLine(*line, m_server.GetType(), false)) {
            m_pendingLine.reset();
        }
        else if (m_pendingLine) {
            // Some formats spread one entry over two lines, so an unrecognised line is retried
            // with the one kept before it. If the join fails too, the new line replaces the old
            // one as the kept line.
            CListingLine joined = m_pendingLine->JoinedWith(*line);
            if (ParseListingLine(joined, m_server.GetType(), true)) {
                m_pendingLine.reset();
            }
            else {
                // The line is kept: the next one gets storage of its own.
                m_pendingLine = std::move(m_line);
            }
        }
        else if (!m_sftpMode) {
            // Only outside SFTP mode does an unrecognised line wait to be joined with the next.
            m_pendingLine = std::move(m_line);
        }
    }
    // False only for an over-long line; lines a partial pass left behind stay buffered.
    return !error;
}

// Once this runs, names-only mode stays off until ResetParser. So the names-only listing appears
// only when every line seen was an unrecognised single token.
void CDirectoryListingParser::ForgetNameOnlyLines()
{
    m_vmsNameOnly = false;
    m_nameOnlyLines.clear();
    m_namesOnly = false;
}

bool CDirectoryListingParser::TryRecogniser(Recogniser recogniser, CListingLine& line, CDirentry& entry)
{
    // Each recogniser starts from a fresh entry, whatever the one before
    // left in it.
    ResetListingEntry(entry);
    return (this->*recogniser)(line, entry);
}

bool CDirectoryListingParser::ParseListingLine(CListingLine& line, ServerType type, bool joined)
{
    // Every recogniser fills the parser's one entry; only an accepted line
    // makes an entry of its own, from it.
    CDirentry& entry = m_entry;
    if (m_sftpMode) {
        // In SFTP mode the first token holds a time in seconds; it is hidden from the recognisers
        // and read back below.
        line.SetTokenOffset(1);
    }

    bool accepted = false;
    if (type == ZVM) {
        accepted = TryRecogniser(&CDirectoryListingParser::ParseZvmLine, line, entry);
    }
    else if (type == HPNONSTOP) {
        accepted = TryRecogniser(&CDirectoryListingParser::ParseNonStopLine, line, entry);
    }

    if (!accepted) {
        ResetListingEntry(entry);
        // A skipped MLSD line is consumed without an entry and reported as handled, so it is never
        // kept for joining.
        switch (ParseMlsdFacts(line, entry)) {
        case MlsdResult::accepted:
            accepted = true;
            break;
        case MlsdResult::skip:
            ForgetNameOnlyLines();
            return true;
        case MlsdResult::rejected:
            break;
        }
    }

    if (!accepted) {
        // The first recogniser to accept wins, so this order decides lines that fit several
        // formats; Unix ls without a date is tried only after all of them.
        static const Recogniser kCommon[] = {
            &CDirectoryListingParser::ParseUnixLsWithDate, &CDirectoryListingParser::ParseDosDir,
            &CDirectoryListingParser::ParseEplfLine,       &CDirectoryListingParser::ParseVmsLine,
            &CDirectoryListingParser::ParseOtherLine,      &CDirectoryListingParser::ParseIbmLine,
            &CDirectoryListingParser::ParseWftpLine,       &CDirectoryListingParser::ParseMvsDataset,
            &CDirectoryListingParser::ParseMvsPds,         &CDirectoryListingParser::ParseOs9Line,
        };
        static const Recogniser kMvsOnly[] = {
            &CDirectoryListingParser::ParseMvsMigrated,
            &CDirectoryListingParser::ParseMvsPdsAlt,
            &CDirectoryListingParser::ParseMvsTape,
        };
        for (Recogniser recogniser : kCommon) {
            if ((accepted = TryRecogniser(recogniser, line, entry))) {
                break;
            }
        }
        if (!accepted && type == MVS) {
            for (Recogniser recogniser : kMvsOnly) {
                if ((accepted = TryRecogniser(recogniser, line, entry))) {
                    break;
                }
            }
        }
        if (!accepted) {
            accepted = TryRecogniser(&CDirectoryListingParser::ParseUnixLsWithoutDate, line, entry);
        }
    }

    if (!accepted) {
        if (joined) {
            // The line on its own has already said whether it is a VMS name
            // alone; that holds for the line that follows.
            return false;
        }
        CListingToken token;
        // A line that is a single token without spaces is taken as a bare name, and it is recorded
        // whether that name carries a ';'. Any other unrecognised line ends names-only mode.
        if (line.TokenAt(0, token, true) && token.FindChar(' ') == -1) {
            m_vmsNameOnly = token.FindChar(';') != -1;
            if (m_namesOnly) {
                m_nameOnlyLines.push_back(token.GetText());
            }
        }
        else {
            ForgetNameOnlyLines();
        }
        return false;
    }

    ForgetNameOnlyLines();
    // A VMS directory loses everything from its last ';', so "DIR.DIR;1" becomes "DIR.DIR"; a name
    // whose only ';' comes first is kept whole.
    if (type == VMS && entry.is_dir()) {
        const int pos = entry.name.Find(';', true);
        if (pos > 0) {
            entry.name.Truncate(static_cast<size_t>(pos));
        }
    }
    // Dot entries count as recognised but add nothing.
    if (IsDotEntry(entry.name)) {
        return true;
    }

    if (m_sftpMode) {
        line.SetTokenOffset(0);
        CListingToken token;
        if (line.TokenAt(0, token)) {
            const int64_t seconds = token.ToNumber();
            // Only values from 1 to the largest unsigned 32-bit number are taken, converted to
            // milliseconds (60 becomes 60000); otherwise the recogniser's time stays.
            if (seconds >= 1 && seconds <= 4294967295LL) {
                entry.time = CTimestamp(seconds * 1000, CTimestamp::seconds);
            }
        }
    }

    // The server's offset is in minutes, so 90 moves each entry's time forward by an hour and a
    // half.
    if (m_server.GetTimezoneOffset()) {
        entry.time += wxTimeSpan::Minutes(m_server.GetTimezoneOffset());
    }

    m_entryList.emplace_back(std::move(entry));
    return true;
}

void CDirectoryListingParser::AddServerTimeOffset(CDirentry& entry) const
{
    entry.time += m_serverTimeOffset;
}

CDirectoryListing CDirectoryListingParser::Parse(const CServerPath& path)
{
    // A failed parse still returns the path and time, with the failure flag and no entries.
    CDirectoryListing listing;
    listing.m_path = path;
    listing.m_firstListTime = CUniqueTimestamp::Now();

    // This final pass is not partial, so an unterminated last line is parsed too.
    if (!ParsePendingData(false)) {
        listing.m_flags |= LISTING_FAILED;
        return listing;
    }

    if (!m_nameOnlyLines.empty()) {
        std::deque<CRefcountObject<CDirentry>> entries;
        for (const wxString& name : m_nameOnlyLines) {
            // Bare names were never checked for dot entries, so they are dropped here.
            if (IsDotEntry(name)) {
                continue;
            }
            CRefcountObject<CDirentry> holder;
            CDirentry& entry = holder.Get();
            ResetListingEntry(entry);
            entry.name = name;
            entries.push_back(std::move(holder));
        }
        listing.Assign(entries);
    }
    else {
        // Assign empties the parser's entry list, so a second Parse call yields only what arrived
        // since.
        listing.Assign(m_entryList);
    }
    return listing;
}
