/*
 * Keeps per server what the engine learned: CCapabilities maps each capability to a state with an
 * optional text or number, and CServerCapabilities holds one CCapabilities per server in a static
 * map. Lookups for a server or capability never stored give unknown and insert nothing; setters
 * create entries on first use.
 */
#include "engine/capabilities.h"

#include <cassert>

std::map<CServer, CCapabilities>& CServerCapabilities::ServerMap()
{
    // Built on first use and kept until exit: entries are never removed.
    static std::map<CServer, CCapabilities> serverMap;
    return serverMap;
}

CapabilityState CCapabilities::GetCapability(CapabilityName name, wxString* option) const
{
    const auto it = m_capabilityMap.find(name);
    if (it == m_capabilityMap.end()) {
        return unknown;
    }
    // With any other state the caller's variable is left as it was.
    if (it->second.cap == yes && option) {
        *option = it->second.option;
    }
    return it->second.cap;
}

CapabilityState CCapabilities::GetCapability(CapabilityName name, int* number) const
{
    const auto it = m_capabilityMap.find(name);
    if (it == m_capabilityMap.end()) {
        return unknown;
    }
    if (it->second.cap == yes && number) {
        *number = it->second.number;
    }
    return it->second.cap;
}

void CCapabilities::SetCapability(CapabilityName name, CapabilityState state, const wxString& option)
{
    // A text with unknown or no trips the assert in debug builds; release builds store it.
    assert(state == yes || option.empty());
    // The whole entry is replaced, so a text store sets the number to 0 and a number store clears
    // the text.
    m_capabilityMap[name] = t_cap{state, option, 0};
}

void CCapabilities::SetCapability(CapabilityName name, CapabilityState state, int number)
{
    m_capabilityMap[name] = t_cap{state, wxString(), number};
}

CapabilityState CServerCapabilities::GetCapability(const CServer& server, CapabilityName name, wxString* option)
{
    // A const reference, so a lookup cannot insert through operator[].
    const auto& map = ServerMap();
    const auto it = map.find(server);
    if (it == map.end()) {
        return unknown;
    }
    return it->second.GetCapability(name, option);
}

CapabilityState CServerCapabilities::GetCapability(const CServer& server, CapabilityName name, int* number)
{
    const auto& map = ServerMap();
    const auto it = map.find(server);
    if (it == map.end()) {
        return unknown;
    }
    return it->second.GetCapability(name, number);
}

void CServerCapabilities::SetCapability(const CServer& server, CapabilityName name, CapabilityState state,
                                        const wxString& option)
{
    ServerMap()[server].SetCapability(name, state, option);
}

void CServerCapabilities::SetCapability(const CServer& server, CapabilityName name, CapabilityState state,
                                        int number)
{
    ServerMap()[server].SetCapability(name, state, number);
}
