#include "support/test_environment.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ks::test {
namespace {

std::string CreateProcessDir()
{
    const char* base = std::getenv("KS_TEST_TMP");
    if (!base || !*base) {
        base = std::getenv("TMPDIR");
    }
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ks-test-XXXXXX";
    std::string buf = pattern;
    if (!mkdtemp(buf.data())) {
        throw std::runtime_error("cannot create the test folder " + pattern + ": " + std::strerror(errno));
    }
    // Others may pass through (not list): test servers that drop privileges
    // (server_account.h) must reach their folders inside.
    chmod(buf.c_str(), 0711);
    return buf;
}

}  // namespace

const std::string& ProcessDir()
{
    static const std::string dir = CreateProcessDir();
    return dir;
}

std::string MakeTempDir(const std::string& purpose)
{
    // A forked child counts on from where its parent stood when it forked:
    // a name that a sibling took already is passed over, never shared.
    static std::atomic<int> counter{0};
    for (;;) {
        std::string dir = ProcessDir() + "/" + purpose + "-" + std::to_string(++counter);
        if (mkdir(dir.c_str(), 0755) == 0) {
            return dir;
        }
        if (errno != EEXIST) {
            throw std::runtime_error("cannot make " + dir + ": " + std::strerror(errno));
        }
    }
}

std::string MakeTempDirFor(const std::string& purpose, const std::string& user)
{
    std::string dir = MakeTempDir(purpose);
    if (chmod(dir.c_str(), 0700) != 0) {
        throw std::runtime_error("cannot close " + dir + ": " + std::strerror(errno));
    }
    if (geteuid() == 0) {
        const passwd* owner = getpwnam(user.c_str());
        if (!owner) {
            throw std::runtime_error("no user " + user + " to own " + dir);
        }
        if (chown(dir.c_str(), owner->pw_uid, owner->pw_gid) != 0) {
            throw std::runtime_error("cannot give " + dir + " to " + user + ": " + std::strerror(errno));
        }
    }
    return dir;
}

std::string ProgramDir()
{
    return std::string(KS_BINARY_DIR) + "/bin";
}

std::string SourceDir()
{
    return KS_SOURCE_DIR;
}

}  // namespace ks::test
