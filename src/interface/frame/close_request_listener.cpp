/*
 * Wraps the platform close listener so that each close request is handed to the GUI thread, where
 * on_close runs.
 */
#include "interface/frame/close_request_listener.h"

#include "interface/app/gui_thread_events.h"

CCloseRequestListener::CCloseRequestListener(wxEvtHandler& owner, std::function<void()> on_close)
    : listener_([&owner, on_close = std::move(on_close)] { ks::gui::CallOnGuiThread(owner, on_close); })
{
}

bool CCloseRequestListener::Start(const std::string& dir_path)
{
    return listener_.Listen(dir_path);
}
