#pragma once

// Where changes of directory led: from a known directory (the source) into
// a subdirectory given by name, or to the source itself, the server reported
// an absolute path (the target), which may differ from joining the two
// (links, name mapping, other path syntaxes). Kept per server for every
// engine of the process, under one lock.

#include "engine/server.h"
#include "engine/server_path.h"
#include "engine/sync.h"

#include <wx/string.h>

#include <map>

class CPathCache final
{
public:
    CPathCache() = default;
    CPathCache(const CPathCache&) = delete;
    CPathCache& operator=(const CPathCache&) = delete;

    // An empty `subdir` records a change to `source` itself. Replaces an
    // earlier record of the same source and subdirectory.
    void Store(const CServer& server, const CServerPath& target, const CServerPath& source,
               const wxString& subdir = wxString());

    // The recorded target, or the empty path. Subdirectory names compare
    // case-sensitively.
    CServerPath Lookup(const CServer& server, const CServerPath& source, const wxString& subdir = wxString());

    void InvalidateServer(const CServer& server);

    // A directory was removed or moved: forgets the record of (path, subdir)
    // and every record whose source or target lies at or below the directory
    // it led to (or, without a record, below path + subdir).
    void InvalidatePath(const CServer& server, const CServerPath& path, const wxString& subdir);

private:
    struct CSourcePath
    {
        CServerPath source;
        wxString subdir;

        bool operator<(const CSourcePath& op) const;
    };

    using tServerCache = std::map<CSourcePath, CServerPath>;
    using tCache = std::map<CServer, tServerCache>;

    CMutex m_mutex;
    tCache m_cache;
};
