#pragma once

#include <wx/string.h>

#include <vector>

class wxWindow;

// Deletes local files and directories with everything below them after
// asking the user: to the desktop's trash, or for good when `forGood` (the
// Shift key held). Entries that could not go to the trash (a file system
// without one is the usual cause) are offered for deleting for good in one
// question; every failure that remains is listed in one message. False
// when the user declined (nothing was deleted) or there was nothing to
// delete.
bool DeleteLocalEntries(wxWindow* parent, const std::vector<wxString>& paths, bool forGood);
