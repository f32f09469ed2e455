#pragma once

// Counts the system beeps rung on the test's X display: GTK rings the bell
// through the keyboard extension, which tells every client that asked for
// its bell events. A connection of its own, so the GUI's is left alone.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <stdexcept>

namespace ks::test {

class BellListener
{
public:
    BellListener()
    {
        display_ = XOpenDisplay(std::getenv("DISPLAY"));
        int major = XkbMajorVersion;
        int minor = XkbMinorVersion;
        int opcode = 0;
        int error = 0;
        if (!display_ || !XkbQueryExtension(display_, &opcode, &event_, &error, &major, &minor)) {
            throw std::runtime_error("no display with the keyboard extension");
        }
        XkbSelectEvents(display_, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
        XSync(display_, False);
    }
    ~BellListener() { XCloseDisplay(display_); }

    BellListener(const BellListener&) = delete;
    BellListener& operator=(const BellListener&) = delete;

    // The beeps so far (reads what the server has sent, without waiting).
    int Count()
    {
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == event_ && reinterpret_cast<XkbEvent&>(event).any.xkb_type == XkbBellNotify) {
                ++count_;
            }
        }
        return count_;
    }

private:
    Display* display_{};
    int event_{};
    int count_{};
};

}  // namespace ks::test

// Xlib's short macro names would clash with the code that follows.
#undef None
#undef Status
#undef Bool
#undef True
#undef False
#undef Success
#undef Always
