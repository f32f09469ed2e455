/*
 * Binds a handler to its loop and hands removal to the loop; the destructor asserts that removal
 * happened first.
 */
#include "engine/event_handler.h"

#include "engine/event_loop.h"

#include <cassert>

CEventHandler::CEventHandler(CEventLoop& loop)
    : event_loop_(loop)
{
}

CEventHandler::~CEventHandler()
{
    assert(removing_ && "CEventHandler::~CEventHandler: RemoveHandler() not called");
}

void CEventHandler::RemoveHandler()
{
    event_loop_.RemoveHandler(this);
}
