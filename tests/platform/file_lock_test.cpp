#include "platform/file_lock.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Whether another process can take the lock right now.
bool OtherProcessCanLock(const std::string& path, ks::platform::FileLock::Mode mode)
{
    pid_t pid = fork();
    if (pid == 0) {
        ks::platform::FileLock lock(path);
        _exit(lock.TryLock(mode) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FileLock, ExcludesOtherProcessesUntilReleased)
{
    const std::string path = ks::test::MakeTempDir("lock") + "/kind.lock";
    using Mode = ks::platform::FileLock::Mode;
    ks::platform::FileLock lock(path);
    ASSERT_TRUE(lock.Lock());
    EXPECT_FALSE(OtherProcessCanLock(path, Mode::exclusive));
    EXPECT_FALSE(OtherProcessCanLock(path, Mode::shared));
    lock.Unlock();
    EXPECT_TRUE(OtherProcessCanLock(path, Mode::exclusive));

    ASSERT_TRUE(lock.Lock(Mode::shared));
    EXPECT_TRUE(OtherProcessCanLock(path, Mode::shared));
    EXPECT_FALSE(OtherProcessCanLock(path, Mode::exclusive));
}

TEST(FileLock, ReleasedWhenTheHolderDies)
{
    const std::string path = ks::test::MakeTempDir("lock") + "/kind.lock";
    pid_t pid = fork();
    if (pid == 0) {
        ks::platform::FileLock lock(path);
        lock.Lock();
        _exit(0);  // no Unlock: the kernel releases it
    }
    waitpid(pid, nullptr, 0);
    ks::platform::FileLock lock(path);
    EXPECT_TRUE(lock.TryLock());
}

TEST(FileLock, DescriptorIsNotInheritedByChildPrograms)
{
    const std::string path = ks::test::MakeTempDir("lock") + "/kind.lock";
    ks::platform::FileLock lock(path);
    ASSERT_TRUE(lock.Lock());
    // A child that execs a program must not keep the lock alive: run one
    // that outlives nothing but counts its open descriptors to the lock file.
    std::string command = "for f in /proc/self/fd/*; do readlink \"$f\"; done | grep -qx '" + path + "'";
    int rc = system(command.c_str());
    EXPECT_NE(WEXITSTATUS(rc), 0) << "the lock file is open in the child";
}

TEST(FileLock, FailsForAFolderInTheWay)
{
    const std::string dir = ks::test::MakeTempDir("lock");
    ks::platform::FileLock lock(dir + "/missing-folder/kind.lock");
    EXPECT_FALSE(lock.Lock());
    EXPECT_FALSE(lock.IsLocked());
}

}  // namespace
