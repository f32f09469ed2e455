#pragma once

// A system tray on a test's Xvfb display (trayer), so that tray icons have
// a host: with it running wxTaskBarIcon::IsAvailable() answers true, without
// it false. It docks beside a window manager when one runs. Declare it after
// the display: it stops before the display does.

#include "support/peer_process.h"
#include "support/xvfb_display.h"

#include <memory>
#include <string>

namespace ks::test {

class TrayHost final
{
public:
    explicit TrayHost(XvfbDisplay& display);
    ~TrayHost();

    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    // Starts trayer on the (started) display; returns once it owns the
    // tray. Throws PeerError when it does not come up.
    void Start(const Pump& pump = {});
    void Stop();

    // The tray's own window (xdotool id).
    const std::string& Window() const { return window_; }

    // The window of the first icon docked in the tray, once it is shown
    // there (a click on it reaches the icon's owner). Throws PeerError when
    // no icon docks in time.
    std::string DockedIcon(const Pump& pump = {}) const;

private:
    XvfbDisplay& display_;
    std::string dir_;
    std::string window_;
    std::unique_ptr<PeerProcess> process_;
};

}  // namespace ks::test
