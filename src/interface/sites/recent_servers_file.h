#pragma once

// The servers most recently reached through the quick-connect bar, newest
// first, at most ten, in the settings file "recentservers". Every running
// client shares the file: each reading and writing holds its lock.
// GUI thread only.

#include "engine/server.h"

#include <list>

class RecentServersFile final
{
public:
    RecentServersFile() = delete;

    // The readable servers of the file in file order, at most ten; exact
    // duplicates (passwords included) count once. Unreadable entries and
    // those past the tenth are removed from the file. With `lock` cleared
    // the caller holds the file's lock.
    static std::list<CServer> Load(bool lock = true);

    // Makes the server the newest entry, replacing one that differs only in
    // its password, and writes the file (nothing in kiosk mode 2).
    static void Add(const CServer& server);

    // Empties the file.
    static void Clear();

    static constexpr size_t kMaxEntries = 10;
};
