#pragma once

// The client's own copy and move of local files and directories into a
// local directory (files dropped between the local views). A copy goes
// down the whole tree and keeps modes and modification times; symbolic
// links are copied as links, never followed; devices, pipes and sockets
// are skipped and reported. A move renames, and across file systems copies
// and then deletes what was copied in full. A target the user agreed to
// replace stays as it was until its replacement is complete; nothing the
// replace made stays beside it, unless an old target that could not be put
// back is kept there (named in the report). A failure never stops the
// rest. Plain file-system work, safe on any thread.

#include <string>
#include <vector>

struct LocalCopyMoveItem
{
    // Absolute, without a trailing "/".
    std::string source;
    // The full name it gets: the target directory plus the source's name.
    std::string target;
    // The target exists and the user agreed to replace it (a directory is
    // merged into, its files replaced).
    bool replace{};
};

// One line per failure ("<path>: <reason>").
std::vector<std::string> CopyOrMoveLocal(const std::vector<LocalCopyMoveItem>& items, bool copy);
