#pragma once

// Components that depend on options register the indices they watch; the
// options store announces every change, in one batch per deferred call on
// the GUI thread, through DoNotify(). The registry has no lock: handlers
// register, unregister and are notified on the GUI thread only.

#include <bitset>

using changed_options_t = std::bitset<128>;

class COptionChangeEventHandler
{
public:
    COptionChangeEventHandler() = default;
    // Leaves the registry.
    virtual ~COptionChangeEventHandler();

    COptionChangeEventHandler(const COptionChangeEventHandler&) = delete;
    COptionChangeEventHandler& operator=(const COptionChangeEventHandler&) = delete;

    // Watches one more option. A negative index is ignored; an index of 128
    // or more throws std::out_of_range and leaves the handler as it was.
    void RegisterOption(int option);

    // Calls each registered handler, in order of registration, with the
    // changed options it watches, when there are any.
    static void DoNotify(const changed_options_t& options);

    // Forgets every handler without telling any: the options store calls it
    // when it goes away, so that handlers destroyed later leave the registry
    // alone.
    static void UnregisterAll();

    // Called with the changed options this handler watches (never empty), on
    // the GUI thread. Work that belongs on the event loop is posted there.
    virtual void OnOptionsChanged(const changed_options_t& options) = 0;

private:
    changed_options_t m_handled_options;
};
