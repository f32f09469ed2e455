/*
 * Keeps, per server, a map from (source directory, subdirectory name) to the target path the
 * server reported, and each method holds the one mutex for its whole run. Lookup copies the target
 * out under the lock. InvalidatePath drops the record it is given plus each record whose source or
 * target lies at or below the directory concerned.
 */
#include "engine/listing/path_cache.h"

namespace {

bool AtOrBelow(const CServerPath& path, const CServerPath& dir)
{
    return path == dir || path.IsSubdirOf(dir, false);
}

}  // namespace

bool CPathCache::CSourcePath::operator<(const CSourcePath& op) const
{
    // Orders by subdirectory name first, then by source path; the map needs only a strict order,
    // not a meaningful one.
    const int cmp = subdir.compare(op.subdir);
    if (cmp) {
        return cmp < 0;
    }
    return source < op.source;
}

void CPathCache::Store(const CServer& server, const CServerPath& target, const CServerPath& source,
                       const wxString& subdir)
{
    wxASSERT(!target.empty() && !source.empty());

    CScopedLock lock(m_mutex);
    m_cache[server][CSourcePath{source, subdir}] = target;
}

CServerPath CPathCache::Lookup(const CServer& server, const CServerPath& source, const wxString& subdir)
{
    CScopedLock lock(m_mutex);

    const auto serverCache = m_cache.find(server);
    if (serverCache == m_cache.end()) {
        return CServerPath();
    }
    const auto record = serverCache->second.find(CSourcePath{source, subdir});
    if (record == serverCache->second.end()) {
        return CServerPath();
    }
    return record->second;
}

void CPathCache::InvalidateServer(const CServer& server)
{
    CScopedLock lock(m_mutex);
    m_cache.erase(server);
}

void CPathCache::InvalidatePath(const CServer& server, const CServerPath& path, const wxString& subdir)
{
    CScopedLock lock(m_mutex);

    const auto serverCache = m_cache.find(server);
    if (serverCache == m_cache.end()) {
        return;
    }
    tServerCache& records = serverCache->second;

    CServerPath invalid;
    const auto record = records.find(CSourcePath{path, subdir});
    if (record != records.end()) {
        invalid = record->second;
        records.erase(record);
    }
    // With no record, the directory is taken to be path joined with subdir; an empty subdir and no
    // record leave nothing to sweep.
    if (invalid.empty() && !subdir.empty()) {
        invalid = path;
        invalid.AddSegment(subdir);
    }
    if (invalid.empty()) {
        return;
    }

    for (auto it = records.begin(); it != records.end();) {
        if (AtOrBelow(it->second, invalid) || AtOrBelow(it->first.source, invalid)) {
            it = records.erase(it);
        }
        else {
            ++it;
        }
    }
}
