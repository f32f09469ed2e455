/*
 * Tests FileLock across processes: a forked child opens its own lock on the same path and reports
 * through its exit status whether it could take it. Further cases cover release when the holder
 * dies, a descriptor not inherited across exec, failure when the parent folder is missing, and how
 * each Opening treats what already stands at the path. Each test uses a fresh temporary directory,
 * so no lock carries over between tests.
 */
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
    // The child reports only through its exit status, and _exit skips atexit handlers and the
    // gtest teardown it copied from the parent.
    pid_t pid = fork();
    if (pid == 0) {
        ks::platform::FileLock lock(path);
        _exit(lock.TryLock(mode) ? 0 : 1);
    }
    int status = 0;
    // A child that did not exit normally, for instance one killed by a signal, counts as unable to
    // lock.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FileLock, ExcludesOtherProcessesUntilReleased)
{
    const std::string path = ks::test::MakeTempDir("lock") + "/kind.lock";
    using Mode = ks::platform::FileLock::Mode;
    ks::platform::FileLock lock(path);
    ASSERT_TRUE(lock.Lock());
    // Lock() with no mode shuts out both exclusive and shared takers from another process.
    EXPECT_FALSE(OtherProcessCanLock(path, Mode::exclusive));
    EXPECT_FALSE(OtherProcessCanLock(path, Mode::shared));
    lock.Unlock();
    EXPECT_TRUE(OtherProcessCanLock(path, Mode::exclusive));

    // A shared hold lets another shared holder join but keeps an exclusive one out.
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
    // Waiting for the child means it has exited before the parent tries the lock.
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
    // grep -q exits 0 only if one of the shell's descriptors resolves to the lock path, so a
    // nonzero status means the descriptor did not survive exec.
    int rc = system(command.c_str());
    EXPECT_NE(WEXITSTATUS(rc), 0) << "the lock file is open in the child";
}

TEST(FileLock, FailsForAFolderInTheWay)
{
    const std::string dir = ks::test::MakeTempDir("lock");
    // The missing folder is not created for the lock, so Lock fails and IsLocked stays false.
    ks::platform::FileLock lock(dir + "/missing-folder/kind.lock");
    EXPECT_FALSE(lock.Lock());
    EXPECT_FALSE(lock.IsLocked());
}

}  // namespace

namespace {

// What each way of opening a lock file does with what stands at its path.
TEST(FileLock, OpeningsAndWhatStandsAtThePath)
{
    using Opening = ks::platform::FileLock::Opening;
    enum class At { nothing, file, link_to_file, dangling_link };
    const struct
    {
        Opening opening;
        At at;
        bool locks;
    } cases[] = {
        {Opening::create, At::nothing, true},          {Opening::create, At::file, true},
        {Opening::create, At::link_to_file, true},     {Opening::create_new, At::nothing, true},
        {Opening::create_new, At::file, false},        {Opening::create_new, At::link_to_file, false},
        {Opening::create_new, At::dangling_link, false}, {Opening::existing, At::nothing, false},
        {Opening::existing, At::file, true},           {Opening::existing, At::link_to_file, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The trace numbers the rows from 1, so a failure names its case.
        SCOPED_TRACE(++n);
        const std::string dir = ks::test::MakeTempDir("lock");
        const std::string path = dir + "/kind.lock";
        const std::string target = dir + "/target";
        switch (c.at) {
        case At::nothing:
            break;
        case At::file:
            close(open(path.c_str(), O_CREAT | O_WRONLY, 0600));
            break;
        case At::link_to_file:
            close(open(target.c_str(), O_CREAT | O_WRONLY, 0600));
            ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
            break;
        case At::dangling_link:
            ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
            break;
        }
        ks::platform::FileLock lock(path, c.opening);
        EXPECT_EQ(lock.Lock(), c.locks);
        // The target exists only where the case made it, so, for example, create_new on a dangling
        // link must fail and leave no target behind.
        EXPECT_EQ(access(target.c_str(), F_OK) == 0, c.at == At::link_to_file) << "nothing made through a link";
    }
}

}  // namespace
