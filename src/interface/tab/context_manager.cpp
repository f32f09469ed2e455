/*
 * Keeps the process's tab states in a vector, with the current one held as an index into it, and
 * the global handlers in an array of lists indexed by notification number. Creating, switching and
 * destroying states each announce themselves through NotifyHandlers, which filters each list entry
 * by its blockable and current-tab-only flags. NotifyAllHandlers goes through each state's own
 * NotifyHandlers. NotifyGlobalHandlers skips both filters and passes no state.
 */
#include "interface/tab/context_manager.h"

#include "interface/tab/state.h"
#include "interface/tab/state_event_handler.h"

#include <algorithm>

namespace {

// Both bounds are excluded. The array holds STATECHANGE_MAX lists, so STATECHANGE_MAX itself would
// index past the end.
bool IsSendable(t_statechange_notifications notification)
{
    return notification > STATECHANGE_NONE && notification < STATECHANGE_MAX;
}

}  // namespace

CContextManager* CContextManager::Get()
{
    // Never destroyed: handlers that outlive main() still unregister here.
    static CContextManager* manager = new CContextManager;
    return manager;
}

CState* CContextManager::CreateState()
{
    // m_currentIndex is untouched, so the new state is never equal to the current one here;
    // current-tab-only handlers therefore never hear its STATECHANGE_NEWCONTEXT.
    CState* state = new CState;
    m_states.push_back(state);
    NotifyHandlers(state, STATECHANGE_NEWCONTEXT, wxString(), nullptr, false);
    return state;
}

void CContextManager::SetCurrentContext(CState* state)
{
    // Re-selecting the current state sends no second STATECHANGE_CHANGEDCONTEXT.
    if (GetCurrentContext() == state) {
        return;
    }
    const auto it = std::find(m_states.begin(), m_states.end(), state);
    if (it == m_states.end()) {
        return;
    }
    // The position is stored rather than the pointer, so the third state gives 2. It is set before
    // notifying, so current-tab-only handlers hear the change.
    m_currentIndex = static_cast<int>(it - m_states.begin());
    NotifyHandlers(state, STATECHANGE_CHANGEDCONTEXT, wxString(), nullptr, false);
}

CState* CContextManager::GetCurrentContext() const
{
    // -1 (the initial value, or after DestroyAllStates) and any index past the end both give null.
    if (m_currentIndex < 0 || m_currentIndex >= static_cast<int>(m_states.size())) {
        return nullptr;
    }
    return m_states[static_cast<size_t>(m_currentIndex)];
}

void CContextManager::DestroyAllStates()
{
    // Cleared first, so the null-state announcement matches the null current state and reaches
    // current-tab-only handlers. During the removal loop no deleted state can be returned as
    // current.
    m_currentIndex = -1;
    NotifyHandlers(nullptr, STATECHANGE_CHANGEDCONTEXT, wxString(), nullptr, false);
    while (!m_states.empty()) {
        // Popped before the notification, so handlers reading GetAllStates no longer see it; it is
        // deleted only after they have heard of it.
        CState* state = m_states.back();
        m_states.pop_back();
        NotifyHandlers(state, STATECHANGE_REMOVECONTEXT, wxString(), nullptr, false);
        delete state;
    }
}

void CContextManager::RegisterHandler(CStateEventHandler* handler, t_statechange_notifications notification,
                                      bool currentTabOnly, bool blockable)
{
    // Null handlers and unsendable numbers are ignored without error.
    if (!handler || !IsSendable(notification)) {
        return;
    }
    auto& list = m_globalHandlerLists[notification];
    // A second registration of the same handler keeps the first entry's flags; differing flags in
    // the later call change nothing.
    const bool present = std::any_of(list.begin(), list.end(),
                                     [handler](const t_globalHandlerEntry& e) { return e.pHandler == handler; });
    if (!present) {
        list.push_back({handler, blockable, currentTabOnly});
    }
}

void CContextManager::UnregisterHandler(CStateEventHandler* handler, t_statechange_notifications notification)
{
    // STATECHANGE_NONE is not rejected, because it is the wildcard below.
    if (!handler || notification == STATECHANGE_MAX) {
        return;
    }
    auto removeFrom = [handler](std::vector<t_globalHandlerEntry>& list) {
        // Only the first match is erased; RegisterHandler keeps at most one per list.
        const auto it = std::find_if(list.begin(), list.end(),
                                     [handler](const t_globalHandlerEntry& e) { return e.pHandler == handler; });
        if (it != list.end()) {
            list.erase(it);
        }
    };
    if (notification == STATECHANGE_NONE) {
        for (auto& list : m_globalHandlerLists) {
            removeFrom(list);
        }
    }
    else {
        removeFrom(m_globalHandlerLists[notification]);
    }
}

size_t CContextManager::HandlerCount(t_statechange_notifications notification) const
{
    if (!IsSendable(notification)) {
        return 0;
    }
    return m_globalHandlerLists[notification].size();
}

void CContextManager::NotifyHandlers(CState* state, t_statechange_notifications notification, const wxString& data,
                                     const void* data2, bool blocked)
{
    if (!IsSendable(notification)) {
        return;
    }
    // Read once, so the current-tab filter uses the state that was current when delivery began.
    const CState* current = GetCurrentContext();
    // By index over the live list: a handler that goes away during the
    // delivery is never called afterwards.
    const auto& list = m_globalHandlerLists[notification];
    for (size_t i = 0; i < list.size(); ++i) {
        // Copied out of the list so the entry stays usable even if the callback changes the list.
        const t_globalHandlerEntry entry = list[i];
        // blocked suppresses only blockable entries; with blocked true, an entry registered with
        // blockable false is still called.
        if (blocked && entry.blockable) {
            continue;
        }
        if (entry.currentTabOnly && state != current) {
            continue;
        }
        entry.pHandler->OnStateChange(state, notification, data, data2);
    }
}

void CContextManager::NotifyAllHandlers(t_statechange_notifications notification, const wxString& data,
                                        const void* data2)
{
    for (size_t i = 0; i < m_states.size(); ++i) {
        m_states[i]->NotifyHandlers(notification, data, data2);
    }
}

void CContextManager::NotifyGlobalHandlers(t_statechange_notifications notification, const wxString& data,
                                           const void* data2)
{
    if (!IsSendable(notification)) {
        return;
    }
    const auto& list = m_globalHandlerLists[notification];
    for (size_t i = 0; i < list.size(); ++i) {
        // The state argument is always null here, and neither flag of the entry is consulted.
        list[i].pHandler->OnStateChange(nullptr, notification, data, data2);
    }
}
