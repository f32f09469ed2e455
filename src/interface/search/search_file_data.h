#pragma once

// One result of a remote search: a copy of the listed entry, the remote
// directory that holds it, and the per-row fields of every file list. The
// entry's own fields (name, size, time, is_dir() and the texts) are what
// the sort objects read, the path is what the Path column shows.

#include "engine/listing/directory_listing.h"
#include "engine/server_path.h"
#include "interface/views/generic_file_data.h"

class CSearchFileData final : public CGenericFileData, public CDirentry
{
public:
    CSearchFileData() = default;
    CSearchFileData(const CSearchFileData&) = default;
    CSearchFileData& operator=(const CSearchFileData&) = default;
    // Moved, not copied, when the results outgrow their vector.
    CSearchFileData(CSearchFileData&&) noexcept = default;
    CSearchFileData& operator=(CSearchFileData&&) noexcept = default;
    ~CSearchFileData() = default;

    CServerPath path;
};
