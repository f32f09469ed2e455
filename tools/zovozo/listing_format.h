#pragma once

// One directory entry as a listing line for the client: the modification
// time in seconds since 1970 (0 when unknown), a blank, then the entry as
// machine-readable facts ("type=file;size=3;modify=...;UNIX.mode=0644; name").
// The facts form keeps every name exactly, leading and trailing blanks,
// "*", "|", "/" and " -> " included; the mode is given in octal, which the
// client's permission dialog reads.

#include <cstdint>
#include <optional>
#include <string>

namespace ks::zovozo {

struct ListingEntry
{
    enum class Type { File, Directory, Link };

    std::string name;
    Type type = Type::File;
    std::optional<uint64_t> size;
    std::optional<int64_t> modified;   // seconds since 1970, UTC
    std::optional<uint32_t> mode;      // permission bits
    std::string owner;                 // name or number, may be empty
    std::string group;
    std::optional<std::string> linkTarget;
};

// The listing line, without LF; CR, LF and NUL are left for the event writer.
std::string FormatListingLine(const ListingEntry& entry);

}  // namespace ks::zovozo
