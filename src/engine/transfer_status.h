#pragma once

// Progress of one transfer or directory listing. A status whose start offset
// is negative is the empty status: no transfer runs.

#include <wx/datetime.h>

#include <cstdint>

class CTransferStatus
{
public:
    // The empty status.
    CTransferStatus() = default;
    // A status that starts now-ish; a negative start offset counts as 0.
    CTransferStatus(int64_t totalSize, int64_t startOffset, bool list);

    bool IsValid() const { return startOffset >= 0; }
    // Back to the empty status.
    void clear() { *this = CTransferStatus(); }

    wxDateTime started;     // invalid until the transfer's start is stamped
    int64_t totalSize{-1};  // -1: unknown
    int64_t startOffset{-1};
    int64_t currentOffset{-1};
    bool madeProgress{false};
    bool list{false};  // a directory listing rather than a file
};

inline CTransferStatus::CTransferStatus(int64_t total, int64_t offset, bool isList)
    : totalSize(total)
    , startOffset(offset < 0 ? 0 : offset)
    , currentOffset(startOffset)
    , list(isList)
{
}
