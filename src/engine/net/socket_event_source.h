#pragma once

// The identity that socket events carry: sockets and the byte-stream layers
// above them are event sources, and an owner tells their events apart by the
// source's address.
class CSocketEventSource
{
public:
    virtual ~CSocketEventSource() = default;
};
