#include "engine/option_change_event_handler.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

// Handlers that watch at least one option, in order of their first
// registration. Built on first use so that it exists before any handler.
std::vector<COptionChangeEventHandler*>& Registry()
{
    static std::vector<COptionChangeEventHandler*> handlers;
    return handlers;
}

}  // namespace

COptionChangeEventHandler::~COptionChangeEventHandler()
{
    if (m_handled_options.none()) {
        return;
    }
    auto& handlers = Registry();
    auto it = std::find(handlers.begin(), handlers.end(), this);
    if (it != handlers.end()) {
        handlers.erase(it);
    }
}

void COptionChangeEventHandler::RegisterOption(int option)
{
    if (option < 0) {
        return;
    }
    // Checked before the handler enters the registry: a handler that ends up
    // watching nothing would never leave it again.
    if (static_cast<size_t>(option) >= m_handled_options.size()) {
        throw std::out_of_range("invalid bitset<N> position");
    }
    if (m_handled_options.none()) {
        Registry().push_back(this);
    }
    m_handled_options.set(option);
}

void COptionChangeEventHandler::DoNotify(const changed_options_t& options)
{
    auto& handlers = Registry();
    // By index: a handler may create or destroy handlers while it is called.
    for (size_t i = 0; i < handlers.size(); ++i) {
        COptionChangeEventHandler* handler = handlers[i];
        const changed_options_t watched = options & handler->m_handled_options;
        if (watched.any()) {
            handler->OnOptionsChanged(watched);
        }
    }
}

void COptionChangeEventHandler::UnregisterAll()
{
    auto& handlers = Registry();
    for (COptionChangeEventHandler* handler : handlers) {
        handler->m_handled_options.reset();
    }
    handlers.clear();
}
