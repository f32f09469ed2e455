#pragma once

// A thread of execution for one function, started and waited for as a
// std::thread would be, that runs on a spare thread of the process
// (thread_pool.h): when the function returns, the system thread behind it
// waits for the next one instead of ending.

#include "engine/thread_pool.h"

#include <functional>
#include <memory>

class CPooledThread final
{
public:
    CPooledThread() = default;
    // Waits for the function, as Join() does.
    ~CPooledThread();

    CPooledThread(const CPooledThread&) = delete;
    CPooledThread& operator=(const CPooledThread&) = delete;

    // Starts `work`; once per object until Join(). 0, or the errno value of
    // creating a thread.
    int Start(std::function<void()> work);

    // True from Start() until Join().
    bool Joinable() const { return task_ != nullptr; }

    // Waits until the function has returned and everything it captured is
    // destroyed.
    void Join();

private:
    std::shared_ptr<CThreadPool::Task> task_;
};
