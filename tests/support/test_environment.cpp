#include "support/test_environment.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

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
    // (sshd's user, proftpd's nobody) must reach their folders inside.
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
    static std::atomic<int> counter{0};
    std::string dir = ProcessDir() + "/" + purpose + "-" + std::to_string(++counter);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string MakeWritableTempDir(const std::string& purpose)
{
    std::string dir = MakeTempDir(purpose);
    chmod(dir.c_str(), 0777);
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
