// Who may use a test display: a client that shows the display's cookie, and
// no other, whoever runs it. Any local user reaches the display's socket; a
// client that got in could read the keys a test types (passwords among them)
// and send input of its own.

#include "support/another_user.h"
#include "support/peer_process.h"
#include "support/root_cases.h"
#include "support/test_environment.h"
#include "support/xvfb_display.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ks::test::EnvList;
using ks::test::ProgramResult;
using ks::test::RunProgram;
using ks::test::XvfbDisplay;

KS_CASES_NEED_ROOT("DisplayAccess.AnotherUserWithTheAuthorityPathIsRefused", "runs an X client as another user");

// The display's environment with XAUTHORITY replaced.
EnvList WithAuthority(const XvfbDisplay& display, const std::string& file)
{
    EnvList env = display.Env();
    for (auto& [name, value] : env) {
        if (name == "XAUTHORITY") {
            value = file;
        }
    }
    return env;
}

// A client that asks the server something; `prefix` runs it (as another user, say).
ProgramResult AskPointer(const EnvList& env, std::vector<std::string> prefix = {})
{
    prefix.insert(prefix.end(), {"xdotool", "getmouselocation"});
    return RunProgram(prefix, env);
}

bool Refused(const ProgramResult& r)
{
    return r.exit_code != 0 && r.err.find("Can't open display") != std::string::npos;
}

TEST(DisplayAccess, OnlyAClientWithTheDisplaysCookieConnects)
{
    XvfbDisplay display(320, 240);
    display.Start();

    struct stat st{};
    ASSERT_EQ(lstat(display.AuthorityFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());

    const std::string dir = ks::test::MakeTempDir("other-authority");
    std::ofstream(dir + "/empty");
    const std::string wrong = dir + "/wrong";
    ASSERT_EQ(RunProgram({"xauth", "-q", "-f", wrong, "source", "-"}, {},
                         "add " + display.Name() + " MIT-MAGIC-COOKIE-1 00112233445566778899aabbccddeeff\n")
                  .exit_code,
              0);

    const struct
    {
        const char* client;
        std::string authority;
        bool connects;
    } cases[] = {
        {"the display's own authority file", display.AuthorityFile(), true},
        {"an empty authority file", dir + "/empty", false},
        {"no authority file", dir + "/missing", false},
        {"another cookie for the same display", wrong, false},
    };
    for (const auto& c : cases) {
        const ProgramResult r = AskPointer(WithAuthority(display, c.authority));
        EXPECT_EQ(!Refused(r), c.connects) << c.client << ": " << r.exit_code << " " << r.out << r.err;
        if (c.connects) {
            EXPECT_EQ(r.exit_code, 0) << c.client << ": " << r.err;
        }
    }
}

TEST(DisplayAccess, AnotherUserWithTheAuthorityPathIsRefused)
{
    XvfbDisplay display(320, 240);
    display.Start();
    const passwd* other = getpwuid(ks::test::AnotherUserId());
    ASSERT_NE(other, nullptr);
    const ProgramResult theirs =
        AskPointer(display.Env(), {"setpriv", "--reuid=" + std::to_string(other->pw_uid),
                                   "--regid=" + std::to_string(other->pw_gid), "--clear-groups"});
    EXPECT_TRUE(Refused(theirs)) << theirs.exit_code << " " << theirs.out << theirs.err;
    const ProgramResult ours = AskPointer(display.Env());
    EXPECT_EQ(ours.exit_code, 0) << ours.err;
}

}  // namespace
