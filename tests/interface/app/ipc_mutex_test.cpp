/*
 * Tests the inter-process mutex, which keeps a separate lock file for each kind in a lock
 * directory; SetUp points that directory at a fresh temporary folder. Holds are checked from
 * outside: a forked child opens the same file with a platform FileLock and tries to take it. The
 * tests cover taking the lock at construction or later with TryLock, release on destruction,
 * nested holds on one thread, waiting across threads, reentrant lockers, failure reporting, and
 * two processes racing to load, change and save one XML file. TearDown clears the directory
 * setting again.
 */
#include "interface/app/ipc_mutex.h"
#include "interface/app/xml_file.h"
#include "interface_test_support.h"
#include "platform/file_lock.h"

#include <tinyxml.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

class InterProcessMutex : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ks::test::EnsureWx();
        dir_ = ks::test::MakeTempDir("locks");
        // The expected name in the first test is this directory followed directly by the file
        // name, so the trailing "/" is part of the contract.
        CInterProcessMutex::SetLockDirectory(wxString::FromUTF8(dir_) + "/");
    }

    void TearDown() override { CInterProcessMutex::SetLockDirectory(wxString()); }

    // Whether another process could take the kind right now. The forked
    // child opens the lock file itself, as another client would: the
    // process table it inherits describes the parent's holds.
    static bool OtherProcessCanLock(t_ipcMutexType type)
    {
        // The path is worked out in the parent, so the child only needs the plain string.
        const std::string path = CInterProcessMutex::GetLockFileName(type).utf8_string();
        const pid_t pid = fork();
        if (pid == 0) {
            ks::platform::FileLock lock(path);
            // _exit skips the atexit handlers and static destructors copied from the parent,
            // gtest's among them; exit status 0 means the lock was free.
            _exit(lock.TryLock() ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A crash or any other abnormal end counts as "cannot lock", the same as a taken lock.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::string dir_;
};

TEST_F(InterProcessMutex, OneLockFilePerKindInTheSettingsDirectory)
{
    CInterProcessMutex options(MUTEX_OPTIONS);
    ASSERT_TRUE(options.IsLocked()) << options.GetError();
    EXPECT_FALSE(OtherProcessCanLock(MUTEX_OPTIONS));
    // Holding one kind leaves other kinds free, because each kind has its own file.
    EXPECT_TRUE(OtherProcessCanLock(MUTEX_SITEMANAGER));
    EXPECT_EQ(CInterProcessMutex::GetLockFileName(MUTEX_OPTIONS), wxString::FromUTF8(dir_) + "/kestrelon-mutex-1.lock");
    EXPECT_EQ(ks::test::Mode(dir_ + "/kestrelon-mutex-1.lock"), 0600u);
}

TEST_F(InterProcessMutex, CreatedUnlockedThenTryLockAndReleaseOnDestruction)
{
    {
        // With false as the second argument the mutex is constructed without taking the lock.
        CInterProcessMutex dialog(MUTEX_SITEMANAGERGLOBAL, false);
        EXPECT_FALSE(dialog.IsLocked());
        EXPECT_TRUE(OtherProcessCanLock(MUTEX_SITEMANAGERGLOBAL));
        ASSERT_TRUE(dialog.TryLock());
        EXPECT_FALSE(OtherProcessCanLock(MUTEX_SITEMANAGERGLOBAL));
    }
    // Leaving the scope destroyed the mutex, and that gave up the hold.
    EXPECT_TRUE(OtherProcessCanLock(MUTEX_SITEMANAGERGLOBAL));
}

TEST_F(InterProcessMutex, TryLockFailsWhileAnotherProcessHoldsTheKind)
{
    // The two pipes order the processes. The child reports through ready whether it got the lock,
    // then blocks on release until the parent has tried TryLock.
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        CInterProcessMutex dialog(MUTEX_SITEMANAGERGLOBAL);
        char c = dialog.IsLocked() ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(release[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    // 'y' proves the child really holds the kind, so the failing TryLock below can only come from
    // that hold.
    ASSERT_EQ(c, 'y');

    CInterProcessMutex dialog(MUTEX_SITEMANAGERGLOBAL, false);
    EXPECT_FALSE(dialog.TryLock());
    EXPECT_FALSE(dialog.IsLocked());
    // Unlike the failure test below, where GetError names the file, contention alone leaves the
    // error empty.
    EXPECT_TRUE(dialog.GetError().empty()) << "being held is no error";

    (void)!write(release[1], "x", 1);
    waitpid(pid, nullptr, 0);
    // Once the child has exited, its hold is gone and the kind can be taken.
    EXPECT_TRUE(dialog.TryLock());
    for (int fd : {ready[0], ready[1], release[0], release[1]}) {
        close(fd);
    }
}

TEST_F(InterProcessMutex, NestedHoldsOnOneThreadNeitherWaitNorReleaseEarly)
{
    // The mutex is on the heap so the outer hold can end at a chosen point with reset.
    auto outer = std::make_unique<CInterProcessMutex>(MUTEX_OPTIONS);
    ASSERT_TRUE(outer->IsLocked());
    {
        CInterProcessMutex inner(MUTEX_OPTIONS);  // would wait forever on a second descriptor
        EXPECT_TRUE(inner.IsLocked());
    }
    EXPECT_FALSE(OtherProcessCanLock(MUTEX_OPTIONS)) << "the inner hold released the outer one";
    outer.reset();
    EXPECT_TRUE(OtherProcessCanLock(MUTEX_OPTIONS));
}

TEST_F(InterProcessMutex, AnotherThreadOfTheProcessWaitsForTheHolder)
{
    auto held = std::make_unique<CInterProcessMutex>(MUTEX_FILTERS);
    ASSERT_TRUE(held->IsLocked());

    std::atomic<bool> probed{false};
    std::atomic<bool> released{false};
    // The thread first probes without waiting, then blocks in the waiting constructor until the
    // main thread lets go.
    auto result = std::async(std::launch::async, [&] {
        CInterProcessMutex probe(MUTEX_FILTERS, false);
        const bool tried = probe.TryLock();
        probed = true;
        CInterProcessMutex waiter(MUTEX_FILTERS);
        // Only the holder's release lets the waiter through.
        return !tried && waiter.IsLocked() && released.load();
    });
    // The holder keeps the lock until the other thread has found it taken.
    while (!probed) {
        std::this_thread::yield();
    }
    // This is set before the reset, so a waiter that somehow got through before the holder let go
    // would read false.
    released = true;
    held.reset();
    EXPECT_TRUE(result.get());
    // The waiter was destroyed when the lambda returned, so the kind is free again.
    EXPECT_TRUE(OtherProcessCanLock(MUTEX_FILTERS));
}

TEST_F(InterProcessMutex, ReentrantLockersReleaseWithTheOutermost)
{
    {
        // Lockers of one kind on one thread share a single hold, and only the outermost one gives
        // it up.
        CReentrantInterProcessMutexLocker first(MUTEX_TRUSTEDCERTS);
        ASSERT_TRUE(first.IsLocked());
        {
            CReentrantInterProcessMutexLocker second(MUTEX_TRUSTEDCERTS);
            CReentrantInterProcessMutexLocker third(MUTEX_TRUSTEDCERTS);
            CReentrantInterProcessMutexLocker other(MUTEX_OPTIONS);
            EXPECT_TRUE(second.IsLocked() && third.IsLocked() && other.IsLocked());
            EXPECT_FALSE(OtherProcessCanLock(MUTEX_OPTIONS));
        }
        EXPECT_TRUE(OtherProcessCanLock(MUTEX_OPTIONS)) << "kinds are independent";
        EXPECT_FALSE(OtherProcessCanLock(MUTEX_TRUSTEDCERTS)) << "released before the outermost locker ended";
    }
    EXPECT_TRUE(OtherProcessCanLock(MUTEX_TRUSTEDCERTS));
}

TEST_F(InterProcessMutex, ALockThatCannotBeTakenReportsFailure)
{
    // A directory where the lock file should be.
    ASSERT_EQ(mkdir((dir_ + "/kestrelon-mutex-6.lock").c_str(), 0700), 0);
    // A directory at the lock file's path makes the lock impossible. The constructor returns
    // unlocked, and its error names that path.
    CInterProcessMutex mutex(MUTEX_LAYOUT);
    EXPECT_FALSE(mutex.IsLocked());
    EXPECT_NE(mutex.GetError().Find("kestrelon-mutex-6.lock"), wxNOT_FOUND) << mutex.GetError();

    CReentrantInterProcessMutexLocker locker(MUTEX_LAYOUT);
    EXPECT_FALSE(locker.IsLocked());
    EXPECT_FALSE(locker.GetError().empty());

    rmdir((dir_ + "/kestrelon-mutex-6.lock").c_str());
    // Once the directory is removed, a new locker of the same kind succeeds.
    CReentrantInterProcessMutexLocker later(MUTEX_LAYOUT);
    EXPECT_TRUE(later.IsLocked()) << "a failed locker leaves no entry behind";
}

// Two processes each load, change and save one file many times, under the
// lock: no change gets lost, because each one sees the one before.
TEST_F(InterProcessMutex, ProcessesTakeTurnsAtLoadChangeSave)
{
    const std::string path = dir_ + "/kestrelon.xml";
    // Two children run 15 rounds each, so the counter must end at 30 if no increment was lost.
    constexpr int kRounds = 15;

    pid_t children[2];
    for (pid_t& child : children) {
        child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            for (int i = 0; i < kRounds; ++i) {
                // The lock is taken before Load and is destroyed after file at the end of each
                // round. That keeps each read-modify-write inside one hold.
                CInterProcessMutex mutex(MUTEX_OPTIONS);
                CXmlFile file(wxString::FromUTF8(path));
                TiXmlElement* root = file.Load();
                if (!mutex.IsLocked() || !root) {
                    // Exit codes 2 and 3 tell a lock or load failure apart from a save failure in
                    // the status printed below.
                    _exit(2);
                }
                TiXmlElement* counter = root->FirstChildElement("Counter");
                if (!counter) {
                    // In the first round the element may not exist yet. It is created, and a
                    // textless counter reads as 0, so the first writer stores "1".
                    counter = root->LinkEndChild(new TiXmlElement("Counter"))->ToElement();
                }
                const int value = counter->GetText() ? std::stoi(counter->GetText()) : 0;
                usleep(500);  // a window in which an unlocked writer would be overtaken
                counter->Clear();
                counter->LinkEndChild(new TiXmlText(std::to_string(value + 1)));
                if (!file.Save(false)) {
                    _exit(3);
                }
            }
            _exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    CXmlFile file(wxString::FromUTF8(path));
    TiXmlElement* root = file.Load();
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->FirstChildElement("Counter"), nullptr);
    // 2 × 15 = 30: every round of both children must be counted exactly once.
    EXPECT_STREQ(root->FirstChildElement("Counter")->GetText(), std::to_string(2 * kRounds).c_str());
}

}  // namespace
