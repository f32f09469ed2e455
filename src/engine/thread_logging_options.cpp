/*
 * Keeps the logging options in thread_local copies, so Update on one thread never changes what
 * other threads read; each copy starts at 0.
 */
#include "engine/thread_logging_options.h"

#include "engine/option_index.h"
#include "engine/options_base.h"

namespace {
thread_local int debug_level = 0;
thread_local int raw_listing = 0;
}  // namespace

void CThreadLoggingOptions::Update(COptionsBase& options)
{
    debug_level = options.GetIntOption(OPTION_LOGGING_DEBUGLEVEL);
    raw_listing = options.GetIntOption(OPTION_LOGGING_RAWLISTING);
}

int CThreadLoggingOptions::DebugLevel()
{
    return debug_level;
}

int CThreadLoggingOptions::RawListing()
{
    return raw_listing;
}
