#pragma once

// What the client asks of the system's power management. The transfer queue
// keeps the computer from falling asleep through idleness while it works;
// tests put a recorder in place of the real system.

#include <string>

namespace ks::platform {

class SystemPower
{
public:
    virtual ~SystemPower() = default;

    // Asks that the system not sleep because the user is idle, until
    // AllowIdleSleep. `who` and `why` are shown to the user by the system's
    // tools. False when there is nobody to ask; that is no error.
    virtual bool PreventIdleSleep(const std::string& who, const std::string& why) = 0;
    // Withdraws the request; nothing when none is in force.
    virtual void AllowIdleSleep() = 0;
};

}  // namespace ks::platform
