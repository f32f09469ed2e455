#include "engine/thread_pool.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>
#include <thread>

#include <pthread.h>

namespace {

// The errno value for what a thread's start threw; called in a handler.
int StartFailure()
{
    try {
        throw;
    }
    catch (const std::system_error& e) {
        return e.code().value() ? e.code().value() : EAGAIN;
    }
    catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    catch (...) {
        return EAGAIN;
    }
}

}  // namespace

void CThreadPool::Task::Execute()
{
    work_();
    work_ = nullptr;
}

void CThreadPool::Task::SignalDone()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        done_ = true;
    }
    done_signal_.notify_all();
}

void CThreadPool::Task::WaitUntilDone()
{
    std::unique_lock<std::mutex> lock(mutex_);
    done_signal_.wait(lock, [this] { return done_; });
}

void CThreadPool::StartDetached(std::function<void()> entry)
{
    std::thread(std::move(entry)).detach();
}

std::unique_ptr<CThreadPool::Worker> CThreadPool::MakeWorker()
{
    return std::make_unique<Worker>();
}

CThreadPool::CThreadPool(std::chrono::milliseconds idle_time, size_t max_idle, ThreadStarter start,
                         WorkerMaker make_worker)
    : idle_time_(idle_time), max_idle_(max_idle), start_(std::move(start)), make_worker_(std::move(make_worker))
{
}

CThreadPool::~CThreadPool()
{
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    for (Worker* worker : idle_) {
        worker->wake.notify_one();
    }
    retired_.wait(lock, [this] { return workers_.empty(); });
}

CThreadPool& CThreadPool::Instance()
{
    // Never destroyed: idle threads may still wait on it while the process
    // ends.
    static CThreadPool* const pool = [] {
        auto* created = new CThreadPool(std::chrono::seconds(30), 32);
        pthread_atfork(&CThreadPool::PrepareFork, &CThreadPool::ResumeParent, &CThreadPool::ResumeChild);
        return created;
    }();
    return *pool;
}

void CThreadPool::PrepareFork()
{
    Instance().mutex_.lock();
}

void CThreadPool::ResumeParent()
{
    Instance().mutex_.unlock();
}

void CThreadPool::ResumeChild()
{
    CThreadPool& pool = Instance();
    pool.idle_.clear();
    pool.forked_away_.splice(pool.forked_away_.end(), pool.workers_);
    pool.mutex_.unlock();
}

int CThreadPool::Run(const std::shared_ptr<Task>& task)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (!idle_.empty()) {
        Worker* worker = idle_.back();
        idle_.pop_back();
        worker->task = task;
        worker->wake.notify_one();
        return 0;
    }
    Worker* worker = nullptr;
    try {
        workers_.push_back(make_worker_());
        worker = workers_.back().get();
        worker->task = task;
        start_([this, worker] { Serve(worker); });
    }
    catch (...) {
        // Whatever stopped it (no memory for the record or the thread's
        // state, no system thread), no thread serves the record: the pool's
        // end must not wait for it.
        if (worker) {
            workers_.pop_back();
        }
        return StartFailure();
    }
    return 0;
}

void CThreadPool::Serve(Worker* worker)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        std::shared_ptr<Task> task = std::move(worker->task);
        worker->task.reset();
        lock.unlock();
        task->Execute();
        lock.lock();

        // The thread is idle before the task's end is signalled: whoever
        // waited for it and starts the next task at once finds it there.
        if (stopping_ || idle_.size() >= max_idle_) {
            Retire(worker);
            lock.unlock();
            task->SignalDone();
            return;
        }
        // The most recently idle thread is handed the next task: the others
        // stay idle long enough to end.
        idle_.push_back(worker);
        lock.unlock();
        task->SignalDone();
        task.reset();
        lock.lock();
        worker->wake.wait_for(lock, idle_time_, [this, worker] { return worker->task != nullptr || stopping_; });
        if (!worker->task) {
            idle_.erase(std::find(idle_.begin(), idle_.end(), worker));
            Retire(worker);
            return;
        }
    }
}

// Lock held. The pool may be destroyed as soon as the lock is released: the
// caller touches nothing of it after that.
void CThreadPool::Retire(Worker* worker)
{
    workers_.remove_if([worker](const std::unique_ptr<Worker>& w) { return w.get() == worker; });
    retired_.notify_all();
}
