#pragma once

// A program directory for one test: server.ini, the stand-in client, the
// button pictures and (for the gui tests) a copy of the launcher itself.

#include <optional>
#include <string>
#include <vector>

namespace ks::test::launcher {

struct ProgramDirOptions
{
    std::optional<std::string> serverIni;  // the file's whole text; none: no file
    bool client{true};                     // the stand-in TessalineConsole
    bool launcher{false};                  // a copy of Tessaline
};

std::string MakeProgramDir(const ProgramDirOptions& options);

// server.ini naming `address`.
std::string ServerIni(const std::string& address);

std::string ReadFile(const std::string& path);

// The programs as they ship, copied into a folder of their own (the client
// looks for zovozo beside itself), and a data folder with the resources.
struct ShippedPrograms
{
    std::string programs;
    std::string data;
};
ShippedPrograms CopyShippedPrograms();

// The stand-in client's record: working directory, then its arguments.
std::optional<std::vector<std::string>> ClientRecord(const std::string& programDir);

// The daily log's lines (without CRLF and without their time prefix), across
// every dated folder below `folder`/LOG.
std::vector<std::string> LogTexts(const std::string& folder);

}  // namespace ks::test::launcher
