#pragma once

// Keeps the per-thread copies of the logging options current: those of the
// thread on which the options store announces a change (the GUI thread), and,
// through an event to itself, those of the engine's event-loop thread.

#include "engine/event_handler.h"
#include "engine/option_change_event_handler.h"

class COptionsBase;

struct logging_options_changed_event_type {};
using CLoggingOptionsChangedEvent = CEvent<logging_options_changed_event_type>;

class CLoggingOptionsChanged final : public CEventHandler, public COptionChangeEventHandler
{
public:
    // Watches the debug level and raw-listing options and asks the loop
    // thread to take its copies as soon as the loop runs.
    CLoggingOptionsChanged(COptionsBase& options, CEventLoop& loop);
    ~CLoggingOptionsChanged() override;

    void OnOptionsChanged(const changed_options_t& options) override;

private:
    // Any event: on the loop thread, take the loop thread's copies.
    void operator()(const CEventBase& ev) override;

    COptionsBase& m_options;
};
