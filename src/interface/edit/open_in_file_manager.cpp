/*
 * Hands a directory's file URL or a web address to "gio open" as a detached process. Both
 * functions go through one replaceable start hook.
 */
#include "interface/edit/open_in_file_manager.h"

#include "interface/edit/file_url.h"
#include "platform/detached_start.h"

#include <wx/utils.h>

namespace {

DesktopStartHook& CurrentHook()
{
    // A function-local static, so the hook exists on first use; it is shared by both openers and
    // by SetDesktopStartHook.
    static DesktopStartHook hook;
    return hook;
}

bool StartOnDesktop(const std::vector<std::string>& argv)
{
    // A set hook replaces the real start completely, and its answer becomes the result.
    if (CurrentHook()) {
        return CurrentHook()(argv);
    }
    return ks::platform::StartDetached(argv);
}

}  // namespace

bool OpenInFileManager(const wxString& dir)
{
    const wxString url = PathToFileUrl(dir);
    const bool started = !url.empty() && StartOnDesktop({"gio", "open", url.utf8_string()});
    if (!started) {
        wxBell();
    }
    return started;
}

bool OpenOnDesktop(const wxString& address)
{
    const bool started = !address.empty() && StartOnDesktop({"gio", "open", address.utf8_string()});
    if (!started) {
        wxBell();
    }
    return started;
}

DesktopStartHook SetDesktopStartHook(DesktopStartHook hook)
{
    // The old hook is moved out before the new one is stored. Storing an empty hook therefore
    // restores the real start.
    DesktopStartHook previous = std::move(CurrentHook());
    CurrentHook() = std::move(hook);
    return previous;
}
