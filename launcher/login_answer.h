#pragma once

// The service's one-line answer to a login request and what the launcher
// makes of it.

#include <optional>
#include <string>

namespace ks::launcher {

struct t_loginAnswer
{
    enum class Kind
    {
        success,        // "loginSuccess_<host>_<port>"
        wrongPassword,  // "inputError_<tries left>"
        noUser,         // "noUser"
        locked,         // "lock"
        expired,        // "hasExpired"
        otherKeyword,   // "<keyword>_..." with any other keyword
        failed,         // any other answer without "_", the empty one too
    };

    Kind kind{Kind::failed};
    std::string host;
    std::string port;
    std::string triesLeft;
};

// The body as the launcher reads it: carriage returns dropped, lines joined
// without separators, white space at the end removed.
std::string JoinAnswerLines(const std::string& body);

t_loginAnswer ParseLoginAnswer(const std::string& answer);

// What the status line shows (and the log records) for an answer; nothing for
// a success and for an unknown keyword, which leave the status line as it is.
std::optional<std::string> StatusTextFor(const t_loginAnswer& answer);

}  // namespace ks::launcher
