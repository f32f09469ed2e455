// The folder that keeps the SSH test user's password, made first by someone
// else or open to others: root refuses it, and writes nothing through the
// links planted in it.

#include "support/peer_process.h"
#include "support/root_cases.h"
#include "support/sshd_peer.h"
#include "support/test_environment.h"
#include "support/test_user_password.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <pwd.h>
#include <shadow.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

KS_CASES_NEED_ROOT("TestUserPasswordFolder.*", "only root sets the SSH test user's password (chpasswd)");

std::string ReadOwnFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string KstestShadowHash()
{
    const spwd* entry = getspnam(ks::test::SshdPeer::User().c_str());
    return entry && entry->sp_pwdp ? entry->sp_pwdp : "";
}

TEST(TestUserPasswordFolder, NotRootsOwnIsRefusedAndNothingIsWrittenThroughIt)
{
    const passwd* nobody = getpwnam("nobody");
    const uid_t nobodyUid = nobody ? nobody->pw_uid : 65534;
    struct Case
    {
        const char* what;
        // Spoils the folder `planted` (root's, mode 0700, with links named
        // like the password's files to files of the test's) and gives the
        // path asked for.
        std::function<std::string(const std::string& planted)> spoil;
        const char* complaint;
    };
    const Case cases[] = {
        {"made by another user",
         [&](const std::string& planted) {
             EXPECT_EQ(chown(planted.c_str(), nobodyUid, nobodyUid), 0);
             return planted;
         },
         "not to root"},
        {"a link to a folder",
         [](const std::string& planted) {
             fs::create_directory_symlink(planted, planted + "-link");
             return planted + "-link";
         },
         "is a symbolic link"},
        {"open to others",
         [](const std::string& planted) {
             chmod(planted.c_str(), 0777);
             return planted;
         },
         "has mode 0777, not 0700"},
        {"a file of the test's", [](const std::string& planted) { return planted + "/../own-password"; },
         "is not a folder"},
    };
    const std::string hashBefore = KstestShadowHash();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = ks::test::MakeTempDir("password-folder");
        const std::string planted = base + "/ks-test-user";
        ASSERT_EQ(mkdir(planted.c_str(), 0700), 0);
        for (const char* name : {"password", "hash"}) {
            const std::string own = base + "/own-" + name;
            std::ofstream(own) << "the test's own " << name << "\n";
            chmod(own.c_str(), 0644);
            fs::create_symlink(own, planted + "/" + name);
        }
        const std::string dir = c.spoil(planted);

        std::string error;
        try {
            ks::test::TestUserPasswordIn(dir);
        } catch (const ks::test::PeerError& e) {
            error = e.what();
        }
        EXPECT_NE(error.find(dir), std::string::npos) << error;
        EXPECT_NE(error.find(c.complaint), std::string::npos) << error;
        for (const char* name : {"password", "hash"}) {
            const std::string own = base + "/own-" + name;
            EXPECT_EQ(ReadOwnFile(own), std::string("the test's own ") + name + "\n") << own;
            struct stat st{};
            ASSERT_EQ(stat(own.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0644u) << own;
        }
    }
    EXPECT_EQ(KstestShadowHash(), hashBefore) << "the SSH test user's password changed";
}

}  // namespace
