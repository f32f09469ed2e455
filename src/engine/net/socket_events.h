#pragma once

// The events of the socket layer and the helpers that drop or re-target the
// queued events of one source.

#include "engine/event.h"

#include <wx/string.h>

class CEventHandler;
class CSocketEventSource;

enum class SocketEventType
{
    // One address of the resolved list failed (error of that attempt); the
    // next one is tried now.
    connection_next = 0,
    // A connect finished (error 0 on success), or, on a listening socket, a
    // connection waits to be accepted.
    connection = 1,
    read = 2,
    write = 3,
    // The peer closed (error 0) or the connection broke.
    close = 4
};

struct socket_event_type {};
using CSocketEvent = CEvent<socket_event_type, CSocketEventSource*, SocketEventType, int>;

// Posted just before an address of the resolved list is tried; the text is
// the address with its port ("127.0.0.1:21", "[::1]:21").
struct hostaddress_event_type {};
using CHostAddressEvent = CEvent<hostaddress_event_type, CSocketEventSource*, wxString>;

// Deletes every socket and host-address event of `source` that is queued for
// `handler`.
void RemoveSocketEvents(CEventHandler* handler, const CSocketEventSource* source);

// Hands the socket and host-address events of `source` that are queued for
// `old_handler` over to `new_handler`, in their order. A null new handler, or
// one bound to another loop, drops them instead.
void ChangeSocketEventHandler(CEventHandler* old_handler, CEventHandler* new_handler,
                              const CSocketEventSource* source);
