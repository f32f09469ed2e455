#pragma once

// Spare threads. A task handed to Run() goes to a thread that sits idle after
// its last task, or to a new one; when the task returns, its thread waits for
// the next task instead of ending. A transfer starts a socket thread and an
// I/O thread for every file, and a queue of many small files would otherwise
// create and end two system threads per file.
//
// A thread left idle for the pool's idle time ends, and at most `max_idle`
// wait at once. The process's pool (Instance()) lives as long as the process;
// after fork() the child starts it empty: the parent's threads do not exist
// there.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

class CThreadPool final
{
    // The pool's record of one of its threads.
    struct Worker;

public:
    // One task and its end: the task's function, with everything it
    // captured, is destroyed on its thread before the end is signalled, and
    // the thread is back among the idle ones by then.
    class Task final
    {
    public:
        explicit Task(std::function<void()> work)
            : work_(std::move(work))
        {
        }
        void WaitUntilDone();

    private:
        friend class CThreadPool;
        void Execute();
        void SignalDone();

        std::function<void()> work_;
        std::mutex mutex_;
        std::condition_variable done_signal_;
        bool done_{false};
    };

    // Starts a system thread that runs `entry` and is never joined; throws
    // what std::thread throws when it cannot.
    using ThreadStarter = std::function<void(std::function<void()> entry)>;
    static void StartDetached(std::function<void()> entry);

    // Makes the record of a thread the pool is about to start; throws
    // std::bad_alloc when there is no memory for it.
    using WorkerMaker = std::function<std::unique_ptr<Worker>()>;
    static std::unique_ptr<Worker> MakeWorker();

    // `start` makes the pool's threads and `make_worker` their records (a
    // test's stand in for a failing system).
    CThreadPool(std::chrono::milliseconds idle_time, size_t max_idle, ThreadStarter start = &StartDetached,
                WorkerMaker make_worker = &MakeWorker);
    // Waits until every task has returned and every thread has ended.
    ~CThreadPool();

    CThreadPool(const CThreadPool&) = delete;
    CThreadPool& operator=(const CThreadPool&) = delete;

    static CThreadPool& Instance();

    // Starts the task. 0, or the errno value of creating a thread when no
    // idle one was there (ENOMEM when there was no memory for it, EAGAIN for
    // any other failure without a number).
    int Run(const std::shared_ptr<Task>& task);

private:
    struct Worker
    {
        std::shared_ptr<Task> task;
        std::condition_variable wake;
    };

    void Serve(Worker* worker);
    void Retire(Worker* worker);

    static void PrepareFork();
    static void ResumeParent();
    static void ResumeChild();

    const std::chrono::milliseconds idle_time_;
    const size_t max_idle_;
    const ThreadStarter start_;
    const WorkerMaker make_worker_;

    std::mutex mutex_;
    std::condition_variable retired_;
    bool stopping_{false};
    std::list<std::unique_ptr<Worker>> workers_;
    std::list<Worker*> idle_;
    // The parent's workers, in a forked child: kept, never served.
    std::list<std::unique_ptr<Worker>> forked_away_;
};
