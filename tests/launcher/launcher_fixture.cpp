#include "launcher_fixture.h"

#include "support/test_environment.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace ks::test::launcher {

std::string ServerIni(const std::string& address)
{
    // Lines end in CRLF, in the same form the other tests expect of ini files.
    return "[Server]\r\nserver=" + address + "\r\n";
}

std::string MakeProgramDir(const ProgramDirOptions& options)
{
    const std::string dir = MakeTempDir("program");
    if (options.serverIni) {
        // Written in binary mode so the caller's CRLF bytes reach the file unchanged; the
        // temporary stream flushes and closes at the end of the statement.
        std::ofstream(dir + "/server.ini", std::ios::binary) << *options.serverIni;
    }
    if (options.client) {
        fs::copy_file(KS_FAKE_CLIENT, dir + "/TessalineConsole");
    }
    if (options.launcher) {
        fs::copy_file(KS_TESSALINE, dir + "/Tessaline");
    }
    // Without copy_options::recursive, only the files directly inside res are copied, unlike the
    // recursive resources copy below.
    fs::copy(ProgramDir() + "/res", dir + "/res");
    return dir;
}

ShippedPrograms CopyShippedPrograms()
{
    ShippedPrograms shipped;
    shipped.programs = MakeTempDir("programs");
    for (const char* program : {"Tessaline", "TessalineConsole", "zovozo", "ksputtygen"}) {
        fs::copy_file(ProgramDir() + "/" + program, shipped.programs + "/" + program);
    }
    fs::copy(ProgramDir() + "/res", shipped.programs + "/res");
    shipped.data = MakeTempDir("data");
    fs::copy(SourceDir() + "/resources", shipped.data + "/resources", fs::copy_options::recursive);
    return shipped;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::optional<std::vector<std::string>> ClientRecord(const std::string& programDir)
{
    const std::string path = programDir + "/client-started";
    if (!fs::exists(path)) {
        return std::nullopt;
    }
    std::vector<std::string> fields;
    std::string record = ReadFile(path);
    // Each field ends at its NUL byte. For example, "/d\0a b\0" gives {"/d", "a b"}, the working
    // directory first.
    for (size_t pos = 0; pos < record.size();) {
        const size_t end = record.find('\0', pos);
        fields.push_back(record.substr(pos, end - pos));
        pos = end + 1;
    }
    return fields;
}

std::vector<std::string> LogTexts(const std::string& folder)
{
    std::vector<std::string> days;
    if (fs::is_directory(folder + "/LOG")) {
        for (const auto& entry : fs::directory_iterator(folder + "/LOG")) {
            days.push_back(entry.path().string());
        }
    }
    // Sorting puts the days in folder-name order, since directory iteration order is unspecified.
    std::sort(days.begin(), days.end());
    std::vector<std::string> texts;
    // The prefix is a fixed 20-character time stamp; a line shorter than that is kept whole.
    const size_t prefix = std::string("2024/01/01 00:00:00 ").size();
    for (const std::string& day : days) {
        std::string content = ReadFile(day + "/client.log");
        for (size_t pos = 0; pos < content.size();) {
            size_t end = content.find("\r\n", pos);
            if (end == std::string::npos) {
                end = content.size();
            }
            std::string line = content.substr(pos, end - pos);
            texts.push_back(line.size() >= prefix ? line.substr(prefix) : line);
            // Skips the CRLF. A last line without CRLF ends the loop, because pos then passes the
            // size.
            pos = end + 2;
        }
    }
    return texts;
}

}  // namespace ks::test::launcher
