/*
 * Gives the SSH test user a password that every test process running as root shares, keeping it
 * alongside the hash it produced in a folder that only root may use. TestUserPasswordIn checks
 * that the caller is root, that the folder is root's own and that the user exists. Then, under a
 * lock on a file in that folder, it reuses the stored password unless the password or recorded
 * hash is missing, or the user's current shadow hash no longer matches the recorded one. In that
 * case it sets the password with chpasswd and records both the password and the new hash before
 * returning it.
 */
#include "support/test_user_password.h"

#include "platform/file_lock.h"
#include "platform/safe_file_write.h"
#include "support/peer_process.h"
#include "support/sshd_peer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include <pwd.h>
#include <shadow.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ks::test {
namespace {

std::string FirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string ShadowHash(const std::string& user)
{
    const spwd* entry = getspnam(user.c_str());
    // A missing entry or hash field gives an empty string, which differs from any non-empty
    // recorded hash and so forces a reset.
    return entry && entry->sp_pwdp ? entry->sp_pwdp : "";
}

std::string RandomPassword()
{
    static const char chars[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device rd;
    // The range 0 to sizeof chars - 2 covers every letter and digit, but not the array's
    // terminating NUL.
    std::uniform_int_distribution<size_t> pick(0, sizeof chars - 2);
    std::string out = "Ks-";
    for (int i = 0; i < 20; ++i) {
        out += chars[pick(rd)];
    }
    return out;
}

std::string OwnerName(uid_t uid)
{
    const passwd* pw = getpwuid(uid);
    // Gives "name (uid N)", or just "(uid N)" when getpwuid finds no entry.
    return (pw ? std::string(pw->pw_name) + " " : std::string()) + "(uid " + std::to_string(uid) + ")";
}

// Makes the folder, or takes the one there only when it is root's own: a
// real folder, not a link, owned by root, mode 0700.
void MakeOrCheckFolder(const std::string& dir)
{
    // If mkdir fails with EEXIST, the checks below run on whatever is already there.
    const bool made = mkdir(dir.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) {
        throw PeerError("cannot make " + dir + " for the SSH test user's password: " + std::strerror(errno));
    }
    const std::string advice = " (another user may have put it there to read or redirect what root writes "
                               "there): remove it, as root, and run again";
    struct stat st{};
    // lstat, not stat, so a symbolic link is examined itself rather than what it points to.
    if (lstat(dir.c_str(), &st) != 0) {
        throw PeerError("cannot look at " + dir + ": " + std::strerror(errno));
    }
    if (S_ISLNK(st.st_mode)) {
        throw PeerError(dir + " is a symbolic link, not a folder of root's" + advice);
    }
    if (!S_ISDIR(st.st_mode)) {
        throw PeerError(dir + " is not a folder" + advice);
    }
    if (st.st_uid != 0) {
        throw PeerError(dir + " belongs to " + OwnerName(st.st_uid) + ", not to root" + advice);
    }
    // One made here has 0700 less what the umask takes away: still no one's
    // but root's.
    if (!made && (st.st_mode & 07777) != 0700) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        throw PeerError(dir + " has mode " + mode + ", not 0700" + advice);
    }
}

void WriteRootOnly(const std::string& path, const std::string& text)
{
    if (!ks::platform::WriteFileSafely(path, text, 0600)) {
        throw PeerError("cannot write " + path + ": " + std::strerror(errno));
    }
}

}  // namespace

std::string TestUserPassword()
{
    return TestUserPasswordIn("/tmp/ks-test-user");
}

std::string TestUserPasswordIn(const std::string& dir)
{
    const std::string user = SshdPeer::User();
    if (!RunningAsRoot()) {
        throw PeerError("the SSH test user's password can only be set as root");
    }
    MakeOrCheckFolder(dir);
    if (!getpwnam(user.c_str())) {
        throw PeerError("no system user " + user + ": run scripts/setup");
    }
    // The read, compare and reset below run only after Lock succeeds on the file in the checked
    // folder.
    ks::platform::FileLock lock(dir + "/lock");
    if (!lock.Lock()) {
        throw PeerError("cannot lock " + lock.Path() + ": " + std::strerror(errno));
    }
    std::string password = FirstLine(dir + "/password");
    const std::string recorded_hash = FirstLine(dir + "/hash");
    // For example, if the password was changed elsewhere, the shadow hash no longer equals the
    // recorded one, and the stored password is set again.
    if (password.empty() || recorded_hash.empty() || recorded_hash != ShadowHash(user)) {
        // The one kept is set again: a parallel test that read it before
        // still logs in with it.
        if (password.empty()) {
            password = RandomPassword();
        }
        // chpasswd reads "user:password" lines from standard input, which keeps the password off
        // the command line.
        auto r = RunProgram({"chpasswd"}, {}, user + ":" + password + "\n");
        if (r.exit_code != 0) {
            throw PeerError("chpasswd failed: " + r.err);
        }
        WriteRootOnly(dir + "/password", password + "\n");
        // The hash is read again after chpasswd, so a later call can tell whether anyone has
        // changed the password since.
        WriteRootOnly(dir + "/hash", ShadowHash(user) + "\n");
    }
    return password;
}

}  // namespace ks::test
