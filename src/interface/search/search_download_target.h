#pragma once

// Where a downloaded search result goes. Every remote name that becomes
// part of a local path, directory segments included, is cleaned as a local
// file name first: a server's directory named ".." or holding separators
// stays one harmless directory inside the target.

#include "engine/local/local_path.h"
#include "engine/server_path.h"

// The local directory of a found file in `itemDir`: `target`, and unless
// `flatten` the segments by which `itemDir` lies below `searchRoot`. A
// directory not below the root gives `target`.
CLocalPath SearchFileTargetDir(const CLocalPath& target, const CServerPath& itemDir, const CServerPath& searchRoot,
                               bool flatten);

// The local directory of a downloaded result directory `dir`: `target`,
// and unless `flatten` its last segment.
CLocalPath SearchDirectoryTarget(const CLocalPath& target, const CServerPath& dir, bool flatten);
