#pragma once

#include <wx/string.h>

#include <functional>
#include <string>
#include <vector>

// Shows a local directory in the desktop's file manager: its file URL goes to
// the desktop's default handler ("gio open", started detached). Beeps and
// returns false when the path has no URL or the handler cannot be started.
bool OpenInFileManager(const wxString& dir);

// Tests see what would be handed to the desktop: the hook receives the
// command instead of its start and answers whether it started. An empty
// hook restores the start. Returns the previous hook.
using DesktopStartHook = std::function<bool(const std::vector<std::string>& argv)>;
DesktopStartHook SetDesktopStartHook(DesktopStartHook hook);

// Opens an address (a web page) with the desktop's default handler ("gio
// open", started detached, through the hook above). Beeps and returns false
// when it cannot be started.
bool OpenOnDesktop(const wxString& address);
