#pragma once

#include <string>

namespace ks::test {

// The folder this test process owns: HOME, the XDG folders and TMPDIR all
// point inside it, so no test touches the developer's own settings, trash,
// known hosts or trust store. Kept on failure (its path is printed), removed
// when every test of the process passed.
const std::string& ProcessDir();

// A fresh, empty folder inside ProcessDir() for one purpose ("ftp-home" ...).
std::string MakeTempDir(const std::string& purpose);

// The same, writable by everyone: for servers that drop to another user
// and write their logs there.
std::string MakeWritableTempDir(const std::string& purpose);

// Where the build put the programs (TessalineConsole, zovozo, ...).
std::string ProgramDir();

// The source tree, for fixtures and peer scripts.
std::string SourceDir();

}  // namespace ks::test
