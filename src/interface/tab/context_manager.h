#pragma once

// The one list of the tab states of the process, in creation order, with the
// current one, and the global handlers of state changes: they hear every
// state's notifications (or only the current state's), after the state's
// own handlers. The manager owns the states. GUI thread only.

#include "interface/tab/state_change_notifications.h"

#include <wx/string.h>

#include <array>
#include <vector>

class CState;
class CStateEventHandler;

class CContextManager final
{
public:
    static CContextManager* Get();

    CContextManager(const CContextManager&) = delete;
    CContextManager& operator=(const CContextManager&) = delete;

    // A new state, not made current; announced with STATECHANGE_NEWCONTEXT.
    CState* CreateState();

    // Makes a state of the list current and announces it with
    // STATECHANGE_CHANGEDCONTEXT; a foreign state changes nothing.
    void SetCurrentContext(CState* state);
    CState* GetCurrentContext() const;

    const std::vector<CState*>& GetAllStates() const { return m_states; }

    // At shutdown: no state is current any more (STATECHANGE_CHANGEDCONTEXT
    // with none), then the states are deleted from the newest to the oldest,
    // each announced first with STATECHANGE_REMOVECONTEXT.
    void DestroyAllStates();

    // Numbers 1 to 17; a handler is in a list at most once.
    void RegisterHandler(CStateEventHandler* handler, t_statechange_notifications notification,
                         bool currentTabOnly, bool blockable);
    // STATECHANGE_NONE: from every list.
    void UnregisterHandler(CStateEventHandler* handler, t_statechange_notifications notification);
    size_t HandlerCount(t_statechange_notifications notification) const;

    // The global half of CState::NotifyHandlers.
    void NotifyHandlers(CState* state, t_statechange_notifications notification, const wxString& data,
                        const void* data2, bool blocked);
    // CState::NotifyHandlers for every state in order, so a global handler
    // hears the notification once per state.
    void NotifyAllHandlers(t_statechange_notifications notification, const wxString& data = wxString(),
                           const void* data2 = nullptr);
    // Every global handler of the number, with no state, blocked or not,
    // current-only or not.
    void NotifyGlobalHandlers(t_statechange_notifications notification, const wxString& data = wxString(),
                              const void* data2 = nullptr);

private:
    CContextManager() = default;
    ~CContextManager() = default;

    struct t_globalHandlerEntry
    {
        CStateEventHandler* pHandler;
        bool blockable;
        bool currentTabOnly;
    };

    std::vector<CState*> m_states;
    int m_currentIndex{-1};
    std::array<std::vector<t_globalHandlerEntry>, STATECHANGE_MAX> m_globalHandlerLists;
};
