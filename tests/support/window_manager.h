#pragma once

// A window manager on a test's Xvfb display (openbox with a throw-away
// configuration in the test's folder), for gui tests that maximise,
// minimise, activate or restore windows. Declare it after the display: it
// stops before the display does.

#include "support/peer_process.h"
#include "support/xvfb_display.h"

#include <memory>
#include <string>

namespace ks::test {

class WindowManager final
{
public:
    explicit WindowManager(XvfbDisplay& display);
    ~WindowManager();

    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Starts openbox on the (started) display; returns once it handles
    // events. Throws PeerError when it does not come up.
    void Start(const Pump& pump = {});
    void Stop();

private:
    XvfbDisplay& display_;
    std::string dir_;
    std::unique_ptr<PeerProcess> process_;
};

}  // namespace ks::test
