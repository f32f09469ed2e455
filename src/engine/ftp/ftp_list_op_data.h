#pragma once

// The record of an FTP directory listing and the choice of its listing
// command.

#include "engine/capabilities.h"
#include "engine/commands.h"
#include "engine/ftp/ftp_raw_transfer.h"
#include "engine/listing/directory_listing.h"
#include "engine/listing/directory_listing_parser.h"
#include "engine/op_data.h"
#include "engine/server_path.h"
#include "engine/timestamp.h"

#include <wx/string.h>

#include <memory>

enum FtpListState : int
{
    list_cwd = 1,       // the directory change runs
    list_waitlock = 2,  // waiting for the directory's listing lock
    list_list = 3,      // the listing's data transfer runs
    list_mdtm = 4       // "MDTM" of one file sent to learn the time offset
};

class CFtpListOpData final : public COpData, public CFtpTransferOpData
{
public:
    CFtpListOpData()
        : COpData(static_cast<int>(Command::list))
    {
    }

    // Empty: the current directory.
    CServerPath path;
    wxString subDir;
    // List the current directory when `path` cannot be entered.
    bool fallbackToCurrent{false};
    // Fed by the data connection.
    std::unique_ptr<CDirectoryListingParser> parser;
    // The plain "LIST" result while "LIST -a" is probed, or the finished
    // listing while its time offset is probed.
    CDirectoryListing directoryListing;
    // List from the server even when the cache holds the directory.
    bool refresh{false};
    // "LIST -a" support is being probed.
    bool viewHiddenCheck{false};
    // The command is "LIST -a".
    bool viewHidden{false};
    // The file of `directoryListing` whose time "MDTM" asks.
    int mdtm_index{0};
    // When the wait for the listing lock began.
    CUniqueTimestamp lockWaitStart;
};

// Picks "MLSD", "LIST -a" or "LIST" and sets `viewHiddenCheck` /
// `viewHidden` of the record. `hiddenUnsupported` tells the caller that
// hidden files were wanted but the server cannot show them.
wxString ChooseListCommand(CFtpListOpData& data, CapabilityState mlsd, bool showHidden, CapabilityState listHidden,
                           bool& hiddenUnsupported);
