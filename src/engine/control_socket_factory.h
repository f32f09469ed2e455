#pragma once

// Which control connection serves a protocol. The engine asks here for a
// new connection on every connect attempt. Each protocol's connection
// registers its creator once, before the first connect (its module's
// Register function, called at start-up); tests register connections of
// their own the same way.

#include "engine/server.h"

#include <functional>
#include <memory>

class CControlSocket;
class CKestrelonEnginePrivate;

class CControlSocketFactory final
{
public:
    using Creator = std::function<std::unique_ptr<CControlSocket>(CKestrelonEnginePrivate& engine)>;

    CControlSocketFactory() = delete;

    // Replaces an earlier creator of the protocol; an empty creator removes it.
    static void Register(ServerProtocol protocol, Creator creator);

    // A new connection for the protocol, or null when no connection serves it.
    static std::unique_ptr<CControlSocket> Create(ServerProtocol protocol, CKestrelonEnginePrivate& engine);
};
