#pragma once

// Power management through systemd-logind on the system bus (GIO's D-Bus
// client): an idle inhibitor lock is a descriptor that logind hands out and
// that keeps the lock while it is open. The lock is of the "block" kind for
// "idle" only: it does not stand in the way of a suspend the user (or the
// client itself) asks for. Restart, power-off and suspend are logind's
// Reboot, PowerOff and Suspend, never interactive (logind's policy decides
// whether this user may). Without a system bus or logind nothing happens.

#include "platform/system_power.h"

#include <string>

namespace ks::platform {

class LogindPower final : public SystemPower
{
public:
    // `busAddress`: a D-Bus address; empty means the system bus
    // (DBUS_SYSTEM_BUS_ADDRESS when set).
    explicit LogindPower(std::string busAddress = {});
    // Closes an inhibitor descriptor still held.
    ~LogindPower() override;

    LogindPower(const LogindPower&) = delete;
    LogindPower& operator=(const LogindPower&) = delete;

    bool PreventIdleSleep(const std::string& who, const std::string& why) override;
    void AllowIdleSleep() override;
    bool RunPowerAction(PowerAction action, std::string& error) override;

    // The descriptor of the lock held, -1 when none.
    int InhibitorFd() const { return fd_; }

private:
    std::string busAddress_;
    int fd_{-1};
};

}  // namespace ks::platform
