/*
 * Splits a client command line into its command word and the rest, splits a text into
 * blank-separated arguments with double-quote rules, and undoes the client's backslash escapes of
 * wildcard characters. The three functions share no state.
 */
#include "zovozo/command_line.h"

namespace ks::zovozo {

CommandLine SplitCommand(std::string_view line)
{
    // Only the first blank splits. "cd  x" gives the rest " x", whose leading blank ParseArguments
    // skips.
    size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
        return {std::string(line), {}};
    }
    return {std::string(line.substr(0, blank)), std::string(line.substr(blank + 1))};
}

std::optional<std::vector<std::string>> ParseArguments(std::string_view text)
{
    std::vector<std::string> args;
    size_t i = 0;
    while (true) {
        while (i < text.size() && text[i] == ' ') {
            ++i;
        }
        if (i >= text.size()) {
            return args;
        }
        std::string arg;
        if (text[i] == '"') {
            ++i;
            bool closed = false;
            while (i < text.size()) {
                if (text[i] != '"') {
                    arg += text[i++];
                } else if (i + 1 < text.size() && text[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    ++i;
                    closed = true;
                    break;
                }
            }
            // After the closing quote only a blank or the end may follow, so "ab"c fails and so
            // does "ab with no closing quote.
            if (!closed || (i < text.size() && text[i] != ' ')) {
                return std::nullopt;
            }
        } else {
            while (i < text.size() && text[i] != ' ') {
                arg += text[i++];
            }
        }
        args.push_back(std::move(arg));
    }
}

std::string RemoveWildcardEscapes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A lone trailing backslash is kept, and so is one before any other character: \n stays
        // two characters.
        if (text[i] == '\\' && i + 1 < text.size()) {
            char next = text[i + 1];
            if (next == '*' || next == '?' || next == '[' || next == ']' || next == '\\') {
                out += next;
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace ks::zovozo
