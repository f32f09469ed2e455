#pragma once

// Turns the text a server sends for a directory listing into a
// CDirectoryListing. The FTP listing feeds it the raw bytes of the data
// connection as they arrive; the SFTP connection hands it whole lines whose
// first token is the modification time in seconds since 1970. Each line is
// recognised on its own by trying a fixed sequence of format recognisers
// (Unix ls, MLSD facts, DOS, EPLF, VMS, IBM, the MVS family, z/VM, HP
// NonStop, OS-9, WFTP and others); a line that fails is retried once joined
// with the next failing line, for servers that wrap long entries.

#include "engine/listing/directory_listing.h"
#include "engine/listing/listing_dates.h"
#include "engine/server.h"

#include <wx/string.h>
#include <wx/datetime.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CListingLine;
class CListingToken;

enum ListingEncoding
{
    LISTING_ENCODING_UNKNOWN = 0,  // decided from the first data: EBCDIC or not
    LISTING_ENCODING_NORMAL = 1,
    LISTING_ENCODING_EBCDIC = 2
};

// What the parser needs of the connection that owns it: the connection's
// text conversion and its log.
class CListingParserOwner
{
public:
    virtual ~CListingParserOwner() = default;

    // The text of one line (no line end, no NUL) by the connection's
    // character sets: UTF-8 when enabled, then the server's own character
    // set, then ISO-8859-1. Empty when none reads it: the line is dropped.
    virtual wxString ConvertListingLine(const char* bytes, size_t length) = 0;

    // Messages of the parser, already translated.
    virtual void LogListingStatus(const wxString& message) = 0;
    virtual void LogListingError(const wxString& message) = 0;
    // Each line of the listing as received (the raw-listing log kind).
    virtual void LogRawListing(const wxString& line) = 0;
};

// Strict UTF-8, else ISO-8859-1: how a parser without an owner reads bytes.
std::wstring DecodeListingBytes(const char* bytes, size_t length);

class CDirectoryListingParser
{
public:
    // Lines longer than this fail the listing.
    static constexpr size_t kMaxLineLength = 10000;
    // Parsing starts once this many bytes have arrived in all.
    static constexpr int64_t kMinBytesBeforeParsing = 512;

    // `controlSocket` may be null: lines are then read as UTF-8 or
    // ISO-8859-1 and nothing is logged. `server` decides which recognisers run and adds its
    // time-zone offset to every entry.
    CDirectoryListingParser(CListingParserOwner* controlSocket, const CServer& server,
                            ListingEncoding encoding = LISTING_ENCODING_UNKNOWN, bool sftpMode = false);
    ~CDirectoryListingParser();

    CDirectoryListingParser(const CDirectoryListingParser&) = delete;
    CDirectoryListingParser& operator=(const CDirectoryListingParser&) = delete;

    // Added to the times of the recognisers that read local server times.
    void SetTimezoneOffset(const wxTimeSpan& offset) { m_serverTimeOffset = offset; }
    // The date against which a Unix date without a year is placed in this
    // or last year; the local date at construction by default.
    void SetToday(const t_listingDate& today) { m_today = today; }

    // Takes the buffer over. Once 512 bytes have arrived, parses every whole
    // line; false when the listing failed (a line above 10000 bytes).
    bool AddData(std::unique_ptr<char[]> data, size_t length);

    // One whole line (the SFTP program's). False when it holds nothing but
    // blanks; true otherwise, recognised or not.
    bool AddLine(const wxString& line);

    // The final call: parses what is left, a last line without its end too.
    // A failed listing has the LISTING_FAILED flag and no entries.
    CDirectoryListing Parse(const CServerPath& path);

    // Back to the start for another listing; the encoding decision, the byte
    // total and the time offset stay.
    void ResetParser();

private:
    struct t_buffer
    {
        std::unique_ptr<char[]> data;
        size_t length;
    };

    enum class MlsdResult
    {
        accepted,
        skip,
        rejected
    };

    void DetectEbcdic();
    bool ParsePendingData(bool partial);
    // The next whole line in m_line, or null. The line's storage is reused
    // from line to line: no allocation per line once it is large enough.
    CListingLine* TakeNextLine(bool partial, bool& error);
    bool MakeLine(const char* bytes, size_t length);
    void Log(void (CListingParserOwner::*method)(const wxString&), const wxString& text);

    using Recogniser = bool (CDirectoryListingParser::*)(CListingLine&, CDirentry&);

    bool ParseListingLine(CListingLine& line, ServerType type, bool joined);
    bool TryRecogniser(Recogniser recogniser, CListingLine& line, CDirentry& entry);
    void ForgetNameOnlyLines();

    // Recognisers of the common formats.
    bool ParseUnixLs(CListingLine& line, CDirentry& entry, bool expectDate);
    bool ParseUnixLsWithDate(CListingLine& line, CDirentry& entry) { return ParseUnixLs(line, entry, true); }
    bool ParseUnixLsWithoutDate(CListingLine& line, CDirentry& entry) { return ParseUnixLs(line, entry, false); }
    MlsdResult ParseMlsdFacts(CListingLine& line, CDirentry& entry);
    bool ParseDosDir(CListingLine& line, CDirentry& entry);
    bool ParseEplfLine(CListingLine& line, CDirentry& entry);

    // Recognisers of host systems.
    bool ParseVmsLine(CListingLine& line, CDirentry& entry);
    bool ParseOtherLine(CListingLine& line, CDirentry& entry);
    bool ParseIbmLine(CListingLine& line, CDirentry& entry);
    bool ParseWftpLine(CListingLine& line, CDirentry& entry);
    bool ParseOs9Line(CListingLine& line, CDirentry& entry);
    bool ParseZvmLine(CListingLine& line, CDirentry& entry);
    bool ParseNonStopLine(CListingLine& line, CDirentry& entry);
    bool ParseMvsDataset(CListingLine& line, CDirentry& entry);
    bool ParseMvsPds(CListingLine& line, CDirentry& entry);
    bool ParseMvsMigrated(CListingLine& line, CDirentry& entry);
    bool ParseMvsPdsAlt(CListingLine& line, CDirentry& entry);
    bool ParseMvsTape(CListingLine& line, CDirentry& entry);

    void AddServerTimeOffset(CDirentry& entry) const;

    // The connection that owns the parser (not owned; may be null).
    CListingParserOwner* m_controlSocket;
    size_t m_readOffset{};
    std::deque<t_buffer> m_buffers;
    std::deque<CRefcountObject<CDirentry>> m_entryList;
    // What the recognisers fill for the line at hand; an accepted entry
    // moves out of it into m_entryList.
    CDirentry m_entry;
    int64_t m_receivedTotal{};
    std::unique_ptr<CListingLine> m_pendingLine;
    // The line being parsed, and the bytes of a line that spans buffers.
    std::unique_ptr<CListingLine> m_line;
    std::vector<char> m_lineBytes;
    std::wstring m_decoded;
    // Scratch text of the Unix recogniser's owner and group.
    std::wstring m_ownerGroupText;
    CServer m_server;
    bool m_namesOnly{true};
    std::vector<wxString> m_nameOnlyLines;
    bool m_vmsNameOnly{};
    wxTimeSpan m_serverTimeOffset;
    ListingEncoding m_encoding;
    bool m_sftpMode;
    t_listingDate m_today;
};

// "1.5K", "12KB", "100": a size with an optional unit letter (K, M, G, T, B)
// and decimal point. `blockSize` (-1: none) multiplies sizes without a unit.
bool ParseSizeWithUnit(const CListingToken& token, int64_t& size, int64_t blockSize = -1);
