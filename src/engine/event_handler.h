#pragma once

#include "engine/event.h"

class CEventLoop;

// Base of every object that receives events. A derived class calls
// RemoveHandler() first thing in its destructor, before any member its
// operator() uses is destroyed.
class CEventHandler
{
public:
    explicit CEventHandler(CEventLoop& loop);
    virtual ~CEventHandler();

    CEventHandler(const CEventHandler&) = delete;
    CEventHandler& operator=(const CEventHandler&) = delete;

    // Called on the loop thread with each event for this handler.
    virtual void operator()(const CEventBase& ev) = 0;

    void RemoveHandler();

    CEventLoop& event_loop_;

private:
    friend class CEventLoop;
    bool removing_{false};
};
