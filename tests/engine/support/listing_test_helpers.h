#pragma once

// Helpers for the directory-listing parser's tests: a pinned time zone, a
// readable form of entry times, and a listing parsed from given bytes.

#include "engine/listing/directory_listing_parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace ks::test {

// Central European time with its daylight-saving rule, as a POSIX rule so no
// zone database is needed.
inline void PinListingTimeZone()
{
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
}

// The local time of a stamp down to its accuracy: "2020-12-25",
// "2020-12-25 12", "2020-12-25 12:34" or "2020-12-25 12:34:56"; "" when
// invalid.
inline std::string FormatListingTime(const CTimestamp& time)
{
    if (!time.IsValid()) {
        return std::string();
    }
    const time_t t = static_cast<time_t>(time.GetMilliseconds() / 1000);
    tm local{};
    localtime_r(&t, &local);
    const char* format = "%Y-%m-%d";
    switch (time.GetAccuracy()) {
    case CTimestamp::days:
        break;
    case CTimestamp::hours:
        format = "%Y-%m-%d %H";
        break;
    case CTimestamp::minutes:
        format = "%Y-%m-%d %H:%M";
        break;
    default:
        format = "%Y-%m-%d %H:%M:%S";
        break;
    }
    char text[64];
    strftime(text, sizeof(text), format, &local);
    return text;
}

// UTF-8 test text as the parser's wide text.
inline wxString W(const std::string& utf8)
{
    return wxString::FromUTF8(utf8.data(), utf8.size());
}

struct ListingOptions
{
    ServerType type = DEFAULT;
    ListingEncoding encoding = LISTING_ENCODING_UNKNOWN;
    t_listingDate today{2021, 6, 15};
    int serverTimezoneMinutes = 0;
    wxTimeSpan timeOffset;
    CListingParserOwner* owner = nullptr;
};

inline std::unique_ptr<CDirectoryListingParser> MakeListingParser(const ListingOptions& options,
                                                                  bool sftpMode = false)
{
    CServer server;
    server.SetType(options.type);
    if (options.serverTimezoneMinutes) {
        EXPECT_TRUE(server.SetTimezoneOffset(options.serverTimezoneMinutes));
    }
    auto parser = std::make_unique<CDirectoryListingParser>(options.owner, server, options.encoding, sftpMode);
    parser->SetTimezoneOffset(options.timeOffset);
    parser->SetToday(options.today);
    return parser;
}

inline bool FeedBytes(CDirectoryListingParser& parser, const std::string& bytes, size_t chunk = 0)
{
    if (!chunk) {
        chunk = bytes.size() ? bytes.size() : 1;
    }
    for (size_t pos = 0; pos < bytes.size(); pos += chunk) {
        const size_t n = std::min(chunk, bytes.size() - pos);
        auto buffer = std::make_unique<char[]>(n);
        std::copy(bytes.data() + pos, bytes.data() + pos + n, buffer.get());
        if (!parser.AddData(std::move(buffer), n)) {
            return false;
        }
    }
    return true;
}

// The whole text fed at once, then parsed.
inline CDirectoryListing ParseListingBytes(const std::string& bytes, const ListingOptions& options = {})
{
    auto parser = MakeListingParser(options);
    FeedBytes(*parser, bytes);
    return parser->Parse(CServerPath());
}

// One entry as a test expects it.
struct ExpectedEntry
{
    std::string name;
    int64_t size;
    int flags;
    std::string time;  // as FormatListingTime gives it
    std::string permissions;
    std::string ownerGroup;
    std::string target;  // "" when none
};

inline void ExpectEntry(const CDirentry& entry, const ExpectedEntry& expected, const std::string& context)
{
    SCOPED_TRACE(context);
    EXPECT_EQ(entry.name.ToStdString(wxConvUTF8), expected.name);
    EXPECT_EQ(entry.size, expected.size);
    EXPECT_EQ(entry.flags, expected.flags);
    EXPECT_EQ(FormatListingTime(entry.time), expected.time);
    EXPECT_EQ(entry.permissions->ToStdString(wxConvUTF8), expected.permissions);
    EXPECT_EQ(entry.ownerGroup->ToStdString(wxConvUTF8), expected.ownerGroup);
    EXPECT_EQ(entry.GetLinkTarget().ToStdString(wxConvUTF8), expected.target);
    EXPECT_EQ(entry.HasLinkTarget(), !expected.target.empty());
}

// One listing line and the entry it must give (`expected.name` empty: the
// line gives no entry).
struct LineCase
{
    const char* line;
    ExpectedEntry expected;
    ServerType type = DEFAULT;
};

inline void ExpectLine(const LineCase& c, const ListingOptions& base = {})
{
    ListingOptions options = base;
    options.type = c.type;
    const CDirectoryListing listing = ParseListingBytes(std::string(c.line) + "\r\n", options);
    const std::string context = std::string("line: ") + c.line;
    EXPECT_FALSE(listing.m_flags & LISTING_FAILED) << context;
    if (c.expected.name.empty()) {
        EXPECT_EQ(listing.GetCount(), 0u) << context;
        return;
    }
    ASSERT_EQ(listing.GetCount(), 1u) << context;
    ExpectEntry(listing[0], c.expected, context);
}

}  // namespace ks::test
