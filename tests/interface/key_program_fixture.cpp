// A stand-in for the key-file program that misbehaves on request. It writes
// its pid and then every line it receives to the file named by
// KS_KEY_FIXTURE_LOG, and answers the n-th command with the n-th line of the
// file named by KS_KEY_FIXTURE_SCRIPT, in which "\n" and "\r" stand for line
// ends and "\0" for nothing at all. Script lines of their own:
//   EXIT     ends the program without an answer
//   STALL    answers nothing and never ends by itself
// After the script it echoes "0" and the command as a reply.

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char c = text[++i];
            if (c == 'n') {
                out += '\n';
            }
            else if (c == 'r') {
                out += '\r';
            }
            else if (c != '0') {
                out += c;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace

int main()
{
    const char* logName = std::getenv("KS_KEY_FIXTURE_LOG");
    const char* scriptName = std::getenv("KS_KEY_FIXTURE_SCRIPT");
    if (!logName || !scriptName) {
        return 2;
    }
    std::ofstream log(logName, std::ios::app);
    log << "pid " << getpid() << "\n" << std::flush;

    std::vector<std::string> script;
    std::ifstream in(scriptName);
    for (std::string line; std::getline(in, line);) {
        script.push_back(line);
    }

    size_t next = 0;
    for (std::string command; std::getline(std::cin, command);) {
        log << command << "\n" << std::flush;
        if (next >= script.size()) {
            std::cout << "0" << command << "\n" << std::flush;
            continue;
        }
        const std::string& step = script[next++];
        if (step == "EXIT") {
            return 0;
        }
        if (step == "STALL") {
            signal(SIGTERM, SIG_IGN);
            for (;;) {
                pause();
            }
        }
        std::cout << Unescape(step) << std::flush;
    }
    return 0;
}
