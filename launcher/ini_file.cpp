/*
 * Scans an INI file line by line for one key. Trim and EqualsNoCase normalise names, each section
 * header switches the inSection state, and Unquote strips a matching quote pair from the value
 * found. The first line may start with a UTF-8 byte order mark, which is removed before anything
 * else.
 */
#include "ini_file.h"

#include <fstream>

namespace ks::launcher {
namespace {

std::string Trim(const std::string& s)
{
    const char* blanks = " \t\r\n\f\v";
    auto first = s.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return std::string();
    }
    auto last = s.find_last_not_of(blanks);
    // For example, "  a b  " gives "a b"; inner blanks stay.
    return s.substr(first, last - first + 1);
}

bool EqualsNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // Only ASCII letters fold to lower case; bytes of multibyte UTF-8 characters compare
        // exactly.
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string Unquote(const std::string& value)
{
    // Both ends must carry the same quote, so a value opening with ' and closing with " keeps
    // both. A single quote character (size 1) is left as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

std::optional<std::string> ReadProfileString(const std::string& path, const std::string& section,
                                             const std::string& key)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    bool inSection = false;
    bool firstLine = true;
    std::string line;
    while (std::getline(in, line)) {
        if (firstLine && line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            line.erase(0, 3);
        }
        firstLine = false;
        const std::string text = Trim(line);
        if (text.empty() || text[0] == ';') {
            continue;
        }
        if (text[0] == '[') {
            auto close = text.find(']');
            // With no closing bracket, the rest of the line is the name: "[Server" names "Server".
            std::string name = Trim(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            // Meeting any header while inside the wanted section means that section's keys are
            // exhausted.
            if (inSection) {
                // The first section of that name is the only one looked at.
                return std::nullopt;
            }
            inSection = EqualsNoCase(name, section);
            continue;
        }
        if (!inSection) {
            continue;
        }
        // A line without "=" in the section is skipped. The value is everything after the first
        // "=", so "server=a=b" gives "a=b".
        auto eq = text.find('=');
        if (eq != std::string::npos && EqualsNoCase(Trim(text.substr(0, eq)), key)) {
            return Unquote(Trim(text.substr(eq + 1)));
        }
    }
    return std::nullopt;
}

}  // namespace ks::launcher
