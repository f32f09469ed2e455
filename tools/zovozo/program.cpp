/*
 * Runs the command loop. Run greets the client, then reads one line at a time and hands it to
 * Execute until the input ends or inputEnded_ is set. Execute splits off the command word, parses
 * the rest into arguments and dispatches through a fixed table of member-function pointers; get,
 * put and their resuming forms are handled apart because they pass an extra flag. Connected, Fail
 * and SftpError give every command the same way to check the connection and to end with an error
 * line followed by a failed done.
 */
#include "zovozo/program.h"

#include <map>

#include "zovozo/command_line.h"
#include "zovozo/remote_path.h"

namespace ks::zovozo {

Program::Program(EventWriter& events, tools::LineReader& input) : events_(events), input_(input)
{
}

int Program::Run()
{
    events_.Reply("zoVozo started, protocol_version=2");
    // The flag is checked before each read, so a command that has seen the input end stops the
    // loop without another ReadLine.
    while (!inputEnded_) {
        auto line = input_.ReadLine();
        if (!line) {
            break;
        }
        Execute(*line);
    }
    return 0;
}

void Program::Execute(const std::string& line)
{
    using Handler = void (Program::*)(const Arguments&);
    // Built on the first call and shared by every later one; a word found neither here nor among
    // get/put ends in "Unknown command".
    static const std::map<std::string, Handler> handlers = {
        {"proxy", &Program::Proxy},
        {"keyfile", &Program::KeyFile},
        {"open", &Program::Open},
        {"cd", &Program::ChangeDir},
        {"pwd", &Program::PrintDir},
        {"ls", &Program::List},
        {"mkdir", &Program::MakeDir},
        {"rmdir", &Program::RemoveDir},
        {"rm", &Program::Remove},
        {"mv", &Program::Rename},
        {"chmod", &Program::ChangeMode},
        {"mtime", &Program::ModificationTime},
        {"chmtime", &Program::SetModificationTime},
    };
    CommandLine command = SplitCommand(line);
    auto args = ParseArguments(command.rest);
    // Unparsable arguments fail with only the command word in the message.
    if (!args) {
        Fail("Malformed command line: " + command.word);
        return;
    }
    if (command.word == "get" || command.word == "reget") {
        Get(*args, command.word == "reget");
        return;
    }
    if (command.word == "put" || command.word == "reput") {
        Put(*args, command.word == "reput");
        return;
    }
    auto handler = handlers.find(command.word);
    if (handler == handlers.end()) {
        Fail("Unknown command: " + command.word);
        return;
    }
    (this->*handler->second)(*args);
}

bool Program::Connected()
{
    if (connection_ && connection_->Sftp()) {
        return true;
    }
    Fail("Not connected");
    return false;
}

std::string Program::Absolute(const std::string& name) const
{
    return JoinRemotePath(currentDir_, name);
}

void Program::Fail(const std::string& message)
{
    events_.Error(message);
    events_.Done(false);
}

std::string Program::SftpError() const
{
    if (!connection_ || !connection_->Sftp()) {
        return "Not connected";
    }
    return SftpErrorText(sftp_get_error(connection_->Sftp()), ssh_get_error(connection_->Session()));
}

void Program::ReplyWithDirectory()
{
    events_.Reply(QuotePath(currentDir_) + " is current directory");
}

}  // namespace ks::zovozo
