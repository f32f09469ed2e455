#pragma once

#include <string>

namespace ks::test {

// The folder this test process owns: HOME, the XDG folders and TMPDIR all
// point inside it, so no test touches the developer's own settings, trash,
// known hosts or trust store. Kept on failure (its path is printed), removed
// when every test of the process passed.
const std::string& ProcessDir();

// A fresh, empty folder inside ProcessDir() for one purpose ("ftp-home" ...),
// mode 0755: made by this call, never one that is there already (one that
// a forked child of the test made, say).
std::string MakeTempDir(const std::string& purpose);

// The same, for a server (or a test's child) that runs as `user` when the
// test runs as root and writes there: as root the folder is owned by that
// user, otherwise it stays this user's, for the server runs as this user
// then. Mode 0700 either way. Only what the server writes itself goes there:
// any process of `user` may put links and FIFOs in it, so root reads there
// only through confined_files.h and writes nothing there.
std::string MakeTempDirFor(const std::string& purpose, const std::string& user);

// Where the build put the programs (TessalineConsole, zovozo, ...).
std::string ProgramDir();

// The source tree, for fixtures and peer scripts.
std::string SourceDir();

}  // namespace ks::test
