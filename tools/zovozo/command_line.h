#pragma once

// Reading the client's command lines: the command word, quoted arguments
// ("" inside quotes is one quote) and the backslash escapes of wildcard
// characters that the client puts into some names.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ks::zovozo {

struct CommandLine
{
    std::string word;   // up to the first blank
    std::string rest;   // after that blank
};

CommandLine SplitCommand(std::string_view line);

// Blank-separated arguments. An argument that starts with a double quote
// runs to the next single double quote and may hold blanks; two quotes in a
// row inside it stand for one. nullopt for an unterminated quote or text
// glued to a closing quote.
std::optional<std::vector<std::string>> ParseArguments(std::string_view text);

// Removes the backslash the client puts before "*", "?", "[", "\" and "]".
// A backslash before any other character stays.
std::string RemoveWildcardEscapes(std::string_view text);

}  // namespace ks::zovozo
