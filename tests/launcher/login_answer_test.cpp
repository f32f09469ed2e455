/*
 * Checks two steps of reading the login service's reply. JoinAnswerLines turns a raw body into one
 * answer string, then ParseLoginAnswer sorts that answer into a Kind with host and port, and
 * StatusTextFor picks the status line for it. The tables pin the exact matching rules, so any
 * change in how a reply is read shows up here case by case.
 */
#include "login_answer.h"

#include "launcher_texts.h"

#include <gtest/gtest.h>

using namespace ks::launcher;
using Kind = t_loginAnswer::Kind;

namespace {

// The cases show the rule: CR and LF are dropped wherever they stand and trailing spaces and tabs
// are trimmed, but leading blanks stay. So " noUser" keeps its space, and the second table then
// treats it as a failure.
TEST(LoginAnswer, BodyLinesAreJoined)
{
    const struct
    {
        const char* body;
        const char* answer;
    } cases[] = {
        {"noUser", "noUser"},
        {"noUser   \t", "noUser"},
        {"noUser\r\n", "noUser"},
        {"lo\nck", "lock"},
        {"lo\r\nck\r\n\r\n", "lock"},
        {"l\ro\rck", "lock"},
        {" noUser", " noUser"},
        {"", ""},
        {"  \r\n  ", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JoinAnswerLines(c.body), c.answer) << c.body;
    }
}

TEST(LoginAnswer, TableOfAnswers)
{
    const std::string wrong = std::string(texts::kWrongPasswordBefore);
    const struct
    {
        const char* answer;
        Kind kind;
        const char* host;
        const char* port;
        // std::nullopt means StatusTextFor gives no new text, as for success and for an unknown
        // keyword.
        std::optional<std::string> status;
    } cases[] = {
        {"loginSuccess_ftp.example_21", Kind::success, "ftp.example", "21", std::nullopt},
        {"loginSuccess_host", Kind::success, "", "host", std::nullopt},
        {"loginSuccess_", Kind::success, "", "", std::nullopt},
        {"loginSuccess_h_2_1", Kind::success, "h", "2_1", std::nullopt},
        {"inputError_3", Kind::wrongPassword, "", "", wrong + "3" + texts::kWrongPasswordAfter},
        {"inputError_", Kind::wrongPassword, "", "", wrong + texts::kWrongPasswordAfter},
        {"inputError_2_x", Kind::wrongPassword, "", "", wrong + "2_x" + texts::kWrongPasswordAfter},
        {"noUser", Kind::noUser, "", "", std::string(texts::kNoUser)},
        {"lock", Kind::locked, "", "", std::string(texts::kUserLocked)},
        {"hasExpired", Kind::expired, "", "", std::string(texts::kAccountExpired)},
        {"NOUSER", Kind::failed, "", "", std::string(texts::kLoginFailed)},
        {" noUser", Kind::failed, "", "", std::string(texts::kLoginFailed)},
        {"loginSuccess", Kind::failed, "", "", std::string(texts::kLoginFailed)},
        {"", Kind::failed, "", "", std::string(texts::kLoginFailed)},
        {"error_500", Kind::otherKeyword, "", "", std::nullopt},
        {"_x", Kind::otherKeyword, "", "", std::nullopt},
        {"LoginSuccess_h_1", Kind::otherKeyword, "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const t_loginAnswer parsed = ParseLoginAnswer(c.answer);
        EXPECT_EQ(parsed.kind, c.kind) << c.answer;
        EXPECT_EQ(parsed.host, c.host) << c.answer;
        EXPECT_EQ(parsed.port, c.port) << c.answer;
        EXPECT_EQ(StatusTextFor(parsed), c.status) << c.answer;
    }
}

}  // namespace
