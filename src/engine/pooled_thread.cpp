/*
 * Start hands the function to the thread pool as a shared task and keeps it only on success; Join
 * waits for that task, then drops it.
 */
#include "engine/pooled_thread.h"

#include <cassert>

CPooledThread::~CPooledThread()
{
    Join();
}

int CPooledThread::Start(std::function<void()> work)
{
    assert(!task_);
    auto task = std::make_shared<CThreadPool::Task>(std::move(work));
    if (int error = CThreadPool::Instance().Run(task)) {
        return error;
    }
    task_ = std::move(task);
    return 0;
}

void CPooledThread::Join()
{
    if (task_) {
        task_->WaitUntilDone();
        task_.reset();
    }
}
