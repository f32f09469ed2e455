/*
 * Keeps two process-wide tables of connection creators per protocol, both guarded by one mutex:
 * overrides set through Register() and built-in creators set through RegisterBuiltIn(). Create()
 * prefers an override, falls back to the built-in creator, and returns null when neither table
 * holds a non-empty creator for the protocol.
 */
#include "engine/control_socket_factory.h"

#include "engine/control_socket.h"
#include "engine/sync.h"

#include <map>

namespace {

struct Registry
{
    CMutex mutex;
    std::map<ServerProtocol, CControlSocketFactory::Creator> creators;
    std::map<ServerProtocol, CControlSocketFactory::Creator> builtIn;
};

Registry& GetRegistry()
{
    // A function-local static, so the tables exist before the first registration, whatever the
    // order of static initialisation.
    static Registry registry;
    return registry;
}

}  // namespace

void CControlSocketFactory::Register(ServerProtocol protocol, Creator creator)
{
    Registry& registry = GetRegistry();
    CScopedLock lock(registry.mutex);
    if (creator) {
        registry.creators[protocol] = std::move(creator);
    }
    else {
        registry.creators.erase(protocol);
    }
}

void CControlSocketFactory::RegisterBuiltIn(ServerProtocol protocol, Creator creator)
{
    Registry& registry = GetRegistry();
    CScopedLock lock(registry.mutex);
    registry.builtIn[protocol] = std::move(creator);
}

std::unique_ptr<CControlSocket> CControlSocketFactory::Create(ServerProtocol protocol, CKestrelonEnginePrivate& engine)
{
    Creator creator;
    {
        Registry& registry = GetRegistry();
        CScopedLock lock(registry.mutex);
        auto it = registry.creators.find(protocol);
        if (it != registry.creators.end()) {
            creator = it->second;
        }
        else {
            it = registry.builtIn.find(protocol);
            if (it == registry.builtIn.end() || !it->second) {
                return nullptr;
            }
            creator = it->second;
        }
    }
    // The creator is copied out and called after the lock is released, so building the connection
    // does not hold the registry lock.
    return creator(engine);
}
