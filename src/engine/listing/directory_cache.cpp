/*
 * Caches directory listings per server, keeps them in step with the operations the engine
 * performs, and limits how many stay. Each server entry holds its listings in a container plus a
 * multimap from a case-folded path key to them, so exact and case-insensitive path lookups scan
 * only listings sharing that key. One recency list links every listing across servers: each hit
 * moves a listing to its back, and Prune evicts from the front. The running file count rises when
 * listings are stored or entries are created and falls when they are dropped or removed, so it
 * must reach zero when everything is gone. Every public method takes the cache mutex, and the Do*
 * helpers and Prune run under the lock their callers hold.
 */
#include "engine/listing/directory_cache.h"

#include "engine/utf16.h"

namespace {

// Eviction limits checked by Prune: more than 50000 listings is always too many, over a million
// entries in total allows only 1000 listings, and over five million allows only 100.
constexpr size_t kMaxListings = 50000;
constexpr int64_t kManyEntries = 1000000;
constexpr size_t kMaxListingsWhenMany = 1000;
constexpr int64_t kVeryManyEntries = 5000000;
constexpr size_t kMaxListingsWhenVeryMany = 100;

// Listings first fetched more than this many seconds ago are reported as outdated.
constexpr int64_t kOutdatedSeconds = 1800;

// Unequal lengths are rejected before the UTF-16 case-insensitive compare runs.
bool EqualNoCase(const wxString& a, const wxString& b)
{
    return a.length() == b.length() && CompareUtf16NoCase(a, b) == 0;
}

// Paths that are equal ignoring the case of their segments have equal keys.
// Different paths may share a key too; lookups compare the paths themselves.
wxString FoldedKey(const CServerPath& path)
{
    // The path type becomes one leading digit character, so paths of different types with the same
    // text never share a key.
    wxString key(static_cast<wxChar>('0' + static_cast<int>(path.GetType())));
    key += ListingLowerCase(path.GetPath());
    return key;
}

// Default clock for the outdated check, in milliseconds; the other constructor takes a different
// clock, which only IsOutdated consults.
int64_t WallClockNow()
{
    return CTimestamp::Now().GetMilliseconds();
}

// Anything that is not a directory counts as a file.
CDirectoryCache::Filetype KindOf(const CDirentry& entry)
{
    return entry.is_dir() ? CDirectoryCache::dir : CDirectoryCache::file;
}

}  // namespace

CDirectoryCache::CDirectoryCache()
    : CDirectoryCache(WallClockNow)
{
}

CDirectoryCache::CDirectoryCache(Clock clock)
    : m_clock(std::move(clock))
{
}

// Drops every server, which takes the running count back to zero; the assertion checks that every
// addition to the count was undone by a removal.
CDirectoryCache::~CDirectoryCache()
{
    CScopedLock lock(m_mutex);
    while (!m_serverList.empty()) {
        DropServer(m_serverList.begin());
    }
    wxASSERT(m_totalFileCount == 0);
}

// Linear scan by server equality; returns end when the server has no cached listings.
CDirectoryCache::ServerList::iterator CDirectoryCache::FindServer(const CServer& server)
{
    for (auto it = m_serverList.begin(); it != m_serverList.end(); ++it) {
        if (it->server == server) {
            return it;
        }
    }
    return m_serverList.end();
}

// Moves the listing to the back of the recency list without copying it, so the front always holds
// the least recently used listing, which Prune evicts first.
void CDirectoryCache::Touch(EntryIter entry)
{
    m_recencyList.splice(m_recencyList.end(), m_recencyList, entry->recencyPos);
}

bool CDirectoryCache::FindEntry(CServerEntry& serverEntry, const CServerPath& path, EntryIter& found)
{
    return FindEntry(serverEntry, path, FoldedKey(path), found);
}

// Only listings under the same folded key are scanned, only a case-sensitive path match counts,
// and a hit counts as a use for eviction.
bool CDirectoryCache::FindEntry(CServerEntry& serverEntry, const CServerPath& path, const wxString& key,
                                EntryIter& found)
{
    const auto range = serverEntry.foldedIndex.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second->listing.m_path == path) {
            found = it->second;
            Touch(found);
            return true;
        }
    }
    return false;
}

