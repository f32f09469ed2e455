// The spare threads behind the socket and I/O threads: a task runs on a
// thread that an earlier one left idle, a waiter learns of a task's end only
// once everything the task held is gone, idle threads end in time and no more
// than the pool keeps wait, a thread that cannot start is reported and never
// waited for, and a forked child starts its own threads.

#include "engine/pooled_thread.h"
#include "engine/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <functional>
#include <chrono>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Runs `work` on the pool and waits for its end.
void RunAndWait(CThreadPool& pool, std::function<void()> work)
{
    auto task = std::make_shared<CThreadPool::Task>(std::move(work));
    ASSERT_EQ(pool.Run(task), 0);
    task->WaitUntilDone();
}

// Two tasks that wait for each other, so they need two threads at once;
// `tids` gets their threads.
void RunTwoThatWaitForEachOther(CThreadPool& pool, pid_t (&tids)[2])
{
    std::atomic<int> arrived{0};
    std::vector<std::shared_ptr<CThreadPool::Task>> tasks;
    for (pid_t& tid : tids) {
        tasks.push_back(std::make_shared<CThreadPool::Task>([&arrived, &tid] {
            tid = gettid();
            ++arrived;
            while (arrived < 2) {
                std::this_thread::sleep_for(1ms);
            }
        }));
        ASSERT_EQ(pool.Run(tasks.back()), 0);
    }
    for (auto& task : tasks) {
        task->WaitUntilDone();
    }
}

bool ThreadAlive(pid_t tid)
{
    struct stat st{};
    return stat(("/proc/self/task/" + std::to_string(tid)).c_str(), &st) == 0;
}

bool Eventually(const std::function<bool()>& condition)
{
    for (int i = 0; i < 500 && !condition(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

bool EventuallyEnded(pid_t tid)
{
    return Eventually([tid] { return !ThreadAlive(tid); });
}

TEST(ThreadPool, ATaskRunsOnTheThreadTheLastOneLeftIdleAndTasksAtOnceOnThreadsOfTheirOwn)
{
    CThreadPool pool(10s, 4);
    pid_t first = 0;
    pid_t second = 0;
    RunAndWait(pool, [&] { first = gettid(); });
    RunAndWait(pool, [&] { second = gettid(); });
    EXPECT_EQ(first, second);
    EXPECT_NE(first, gettid());

    // Two tasks that wait for each other need two threads.
    pid_t tids[2]{};
    ASSERT_NO_FATAL_FAILURE(RunTwoThatWaitForEachOther(pool, tids));
    EXPECT_NE(tids[0], tids[1]);
    EXPECT_TRUE(tids[0] == first || tids[1] == first) << "the idle thread took one of them";
}

// What the task captured (here a socket's or file's owner would be) is gone
// before Join() returns: nothing of the task runs after its owner ends.
TEST(ThreadPool, JoinReturnsOnceTheTaskAndWhatItCapturedAreGone)
{
    struct Held
    {
        std::atomic<bool>* released;
        ~Held()
        {
            std::this_thread::sleep_for(50ms);
            *released = true;
        }
    };
    for (int round = 0; round < 3; ++round) {
        std::atomic<bool> released{false};
        CPooledThread thread;
        auto held = std::make_shared<Held>(Held{&released});
        EXPECT_EQ(thread.Start([held] { std::this_thread::sleep_for(10ms); }), 0);
        held.reset();
        EXPECT_TRUE(thread.Joinable());
        thread.Join();
        EXPECT_TRUE(released) << "round " << round;
        EXPECT_FALSE(thread.Joinable());
    }
}

TEST(ThreadPool, IdleThreadsEndAfterTheIdleTimeAndNoMoreThanTheLimitWait)
{
    {
        CThreadPool pool(100ms, 4);
        pid_t tid = 0;
        RunAndWait(pool, [&] { tid = gettid(); });
        EXPECT_TRUE(ThreadAlive(tid)) << "idle, waiting for the next task";
        EXPECT_TRUE(EventuallyEnded(tid));
    }
    {
        CThreadPool pool(10s, 1);
        pid_t tids[2]{};
        ASSERT_NO_FATAL_FAILURE(RunTwoThatWaitForEachOther(pool, tids));
        EXPECT_TRUE(Eventually([&] { return ThreadAlive(tids[0]) + ThreadAlive(tids[1]) == 1; }))
            << "one of the two waits, the other ends";
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(ThreadAlive(tids[0]) + ThreadAlive(tids[1]), 1) << "and the one keeps waiting";
    }
}

TEST(ThreadPool, TheEndOfAPoolWaitsForItsTasksAndEndsItsThreads)
{
    std::atomic<bool> finished{false};
    pid_t busy = 0;
    pid_t idle = 0;
    {
        CThreadPool pool(10s, 4);
        RunAndWait(pool, [&] { idle = gettid(); });
        std::atomic<bool> started{false};
        auto task = std::make_shared<CThreadPool::Task>([&] {
            busy = gettid();
            started = true;
            std::this_thread::sleep_for(100ms);
            finished = true;
        });
        ASSERT_EQ(pool.Run(task), 0);
        while (!started) {
            std::this_thread::sleep_for(1ms);
        }
    }
    EXPECT_TRUE(finished);
    EXPECT_TRUE(EventuallyEnded(busy));
    EXPECT_TRUE(EventuallyEnded(idle));
}

// A thread that cannot be started, for whatever reason, is no thread: Run()
// names the failure, the next start works, and the pool's end does not wait
// for the thread that never was.
TEST(ThreadPool, AThreadThatCannotStartIsReportedAndNeverWaitedFor)
{
    enum class Step
    {
        record,
        thread,
    };
    const struct
    {
        const char* name;
        Step step;
        std::function<void()> fail;
        int error;
    } cases[] = {
        {"no memory for the pool's record of the thread", Step::record, [] { throw std::bad_alloc(); }, ENOMEM},
        {"no system thread", Step::thread, [] { throw std::system_error(EAGAIN, std::generic_category()); }, EAGAIN},
        {"no memory for the thread's state", Step::thread, [] { throw std::bad_alloc(); }, ENOMEM},
        {"anything else", Step::thread, [] { throw 1; }, EAGAIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool failing = true;
        const auto failAt = [&](Step step) {
            if (failing && c.step == step) {
                c.fail();
            }
        };
        CThreadPool pool(
            10s, 4,
            [&](std::function<void()> entry) {
                failAt(Step::thread);
                CThreadPool::StartDetached(std::move(entry));
            },
            [&] {
                failAt(Step::record);
                return CThreadPool::MakeWorker();
            });
        EXPECT_EQ(pool.Run(std::make_shared<CThreadPool::Task>([] {})), c.error);

        failing = false;
        bool ran = false;
        RunAndWait(pool, [&ran] { ran = true; });
        EXPECT_TRUE(ran);
    }
}

// The parent's idle threads do not exist in a child: a task there gets a
// new thread instead of waiting for one of them forever.
TEST(ThreadPool, AForkedChildRunsItsTasksOnThreadsOfItsOwn)
{
    CPooledThread warm;
    ASSERT_EQ(warm.Start([] {}), 0);
    warm.Join();

    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        bool ran = false;
        CPooledThread thread;
        if (thread.Start([&ran] { ran = true; }) != 0) {
            _exit(2);
        }
        thread.Join();
        _exit(ran ? 0 : 3);
    }
    int status = 0;
    pid_t waited = 0;
    for (int i = 0; i < 1000 && (waited = waitpid(child, &status, WNOHANG)) == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    if (waited == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the child's task never ran";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
