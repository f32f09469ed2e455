/*
 * Finds the queued socket and host-address events of one source and either hands them to another
 * handler or deletes them. It does this through the event loop's filter, which visits each pending
 * handler and event pair.
 */
#include "engine/net/socket_events.h"

#include "engine/event_handler.h"
#include "engine/event_loop.h"

namespace {

const CSocketEventSource* SourceOf(const CEventBase* ev)
{
    if (!ev) {
        return nullptr;
    }
    // Only these two event types carry a source. Any other event yields null and so never matches
    // a non-null source.
    if (ev->derived_type() == CSocketEvent::type()) {
        return std::get<0>(static_cast<const CSocketEvent*>(ev)->v_);
    }
    if (ev->derived_type() == CHostAddressEvent::type()) {
        return std::get<0>(static_cast<const CHostAddressEvent*>(ev)->v_);
    }
    return nullptr;
}

}  // namespace

void RemoveSocketEvents(CEventHandler* handler, const CSocketEventSource* source)
{
    ChangeSocketEventHandler(handler, nullptr, source);
}

void ChangeSocketEventHandler(CEventHandler* old_handler, CEventHandler* new_handler,
                              const CSocketEventSource* source)
{
    if (!old_handler || old_handler == new_handler) {
        return;
    }
    // Entries can only be handed over when both handlers share a loop, because the filter rewrites
    // only the old handler's queue. Otherwise the matching events are dropped.
    const bool retarget = new_handler && &new_handler->event_loop_ == &old_handler->event_loop_;
    old_handler->event_loop_.FilterEvents([&](std::pair<CEventHandler*, CEventBase*>& pending) {
        if (pending.first != old_handler || SourceOf(pending.second) != source) {
            return false;
        }
        if (retarget) {
            pending.first = new_handler;
            return false;
        }
        return true;
    });
}