// Among listings whose path equals `path` ignoring case, picks the one stored first (lowest
// serial), so repeated calls choose the same listing whichever case variants are cached; `found`
// is read only after `any` is set.
bool CDirectoryCache::FindEntryNoCase(CServerEntry& serverEntry, const CServerPath& path, EntryIter& found)
{
    bool any = false;
    const auto range = serverEntry.foldedIndex.equal_range(FoldedKey(path));
    for (auto it = range.first; it != range.second; ++it) {
        const EntryIter candidate = it->second;
        if (candidate->listing.m_path.CmpNoCase(path) != 0) {
            continue;
        }
        if (!any || candidate->serial < found->serial) {
            found = candidate;
            any = true;
        }
    }
    if (any) {
        Touch(found);
    }
    return any;
}

// The file count is not raised here, because Store adds it before calling. The recency and index
// positions are saved so that DropEntry can unlink the listing without searching.
void CDirectoryCache::AddEntry(CServerEntry& serverEntry, const CDirectoryListing& listing, const wxString& key)
{
    serverEntry.entries.push_back(CCacheEntry{listing, CUniqueTimestamp::Now(), {}, {}, m_nextSerial++});
    const EntryIter entry = std::prev(serverEntry.entries.end());
    entry->recencyPos = m_recencyList.insert(m_recencyList.end(), {&serverEntry, entry});
    entry->indexPos = serverEntry.foldedIndex.emplace(key, entry);
}

// Unlinks the listing from the index and the recency list before erasing it, since both hold
// iterators into the entries, and takes its entries off the running count.
void CDirectoryCache::DropEntry(CServerEntry& serverEntry, EntryIter entry)
{
    serverEntry.foldedIndex.erase(entry->indexPos);
    m_totalFileCount -= entry->listing.GetCount();
    m_recencyList.erase(entry->recencyPos);
    serverEntry.entries.erase(entry);
}

// Each listing is dropped through DropEntry, which keeps the count and the recency list consistent
// before the server itself is erased.
void CDirectoryCache::DropServer(ServerList::iterator serverEntry)
{
    while (!serverEntry->entries.empty()) {
        DropEntry(*serverEntry, serverEntry->entries.begin());
    }
    m_serverList.erase(serverEntry);
}

// Evicts least recently used listings from any server until no limit applies. Example: with 2,000
// listings holding 1.2 million entries, eviction goes on until 1,000 listings remain or the total
// falls to a million or below.
void CDirectoryCache::Prune()
{
    for (;;) {
        const size_t listings = m_recencyList.size();
        const bool over = listings > kMaxListings ||
                          (m_totalFileCount > kManyEntries && listings > kMaxListingsWhenMany) ||
                          (m_totalFileCount > kVeryManyEntries && listings > kMaxListingsWhenVeryMany);
        if (!over) {
            return;
        }

        // The recency list holds the server entry by pointer, so an emptied server is found in the
        // server list by its address and erased too.
        const auto [serverEntry, entry] = m_recencyList.front();
        DropEntry(*serverEntry, entry);
        if (serverEntry->entries.empty()) {
            for (auto it = m_serverList.begin(); it != m_serverList.end(); ++it) {
                if (&*it == serverEntry) {
                    m_serverList.erase(it);
                    break;
                }
            }
        }
    }
}

bool CDirectoryCache::IsOutdated(const CDirectoryListing& listing) const
{
    const CTimestamp& listed = listing.m_firstListTime.GetTime();
    // A listing that never got its time cannot be vouched for.
    if (!listed.IsValid()) {
        return true;
    }
    // Whole seconds are compared after truncation: 1,800,999 ms elapsed gives 1800 and the listing
    // is still current, while 1,801,000 ms gives 1801 and it is outdated.
    const int64_t elapsedMs = m_clock() - listed.GetMilliseconds();
    return elapsedMs / 1000 > kOutdatedSeconds;
}

// Replaces the listing cached for the exact path or adds a new one; only an addition raises the
// number of listings, so only an addition prunes.
void CDirectoryCache::Store(const CDirectoryListing& listing, const CServer& server)
{
    CScopedLock lock(m_mutex);

    auto serverEntry = FindServer(server);
    if (serverEntry == m_serverList.end()) {
        m_serverList.emplace_back(server);
        serverEntry = std::prev(m_serverList.end());
    }

    // The new count is added first; on replacement the old listing's count is subtracted below, so
    // the total changes by the difference.
    m_totalFileCount += listing.GetCount();

    const wxString key = FoldedKey(listing.m_path);
    EntryIter entry;
    if (FindEntry(*serverEntry, listing.m_path, key, entry)) {
        // Records the change time that GetChangeTime reports before the listing is overwritten.
        entry->modificationTime = CUniqueTimestamp::Now();
        m_totalFileCount -= entry->listing.GetCount();
        entry->listing = listing;
        return;
    }

    AddEntry(*serverEntry, listing, key);
    Prune();
}

