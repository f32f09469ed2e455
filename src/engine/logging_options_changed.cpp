/*
 * Keeps each thread's copies of the debug-level and raw-listing options current. A change updates
 * the copies of the announcing thread at once. An event the handler sends to itself, also sent on
 * construction, makes the loop thread update its own copies.
 */
#include "engine/logging_options_changed.h"

#include "engine/event_loop.h"
#include "engine/option_index.h"
#include "engine/thread_logging_options.h"

CLoggingOptionsChanged::CLoggingOptionsChanged(COptionsBase& options, CEventLoop& loop)
    : CEventHandler(loop)
    , m_options(options)
{
    RegisterOption(OPTION_LOGGING_DEBUGLEVEL);
    RegisterOption(OPTION_LOGGING_RAWLISTING);
    event_loop_.SendEvent(this, new CLoggingOptionsChangedEvent());
}

CLoggingOptionsChanged::~CLoggingOptionsChanged()
{
    RemoveHandler();
}

void CLoggingOptionsChanged::OnOptionsChanged(const changed_options_t& options)
{
    // Changes to other options are ignored; only these two feed ShouldLog.
    if (options.test(OPTION_LOGGING_DEBUGLEVEL) || options.test(OPTION_LOGGING_RAWLISTING)) {
        CThreadLoggingOptions::Update(m_options);
        event_loop_.SendEvent(this, new CLoggingOptionsChangedEvent());
    }
}

void CLoggingOptionsChanged::operator()(const CEventBase&)
{
    CThreadLoggingOptions::Update(m_options);
}
