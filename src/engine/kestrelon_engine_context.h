#pragma once

// What all engines of one process share: the event-loop thread on which
// every engine works, the rate limiter, the directory and path caches, and
// the watcher that keeps the logging options of the engine threads current.
// The main frame creates one context at start-up, before any engine, and
// destroys it after the last.

#include <memory>

class CDirectoryCache;
class CEventLoop;
class COptionsBase;
class CPathCache;
class CRateLimiter;

class CKestrelonEngineContext final
{
public:
    // The options must outlive the context. Starts the loop thread and sets
    // the calling thread's logging options.
    explicit CKestrelonEngineContext(COptionsBase& options);
    // Only after every engine created over this context is gone. Stops the
    // loop thread; events still queued are discarded.
    ~CKestrelonEngineContext();

    CKestrelonEngineContext(const CKestrelonEngineContext&) = delete;
    CKestrelonEngineContext& operator=(const CKestrelonEngineContext&) = delete;

    COptionsBase& GetOptions() { return m_options; }
    CEventLoop& GetEventLoop();
    CRateLimiter& GetRateLimiter();
    CDirectoryCache& GetDirectoryCache();
    CPathCache& GetPathCache();

private:
    class Impl;

    COptionsBase& m_options;
    std::unique_ptr<Impl> m_impl;
};