// Copies the listing with an exact path match; `isOutdated` is set only when true is returned, and
// the hit counts as a use.
bool CDirectoryCache::Lookup(CDirectoryListing& listing, const CServer& server, const CServerPath& path,
                             bool& isOutdated)
{
    CScopedLock lock(m_mutex);

    const auto serverEntry = FindServer(server);
    EntryIter entry;
    if (serverEntry == m_serverList.end() || !FindEntry(*serverEntry, path, entry)) {
        return false;
    }
    listing = entry->listing;
    isOutdated = IsOutdated(listing);
    return true;
}

// Like Lookup, but without copying the listing: reports only its unsure flags and whether it is
// outdated.
bool CDirectoryCache::DoesExist(const CServer& server, const CServerPath& path, unsigned int& unsureFlags,
                                bool& isOutdated)
{
    CScopedLock lock(m_mutex);

    const auto serverEntry = FindServer(server);
    EntryIter entry;
    if (serverEntry == m_serverList.end() || !FindEntry(*serverEntry, path, entry)) {
        return false;
    }
    unsureFlags = entry->listing.m_flags & LISTING_UNSURE_MASK;
    isOutdated = IsOutdated(entry->listing);
    return true;
}

// A case-sensitive name match wins over a case-insensitive one, and `matchedCase` says which was
// found; `dirDidExist` separates a missing listing from a missing file.
bool CDirectoryCache::LookupFile(CDirentry& direntry, const CServer& server, const CServerPath& path,
                                 const wxString& file, bool& dirDidExist, bool& matchedCase)
{
    CScopedLock lock(m_mutex);

    dirDidExist = false;
    const auto serverEntry = FindServer(server);
    EntryIter entry;
    if (serverEntry == m_serverList.end() || !FindEntry(*serverEntry, path, entry)) {
        return false;
    }
    dirDidExist = true;

    const CDirectoryListing& listing = entry->listing;
    int pos = listing.FindFileCaseSensitive(file);
    if (pos != -1) {
        direntry = listing[static_cast<unsigned int>(pos)];
        matchedCase = true;
        return true;
    }
    pos = listing.FindFileCaseInsensitive(file);
    if (pos != -1) {
        direntry = listing[static_cast<unsigned int>(pos)];
        matchedCase = false;
        return true;
    }
    return false;
}

// Returns false only when the server is uncached, and an uncached directory counts as success.
// Every name match ignoring case becomes unsure, `wasDir` gets the kind of the last match, and the
// listing is flagged even when no name matched.
bool CDirectoryCache::InvalidateFile(const CServer& server, const CServerPath& path, const wxString& filename,
                                     bool* wasDir)
{
    CScopedLock lock(m_mutex);

    const auto serverEntry = FindServer(server);
    if (serverEntry == m_serverList.end()) {
        return false;
    }
    EntryIter entry;
    if (!FindEntryNoCase(*serverEntry, path, entry)) {
        return true;
    }

    CDirectoryListing& listing = entry->listing;
    for (unsigned int i = 0; i < listing.GetCount(); ++i) {
        const CDirentry& current = static_cast<const CDirectoryListing&>(listing)[i];
        if (!EqualNoCase(current.name, filename)) {
            continue;
        }
        if (wasDir) {
            *wasDir = current.is_dir();
        }
        listing[i].flags |= DIRENTRY_UNSURE;
    }
    listing.m_flags |= LISTING_UNSURE_ENTRIES;
    entry->modificationTime = CUniqueTimestamp::Now();
    return true;
}

// Returns false only when the server has no cached listings; the listing is updated only if it is
// cached.
bool CDirectoryCache::UpdateFile(const CServer& server, const CServerPath& path, const wxString& filename,
                                 bool mayCreate, Filetype type, int64_t size)
{
    CScopedLock lock(m_mutex);

    const auto serverEntry = FindServer(server);
    if (serverEntry == m_serverList.end()) {
        return false;
    }
    DoUpdateFile(*serverEntry, path, filename, mayCreate, type, size);
    return true;
}

