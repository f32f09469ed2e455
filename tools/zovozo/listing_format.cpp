#include "zovozo/listing_format.h"

#include <cstdio>
#include <ctime>

namespace ks::zovozo {
namespace {

// A fact value must not end its fact (";"), its token (blank, tab) or the
// line; "=" would confuse the type fact of links.
bool FitsInFact(const std::string& value)
{
    return !value.empty() && value.find_first_of("; \t=\r\n") == std::string::npos;
}

std::string FormatUtc(int64_t seconds)
{
    time_t t = time_t(seconds);
    tm parts{};
    if (!gmtime_r(&t, &parts)) {
        return {};
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

std::string TypeFact(const ListingEntry& entry)
{
    switch (entry.type) {
    case ListingEntry::Type::Directory:
        return "type=dir;";
    case ListingEntry::Type::Link:
        // The target follows a ":"; one that cannot stand inside the facts
        // is left out (the client still sees a link).
        if (entry.linkTarget && !entry.linkTarget->empty() &&
            entry.linkTarget->find_first_of("; \t\r\n") == std::string::npos) {
            return "type=OS.unix=slink:" + *entry.linkTarget + ";";
        }
        return "type=OS.unix=slink;";
    case ListingEntry::Type::File:
        break;
    }
    return "type=file;";
}

}  // namespace

std::string FormatListingLine(const ListingEntry& entry)
{
    int64_t seconds = entry.modified && *entry.modified > 0 ? *entry.modified : 0;
    std::string line = std::to_string(seconds);
    line += ' ';
    line += TypeFact(entry);
    if (entry.size && entry.type != ListingEntry::Type::Directory) {
        line += "size=" + std::to_string(*entry.size) + ";";
    }
    if (entry.modified && *entry.modified >= 0) {
        std::string utc = FormatUtc(*entry.modified);
        if (utc.size() == 14) {
            line += "modify=" + utc + ";";
        }
    }
    if (entry.mode) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(*entry.mode & 07777));
        line += std::string("UNIX.mode=") + mode + ";";
    }
    if (FitsInFact(entry.owner)) {
        line += "UNIX.owner=" + entry.owner + ";";
    }
    if (FitsInFact(entry.group)) {
        line += "UNIX.group=" + entry.group + ";";
    }
    line += ' ';
    line += entry.name;
    return line;
}

}  // namespace ks::zovozo
