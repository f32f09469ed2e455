// The folder that keeps the SSH test user's password: made first by someone
// else or open to others, root refuses it and writes nothing through the
// links planted in it; root's own, the links in it are replaced, never
// written through.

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

// The store step, in a folder that is root's own: a password and a hash
// kept there as links (to files of the test's, or to nothing) are replaced by
// regular files of root's, 0600, and what the links pointed at is left as it
// was. The password kept is set again, so parallel tests still log in.
TEST(TestUserPasswordFolder, LinksInRootsOwnFolderAreReplacedNotWrittenThrough)
{
    const std::string password = ks::test::TestUserPassword();
    struct Case
    {
        const char* what;
        bool hashTargetThere;
    };
    const Case cases[] = {
        {"links to files of the test's", true},
        {"the hash a link to a file that is not there", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = ks::test::MakeTempDir("password-store");
        const std::string dir = base + "/ks-test-user";
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        const std::string ownPassword = base + "/own-password";
        const std::string ownHash = base + "/own-hash";
        std::ofstream(ownPassword) << password << "\n";
        chmod(ownPassword.c_str(), 0644);
        if (c.hashTargetThere) {
            std::ofstream(ownHash) << "not the system's hash\n";
            chmod(ownHash.c_str(), 0644);
        }
        fs::create_symlink(ownPassword, dir + "/password");
        fs::create_symlink(ownHash, dir + "/hash");

        EXPECT_EQ(ks::test::TestUserPasswordIn(dir), password);

        EXPECT_EQ(ReadOwnFile(ownPassword), password + "\n");
        if (c.hashTargetThere) {
            EXPECT_EQ(ReadOwnFile(ownHash), "not the system's hash\n");
        }
        else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(ownHash))) << "made through the link";
        }
        for (const std::string& own : {ownPassword, ownHash}) {
            struct stat st{};
            if (stat(own.c_str(), &st) == 0) {
                EXPECT_EQ(st.st_mode & 07777, 0644u) << own;
            }
        }
        const std::pair<const char*, std::string> kept[] = {{"password", password + "\n"},
                                                            {"hash", KstestShadowHash() + "\n"}};
        for (const auto& [name, text] : kept) {
            const std::string path = dir + "/" + name;
            struct stat st{};
            ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << path << " is not a regular file";
            EXPECT_EQ(st.st_mode & 07777, 0600u) << path;
            EXPECT_EQ(st.st_uid, 0u) << path;
            EXPECT_EQ(ReadOwnFile(path), text) << path;
        }
    }
    EXPECT_EQ(ks::test::TestUserPassword(), password) << "the password parallel tests use changed";
}

}  // namespace
