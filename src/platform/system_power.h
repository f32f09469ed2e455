#pragma once

// What the client asks of the system's power management. The transfer queue
// keeps the computer from falling asleep through idleness while it works,
// and may restart, switch off or suspend it once everything is done; tests
// put a recorder in place of the real system.

#include <string>

namespace ks::platform {

enum class PowerAction
{
    reboot,
    power_off,
    suspend
};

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

    // Restarts, switches off or suspends the system now, without asking
    // the user. False when the system refused or there is nobody to ask;
    // `error` then says why.
    virtual bool RunPowerAction(PowerAction action, std::string& error) = 0;
};

}  // namespace ks::platform
