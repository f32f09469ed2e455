#include "engine/kestrelon_engine_context.h"

#include "engine/listing/directory_cache.h"
#include "engine/event_loop.h"
#include "engine/ftp/ftp_control_socket.h"
#include "engine/http/http_control_socket.h"
#include "engine/logging_options_changed.h"
#include "engine/listing/path_cache.h"
#include "engine/sftp/sftp_control_socket.h"
#include "engine/net/rate_limiter.h"
#include "engine/thread_logging_options.h"

// Members are built in this order and torn down in the reverse: the watcher
// leaves the loop first, the loop thread stops last.
class CKestrelonEngineContext::Impl final
{
public:
    explicit Impl(COptionsBase& options)
        : m_limiter(m_loop, options)
        , m_loggingOptionsChanged(options, m_loop)
    {
    }

    CEventLoop m_loop;
    CRateLimiter m_limiter;
    CDirectoryCache m_directoryCache;
    CPathCache m_pathCache;
    CLoggingOptionsChanged m_loggingOptionsChanged;
};

CKestrelonEngineContext::CKestrelonEngineContext(COptionsBase& options)
    : m_options(options)
    , m_impl(std::make_unique<Impl>(options))
{
    // The built-in protocols serve every engine of this context.
    CFtpControlSocket::Register();
    CSftpControlSocket::Register();
    CHttpControlSocket::Register();
    CThreadLoggingOptions::Update(options);
}

CKestrelonEngineContext::~CKestrelonEngineContext() = default;

CEventLoop& CKestrelonEngineContext::GetEventLoop()
{
    return m_impl->m_loop;
}

CRateLimiter& CKestrelonEngineContext::GetRateLimiter()
{
    return m_impl->m_limiter;
}

CDirectoryCache& CKestrelonEngineContext::GetDirectoryCache()
{
    return m_impl->m_directoryCache;
}

CPathCache& CKestrelonEngineContext::GetPathCache()
{
    return m_impl->m_pathCache;
}
