/*
 * Turns the service's body into one line, classifies it into a t_loginAnswer, and maps each kind
 * to a status text. Parsing splits at the first "_". Without one, the whole answer is matched
 * against the fixed words; with one, the part before it picks the kind and the rest is its
 * payload.
 */
#include "login_answer.h"

#include "launcher_texts.h"

namespace ks::launcher {

std::string JoinAnswerLines(const std::string& body)
{
    std::string joined;
    joined.reserve(body.size());
    // Lines are joined with nothing between them, so "a\r\nb" becomes "ab".
    for (char c : body) {
        if (c != '\r' && c != '\n') {
            joined += c;
        }
    }
    auto last = joined.find_last_not_of(" \t\f\v");
    // An all-blank result becomes empty; leading blanks are kept.
    joined.erase(last == std::string::npos ? 0 : last + 1);
    return joined;
}

t_loginAnswer ParseLoginAnswer(const std::string& answer)
{
    using Kind = t_loginAnswer::Kind;
    t_loginAnswer result;
    const auto underscore = answer.find('_');
    if (underscore == std::string::npos) {
        if (answer == "noUser") {
            result.kind = Kind::noUser;
        } else if (answer == "lock") {
            result.kind = Kind::locked;
        } else if (answer == "hasExpired") {
            result.kind = Kind::expired;
        } else {
            result.kind = Kind::failed;
        }
        return result;
    }
    const std::string keyword = answer.substr(0, underscore);
    const std::string payload = answer.substr(underscore + 1);
    if (keyword == "loginSuccess") {
        result.kind = Kind::success;
        const auto split = payload.find('_');
        if (split == std::string::npos) {
            result.port = payload;
        } else {
            result.host = payload.substr(0, split);
            result.port = payload.substr(split + 1);
        }
    } else if (keyword == "inputError") {
        result.kind = Kind::wrongPassword;
        // The count is kept as text, unchecked, and goes into the status message exactly as
        // received.
        result.triesLeft = payload;
    } else {
        result.kind = Kind::otherKeyword;
    }
    return result;
}

std::optional<std::string> StatusTextFor(const t_loginAnswer& answer)
{
    using Kind = t_loginAnswer::Kind;
    switch (answer.kind) {
    case Kind::wrongPassword:
        // "inputError_3" yields the text before, then "3", then the text after.
        return std::string(texts::kWrongPasswordBefore) + answer.triesLeft + texts::kWrongPasswordAfter;
    case Kind::noUser:
        return std::string(texts::kNoUser);
    case Kind::locked:
        return std::string(texts::kUserLocked);
    case Kind::expired:
        return std::string(texts::kAccountExpired);
    case Kind::failed:
        return std::string(texts::kLoginFailed);
    case Kind::success:
    case Kind::otherKeyword:
        break;
    }
    return std::nullopt;
}

}  // namespace ks::launcher