void CDirectoryCache::DoUpdateFile(CServerEntry& serverEntry, const CServerPath& path, const wxString& filename,
                                   bool mayCreate, Filetype type, int64_t size)
{
    EntryIter entry;
    if (!FindEntryNoCase(serverEntry, path, entry)) {
        return;
    }

    CDirectoryListing& listing = entry->listing;
    bool matchedExactly = false;
    // Each case-insensitive name match becomes unsure. The first exact match ends the loop and
    // sets the changed flag for its kind, or the inconsistent flag when the given type differs,
    // unknown included.
    for (unsigned int i = 0; i < listing.GetCount(); ++i) {
        const CDirentry& current = static_cast<const CDirectoryListing&>(listing)[i];
        if (!EqualNoCase(current.name, filename)) {
            continue;
        }
        const bool exact = current.name == filename;
        const Filetype kind = KindOf(current);
        listing[i].flags |= DIRENTRY_UNSURE;
        if (!exact) {
            continue;
        }
        if (type != kind) {
            listing.m_flags |= LISTING_INCONSISTENT;
        }
        else {
            listing.m_flags |= type == dir ? LISTING_DIR_CHANGED : LISTING_FILE_CHANGED;
        }
        matchedExactly = true;
        break;
    }

    // With no exact match, a known type plus `mayCreate` appends a new unsure entry and leaves the
    // case variants in place; otherwise the listing is only flagged. Example: updating file
    // 'a.txt' in a listing holding 'A.TXT' marks 'A.TXT' unsure and adds 'a.txt'.
    if (!matchedExactly) {
        if (type != unknown && mayCreate) {
            const unsigned int pos = listing.GetCount();
            listing.SetCount(pos + 1);
            CDirentry& added = listing[pos];
            added.name = filename;
            added.size = size;
            added.flags = DIRENTRY_UNSURE | (type == dir ? DIRENTRY_DIR : 0);
            if (type == file) {
                listing.m_flags |= LISTING_FILE_ADDED;
            }
            else if (type == dir) {
                listing.m_flags |= LISTING_DIR_ADDED;
            }
            else {
                listing.m_flags |= LISTING_INCONSISTENT;
            }
            // A created entry raises the running count, just as a stored listing does.
            ++m_totalFileCount;
        }
        else {
            listing.m_flags |= LISTING_UNSURE_ENTRIES;
        }
    }
    entry->modificationTime = CUniqueTimestamp::Now();
}

bool CDirectoryCache::RemoveFile(const CServer& server, const CServerPath& path, const wxString& filename)
{
    CScopedLock lock(m_mutex);

    const auto serverEntry = FindServer(server);
    if (serverEntry == m_serverList.end()) {
        return false;
    }
    DoRemoveFile(*serverEntry, path, filename);
    return true;
}

// An exact name is removed and leaves the count; otherwise its case variants only become unsure
// and the listing is flagged inconsistent.
void CDirectoryCache::DoRemoveFile(CServerEntry& serverEntry, const CServerPath& path, const wxString& filename)
{
    EntryIter entry;
    if (!FindEntryNoCase(serverEntry, path, entry)) {
        return;
    }

    CDirectoryListing& listing = entry->listing;
    const int pos = listing.FindFileCaseSensitive(filename);
    if (pos != -1) {
        listing.RemoveEntry(static_cast<unsigned int>(pos));
        --m_totalFileCount;
    }
    else {
        for (unsigned int i = 0; i < listing.GetCount(); ++i) {
            if (EqualNoCase(static_cast<const CDirectoryListing&>(listing)[i].name, filename)) {
                listing[i].flags |= DIRENTRY_UNSURE;
            }
        }
        listing.m_flags |= LISTING_INCONSISTENT;
    }
    entry->modificationTime = CUniqueTimestamp::Now();
}

void CDirectoryCache::RemoveDir(const CServer& server, const CServerPath& path, const wxString& subDir)
{
    CScopedLock lock(m_mutex);

    const auto serverEntry = FindServer(server);
    if (serverEntry == m_serverList.end()) {
        return;
    }
    DoRemoveDir(*serverEntry, path, subDir);
}

// Drops the cached listings of the removed directory and of everything below it (path compare is
// case-sensitive), then removes its entry from the parent. If the segment cannot be appended, only
// the parent entry is handled.
void CDirectoryCache::DoRemoveDir(CServerEntry& serverEntry, const CServerPath& path, const wxString& subDir)
{
    CServerPath removed = path;
    if (removed.AddSegment(subDir)) {
        for (auto it = serverEntry.entries.begin(); it != serverEntry.entries.end();) {
            const CServerPath& cached = it->listing.m_path;
            // The next position is taken before DropEntry erases the current one.
            const auto next = std::next(it);
            if (cached == removed || cached.IsSubdirOf(removed, true)) {
                DropEntry(serverEntry, it);
            }
            it = next;
        }
    }
    DoRemoveFile(serverEntry, path, subDir);
}

