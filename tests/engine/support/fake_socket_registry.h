#pragma once

// What the test protocols share: their connections, one per engine, made
// through the control-socket factory while the registry lives; a way to run
// test code on a connection's loop thread; and a journal of what the
// connections were asked. `Registry` is the derived class the sockets are
// made with.

#include "engine/control_socket.h"
#include "engine/control_socket_factory.h"
#include "engine/event_loop.h"
#include "engine/kestrelon_engine_private.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ks::test {

struct fake_socket_run_event_type {};
using CFakeSocketRunEvent = CEvent<fake_socket_run_event_type, std::function<void()>>;

template <typename Socket, typename Registry>
class CFakeSocketRegistry
{
public:
    explicit CFakeSocketRegistry(ServerProtocol protocol)
        : m_protocol(protocol)
    {
        CControlSocketFactory::Register(protocol, [this](CKestrelonEnginePrivate& engine) {
            return std::unique_ptr<CControlSocket>(new Socket(engine, static_cast<Registry&>(*this)));
        });
    }

    ~CFakeSocketRegistry() { CControlSocketFactory::Register(m_protocol, nullptr); }

    CFakeSocketRegistry(const CFakeSocketRegistry&) = delete;
    CFakeSocketRegistry& operator=(const CFakeSocketRegistry&) = delete;

    // Runs `fn` on the connection of `engine` on the loop thread and waits.
    void OnLoop(CKestrelonEnginePrivate& engine, const std::function<void(Socket&)>& fn)
    {
        std::promise<void> done;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_sockets.find(&engine);
            if (it == m_sockets.end()) {
                ADD_FAILURE() << "no connection";
                return;
            }
            Socket* socket = it->second;
            socket->event_loop_.SendEvent(socket, new CFakeSocketRunEvent([&done, &fn, socket] {
                fn(*socket);
                done.set_value();
            }));
        }
        done.get_future().wait();
    }

    void Journal(const std::string& entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_journal.push_back(entry);
    }

    std::vector<std::string> Entries()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_journal;
    }

    void ClearJournal()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_journal.clear();
    }

    // A socket comes and goes.
    void Add(CKestrelonEnginePrivate& engine, Socket* socket)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sockets[&engine] = socket;
    }

    void Remove(CKestrelonEnginePrivate& engine, Socket* socket)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_sockets.find(&engine);
        if (it != m_sockets.end() && it->second == socket) {
            m_sockets.erase(it);
        }
    }

    // Runs the test code that OnLoop() sent; false for other events.
    static bool RunTestCode(const CEventBase& ev)
    {
        if (ev.derived_type() != CFakeSocketRunEvent::type()) {
            return false;
        }
        std::get<0>(static_cast<const CFakeSocketRunEvent&>(ev).v_)();
        return true;
    }

protected:
    // Also guards the derived registry's own settings.
    std::mutex m_mutex;

private:
    ServerProtocol m_protocol;
    std::map<CKestrelonEnginePrivate*, Socket*> m_sockets;
    std::vector<std::string> m_journal;
};

}  // namespace ks::test
