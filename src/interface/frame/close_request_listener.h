#pragma once

// A running client's end of the `close` channel: a start with --close by the
// same user asks it to end. The request arrives on the listener's thread and
// is handed to the GUI thread, where `on_close` runs; the main window closes
// there without a veto (its forced close).

#include "platform/close_listener.h"

#include <functional>
#include <string>

class wxEvtHandler;

class CCloseRequestListener final
{
public:
    // `on_close` runs on the GUI thread, through `owner`'s deferred calls;
    // the listener must not outlive the owner.
    CCloseRequestListener(wxEvtHandler& owner, std::function<void()> on_close);

    // Starts listening in the channel's directory (the user's by default);
    // false when the channel cannot be used.
    bool Start(const std::string& dir_path = ks::platform::CloseChannelDir::UserPath());

private:
    ks::platform::CloseListener listener_;
};
