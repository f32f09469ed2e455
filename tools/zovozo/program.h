#pragma once

// The program's state and its commands. Each command ends with exactly one
// reply (kind "0", success) or done (kind "1": "1" success, "0" failure,
// after an error line that says why).

#include <memory>
#include <string>
#include <vector>

#include "common/line_reader.h"
#include "zovozo/event_writer.h"
#include "zovozo/proxy_connector.h"
#include "zovozo/ssh_handles.h"

namespace ks::zovozo {

class Program
{
public:
    Program(EventWriter& events, tools::LineReader& input);

    // Greets the client and runs its commands until the input ends.
    int Run();

private:
    using Arguments = std::vector<std::string>;

    void Execute(const std::string& line);

    // Logon (connect_commands.cpp)
    void Proxy(const Arguments& args);
    void KeyFile(const Arguments& args);
    void Open(const Arguments& args);
    // Directories (directory_commands.cpp; rmdir in file_commands.cpp)
    void ChangeDir(const Arguments& args);
    void PrintDir(const Arguments& args);
    void List(const Arguments& args);
    void MakeDir(const Arguments& args);
    void RemoveDir(const Arguments& args);
    // Files (file_commands.cpp)
    void Remove(const Arguments& args);
    void Rename(const Arguments& args);
    void ChangeMode(const Arguments& args);
    void ModificationTime(const Arguments& args);
    void SetModificationTime(const Arguments& args);
    // Transfers (transfer_commands.cpp)
    void Get(const Arguments& args, bool resume);
    void Put(const Arguments& args, bool resume);

    bool Connected();
    // The remote path of a name given relative to the current directory.
    std::string Absolute(const std::string& name) const;
    void Fail(const std::string& message);
    void Succeed() { events_.Done(true); }
    // The last SFTP error as a text, server message included.
    std::string SftpError() const;
    void ReplyWithDirectory();

    EventWriter& events_;
    tools::LineReader& input_;
    ProxySettings proxy_;
    std::vector<KeyPtr> keys_;
    std::unique_ptr<SftpConnection> connection_;
    std::string currentDir_;
    bool inputEnded_ = false;
};

}  // namespace ks::zovozo
