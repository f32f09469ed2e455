#pragma once

// Reads text lines from a file descriptor (the programs' standard input).

#include <optional>
#include <string>

namespace ks::tools {

class LineReader
{
public:
    explicit LineReader(int fd);

    // The next line without its LF and without CRs at its end; blocks until
    // a whole line is there. nullopt at the end of the input (a last line
    // without LF is still returned first).
    std::optional<std::string> ReadLine();

    // Does not block: takes in whatever input is waiting and tells whether
    // the input has ended. Used during long operations so that the program
    // stops soon after its client has gone.
    bool InputEnded();

private:
    bool Fill(bool block);

    int fd_;
    std::string buffer_;
    bool ended_ = false;
};

}  // namespace ks::tools
