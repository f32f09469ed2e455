#pragma once

// A remote directory listing and its entries. Both are cheap to copy: copies
// share the entry vector, every entry and the permission and owner texts,
// and a holder copies only what it writes (copy on write). Copies may live
// on different threads; one listing object is used by one thread at a time,
// for reading too, since name lookups build their index on demand.

#include "engine/refcount.h"
#include "engine/server_path.h"
#include "engine/timestamp.h"

#include <wx/string.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

// Entry flags.
enum : int
{
    DIRENTRY_DIR = 0x1,
    DIRENTRY_LINK = 0x2,
    // The directory cache edited the listing and this entry may be out of
    // date.
    DIRENTRY_UNSURE = 0x4
};

class CDirentry
{
public:
    // Empty name, size 0, fresh empty texts, no flags, no link target,
    // invalid time.
    CDirentry() = default;
    // Shares the texts; the link target is copied.
    CDirentry(const CDirentry& op);
    CDirentry& operator=(const CDirentry& op);
    CDirentry(CDirentry&&) noexcept = default;
    CDirentry& operator=(CDirentry&&) noexcept = default;
    ~CDirentry() = default;

    bool is_dir() const { return (flags & DIRENTRY_DIR) != 0; }
    bool is_link() const { return (flags & DIRENTRY_LINK) != 0; }
    bool is_unsure() const { return (flags & DIRENTRY_UNSURE) != 0; }

    bool HasDate() const { return time.IsValid(); }
    // A date with at least the hour.
    bool HasTime() const;

    bool HasLinkTarget() const { return static_cast<bool>(target); }
    // Empty when there is none.
    wxString GetLinkTarget() const;
    void SetLinkTarget(const wxString& linkTarget);
    void ClearLinkTarget() { target.reset(); }

    wxString name;
    int64_t size{0};  // -1 when the server gave none
    CRefcountObject<wxString> permissions;
    CRefcountObject<wxString> ownerGroup;
    int flags{0};
    CTimestamp time;

private:
    std::unique_ptr<wxString> target;
};

// Listing flags. The low eight bits say how the directory cache edited the
// listing instead of fetching it again; with any of them set the listing may
// differ from the server.
enum : unsigned int
{
    LISTING_FILE_ADDED = 0x01,
    LISTING_FILE_REMOVED = 0x02,
    LISTING_FILE_CHANGED = 0x04,
    LISTING_DIR_ADDED = 0x08,
    LISTING_DIR_REMOVED = 0x10,
    LISTING_DIR_CHANGED = 0x20,
    LISTING_UNSURE_ENTRIES = 0x40,  // entries marked unsure without a known change
    LISTING_INCONSISTENT = 0x80,    // the cache's knowledge contradicts the listing
    LISTING_UNSURE_MASK = 0xff,

    LISTING_FAILED = 0x100,
    // As of the last Assign().
    LISTING_HAS_DIRS = 0x200,
    LISTING_HAS_PERMS = 0x400,
    LISTING_HAS_OWNER_GROUP = 0x800
};

class CDirectoryListing
{
public:
    using entry_holder = CRefcountObject<CDirentry>;

    CDirectoryListing() = default;

    unsigned int GetCount() const { return m_count; }

    // The shared entry; `index` must be below the count.
    const CDirentry& operator[](unsigned int index) const;
    // The entry for writing: the vector and the entry become this listing's
    // own first. The name indexes stay as they are, so a caller that renames
    // an entry must drop them.
    CDirentry& operator[](unsigned int index);

    // Cuts the listing to `count` entries (dropping the name indexes) or
    // appends default entries.
    void SetCount(unsigned int count);

    // Takes the entries over, in order; recomputes the three "has" flags and
    // keeps the other flags.
    void Assign(std::deque<entry_holder>& entries);

    // False when `index` is not below the count.
    bool RemoveEntry(unsigned int index);

    void GetFilenames(std::vector<wxString>& names) const;

    // Position of the first entry of that name, or -1. The case-insensitive
    // form compares lower-cased names. Each lookup indexes entries only as
    // far as it has to.
    int FindFileCaseSensitive(const wxString& name) const;
    int FindFileCaseInsensitive(const wxString& name) const;

    // After names changed in place.
    void DropNameIndexes();

    CServerPath m_path;
    // When the listing was obtained; the directory cache measures its age
    // from here.
    CUniqueTimestamp m_firstListTime;
    unsigned int m_flags{0};

private:
    using name_index = std::multimap<wxString, unsigned int>;

    int FindFile(const wxString& name, bool caseSensitive) const;

    CRefcountObjectUninitialized<std::vector<entry_holder>> m_entries;
    mutable CRefcountObjectUninitialized<name_index> m_searchmap_case;
    mutable CRefcountObjectUninitialized<name_index> m_searchmap_nocase;
    unsigned int m_count{0};
};

// The lower-cased form the case-insensitive name index stores.
wxString ListingLowerCase(const wxString& name);
