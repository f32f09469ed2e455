#pragma once

// The remote directory listings that the engines of one process obtained,
// per server. Operations that change the server (delete, rename, make or
// remove a directory, change permissions, upload) edit the cached listing
// in place and mark what they touched as unsure instead of listing again.
// The least recently used listings are dropped when the cache grows too
// big. One lock guards everything: the loop thread and the GUI thread call
// concurrently. Nothing returns a reference into the cache, only copies.

#include "engine/listing/directory_listing.h"
#include "engine/server.h"
#include "engine/server_path.h"
#include "engine/sync.h"
#include "engine/timestamp.h"

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>

class CDirectoryCache final
{
public:
    enum Filetype
    {
        unknown = 0,
        file = 1,
        dir = 2
    };

    // Milliseconds since the epoch on the wall clock; decides whether a
    // listing is outdated.
    using Clock = std::function<int64_t()>;

    CDirectoryCache();
    explicit CDirectoryCache(Clock clock);
    ~CDirectoryCache();

    CDirectoryCache(const CDirectoryCache&) = delete;
    CDirectoryCache& operator=(const CDirectoryCache&) = delete;

    // Replaces a cached listing of the same path.
    void Store(const CDirectoryListing& listing, const CServer& server);

    // A listing is outdated when it was obtained more than 1800 seconds ago.
    // Neither lookup refuses an outdated or unsure listing.
    bool Lookup(CDirectoryListing& listing, const CServer& server, const CServerPath& path, bool& isOutdated);
    // `unsureFlags`: the low eight bits of the listing's flags.
    bool DoesExist(const CServer& server, const CServerPath& path, unsigned int& unsureFlags, bool& isOutdated);

    // One entry, by exact name first, then ignoring case. `dirDidExist`:
    // whether the directory's listing is cached at all.
    bool LookupFile(CDirentry& entry, const CServer& server, const CServerPath& path, const wxString& file,
                    bool& dirDidExist, bool& matchedCase);

    // The next three find the listing ignoring the case of the path's
    // segments, and answer whether the server is known at all.

    // Marks the entries of that name (any case) unsure.
    bool InvalidateFile(const CServer& server, const CServerPath& path, const wxString& filename,
                        bool* wasDir = nullptr);
    // An entry was created or changed; with `mayCreate` and a known type a
    // missing entry is added.
    bool UpdateFile(const CServer& server, const CServerPath& path, const wxString& filename, bool mayCreate,
                    Filetype type = unknown, int64_t size = -1);
    bool RemoveFile(const CServer& server, const CServerPath& path, const wxString& filename);

    // A directory is gone, and with it everything cached below it.
    void RemoveDir(const CServer& server, const CServerPath& path, const wxString& subDir);

    void Rename(const CServer& server, const CServerPath& pathFrom, const wxString& fileFrom,
                const CServerPath& pathTo, const wxString& fileTo);

    void InvalidateServer(const CServer& server);

    // When the cache last stored or edited the listing of the path.
    bool GetChangeTime(CUniqueTimestamp& time, const CServer& server, const CServerPath& path);

    size_t GetListingCount();
    // Entries summed over all cached listings.
    int64_t GetTotalFileCount();

private:
    struct CServerEntry;
    struct CCacheEntry;
    using EntryList = std::list<CCacheEntry>;
    using EntryIter = EntryList::iterator;
    using RecencyList = std::list<std::pair<CServerEntry*, EntryIter>>;

    using FoldedIndex = std::multimap<wxString, EntryIter>;

    struct CCacheEntry
    {
        CDirectoryListing listing;
        CUniqueTimestamp modificationTime;
        RecencyList::iterator recencyPos;
        FoldedIndex::iterator indexPos;
        // Order of insertion into the server's list, which decides between
        // paths that differ only in case.
        uint64_t serial{};
    };

    struct CServerEntry
    {
        explicit CServerEntry(const CServer& s)
            : server(s)
        {
        }

        CServer server;
        EntryList entries;
        // Paths folded to lower case: a superset of the entries that
        // compare equal ignoring case, checked exactly on lookup.
        FoldedIndex foldedIndex;
    };

    using ServerList = std::list<CServerEntry>;

    ServerList::iterator FindServer(const CServer& server);
    // Exact path comparison; moves the entry found to the back of the
    // recency list.
    bool FindEntry(CServerEntry& serverEntry, const CServerPath& path, EntryIter& found);
    bool FindEntry(CServerEntry& serverEntry, const CServerPath& path, const wxString& key, EntryIter& found);
    // Segments compared ignoring case; the first inserted match wins.
    bool FindEntryNoCase(CServerEntry& serverEntry, const CServerPath& path, EntryIter& found);
    void Touch(EntryIter entry);

    void AddEntry(CServerEntry& serverEntry, const CDirectoryListing& listing, const wxString& key);
    void DropEntry(CServerEntry& serverEntry, EntryIter entry);
    void DropServer(ServerList::iterator serverEntry);
    void Prune();

    bool IsOutdated(const CDirectoryListing& listing) const;

    void DoRemoveFile(CServerEntry& serverEntry, const CServerPath& path, const wxString& filename);
    void DoRemoveDir(CServerEntry& serverEntry, const CServerPath& path, const wxString& subDir);
    void DoUpdateFile(CServerEntry& serverEntry, const CServerPath& path, const wxString& filename, bool mayCreate,
                      Filetype type, int64_t size);

    CMutex m_mutex;
    Clock m_clock;
    ServerList m_serverList;
    RecencyList m_recencyList;
    int64_t m_totalFileCount{0};
    uint64_t m_nextSerial{0};
};