// Does nothing for an uncached server, and drops every listing of the server when the source
// directory's listing is not cached under its exact path.
void CDirectoryCache::Rename(const CServer& server, const CServerPath& pathFrom, const wxString& fileFrom,
                             const CServerPath& pathTo, const wxString& fileTo)
{
    CScopedLock lock(m_mutex);

    const auto serverEntry = FindServer(server);
    if (serverEntry == m_serverList.end()) {
        return;
    }

    EntryIter entry;
    if (!FindEntry(*serverEntry, pathFrom, entry)) {
        DropServer(serverEntry);
        return;
    }

    const int pos = entry->listing.FindFileCaseSensitive(fileFrom);
    // Across directories the entry moves: a directory loses its cached subtree and is re-added as
    // an unsure directory in the target listing, and a file is recreated there with size -1. A
    // source not found under its exact name leaves both listings unchanged.
    if (pathFrom != pathTo) {
        if (pos == -1) {
            return;
        }
        if (static_cast<const CDirectoryListing&>(entry->listing)[static_cast<unsigned int>(pos)].is_dir()) {
            DoRemoveDir(*serverEntry, pathFrom, fileFrom);
            DoUpdateFile(*serverEntry, pathTo, fileTo, true, dir, -1);
        }
        else {
            DoRemoveFile(*serverEntry, pathFrom, fileFrom);
            DoUpdateFile(*serverEntry, pathTo, fileTo, true, file, -1);
        }
        return;
    }

    // A rename onto the very same name changes nothing on the server: the
    // entry stays, only marked unsure.
    if (fileFrom == fileTo && pos != -1) {
        entry->listing[static_cast<unsigned int>(pos)].flags |= DIRENTRY_UNSURE;
        entry->listing.m_flags |= LISTING_UNSURE_ENTRIES;
        entry->modificationTime = CUniqueTimestamp::Now();
        return;
    }

    // Whatever had the target name is replaced.
    DoRemoveFile(*serverEntry, pathTo, fileTo);

    // The source is looked up again because removing the target may have shifted positions.
    // Example: renaming 'a' to 'A' finds no exact 'A', so 'a' becomes unsure and the listing
    // inconsistent, and then 'a' is renamed.
    const int source = entry->listing.FindFileCaseSensitive(fileFrom);
    if (source == -1) {
        return;
    }
    CDirectoryListing& listing = entry->listing;
    // A renamed directory drops the cached subtrees under both names and is re-added under the new
    // name as an unsure directory.
    if (static_cast<const CDirectoryListing&>(listing)[static_cast<unsigned int>(source)].is_dir()) {
        DoRemoveDir(*serverEntry, pathFrom, fileFrom);
        DoRemoveDir(*serverEntry, pathFrom, fileTo);
        DoUpdateFile(*serverEntry, pathFrom, fileTo, true, dir, -1);
        return;
    }

    CDirentry& renamed = listing[static_cast<unsigned int>(source)];
    renamed.name = fileTo;
    renamed.flags |= DIRENTRY_UNSURE;
    listing.m_flags |= LISTING_UNSURE_ENTRIES;
    // The name changed in place, so the listing's name lookup indexes are discarded and later
    // lookups cannot find the old name.
    listing.DropNameIndexes();
    entry->modificationTime = CUniqueTimestamp::Now();
}

// Drops every listing of the server; an uncached server is left alone.
void CDirectoryCache::InvalidateServer(const CServer& server)
{
    CScopedLock lock(m_mutex);

    const auto serverEntry = FindServer(server);
    if (serverEntry != m_serverList.end()) {
        DropServer(serverEntry);
    }
}

// Reports when the listing was last stored or updated; the exact-path lookup also counts as a use.
bool CDirectoryCache::GetChangeTime(CUniqueTimestamp& time, const CServer& server, const CServerPath& path)
{
    CScopedLock lock(m_mutex);

    const auto serverEntry = FindServer(server);
    EntryIter entry;
    if (serverEntry == m_serverList.end() || !FindEntry(*serverEntry, path, entry)) {
        return false;
    }
    time = entry->modificationTime;
    return true;
}

// Counts the listings of all servers, since each listing appears exactly once in the recency list.
size_t CDirectoryCache::GetListingCount()
{
    CScopedLock lock(m_mutex);
    return m_recencyList.size();
}

int64_t CDirectoryCache::GetTotalFileCount()
{
    CScopedLock lock(m_mutex);
    return m_totalFileCount;
}
