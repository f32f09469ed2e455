#pragma once

// Files where another account may have a hand: the folder of a server that
// drops to its account (server_account.h) and writes its logs there, and
// the test's folder at its end, when such folders are inside. Root reads
// and removes there only through handles that follow no link and wait on
// nothing, so that a link planted there never leads root to a file of its
// own and a FIFO never stops a test.

#include <string>

#include <sys/types.h>

namespace ks::test {

// The contents of the regular file at `path` (at most the last `max_bytes`
// of it), opened without following a link at its last step and without
// waiting (O_NOFOLLOW | O_NONBLOCK), and read only when it is a regular
// file. Empty when nothing is there or something else is (a link, a FIFO, a
// folder). The folders above its last step must be root's own: the test's
// folder and a server's folder in it are.
std::string ReadRegularFile(const std::string& path, size_t max_bytes = 1 << 20);

// Sets the mode of what is at `path` without following a link at its last
// step and without opening it (a FIFO there stops nothing). False when
// nothing is there, a link is (left as it was), or the change failed.
bool ChangeMode(const std::string& path, mode_t mode);

// Removes the folder `path` and everything below it without following a
// link: each folder is opened from its parent's handle with O_NOFOLLOW and
// each entry removed through that handle, so a link anywhere below, or one
// put in place of a folder meanwhile, is removed itself, never what it
// points to. `path` itself must not be a link. False when anything stayed.
bool RemoveTree(const std::string& path);

}  // namespace ks::test
