#pragma once

// Which control connection serves a protocol. The engine asks here for a
// new connection on every connect attempt. The built-in connections are
// registered when the first engine context is made (so no program can
// forget them); a creator registered with Register() stands in for the
// built-in one of its protocol until it is removed again (tests register
// connections of their own this way).

#include "engine/server.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>

class CControlSocket;
class CKestrelonEnginePrivate;

class CControlSocketFactory final
{
public:
    using Creator = std::function<std::unique_ptr<CControlSocket>(CKestrelonEnginePrivate& engine)>;

    CControlSocketFactory() = delete;

    // Replaces an earlier creator of the protocol; an empty creator removes
    // it, and the built-in one serves the protocol again.
    static void Register(ServerProtocol protocol, Creator creator);
    // The protocol's built-in connection, used while no other is registered.
    static void RegisterBuiltIn(ServerProtocol protocol, Creator creator);
    // Makes `Connection` the built-in connection of the protocols, once per
    // process; later calls do nothing.
    template <typename Connection>
    static void RegisterBuiltInOnce(std::initializer_list<ServerProtocol> protocols)
    {
        static std::once_flag registered;
        std::call_once(registered, [protocols] {
            for (ServerProtocol protocol : protocols) {
                RegisterBuiltIn(protocol, [](CKestrelonEnginePrivate& engine) {
                    return std::make_unique<Connection>(engine);
                });
            }
        });
    }

    // A new connection for the protocol, or null when no connection serves it.
    static std::unique_ptr<CControlSocket> Create(ServerProtocol protocol, CKestrelonEnginePrivate& engine);
};
