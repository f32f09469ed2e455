#pragma once

// Keeps the computer from falling asleep through idleness while the client
// works: while the transfer queue processes or any tab is busy, one request
// to stay awake is in force; when everything is idle it is withdrawn. The
// option "Prevent idle sleep" is read only when a request is about to be
// made. One instance for the program, listening to every tab.

#include "interface/tab/state_event_handler.h"

#include "platform/system_power.h"

#include <functional>
#include <memory>
#include <string>

class CPowerManagement final : public CStateEventHandler
{
public:
    // Whether the transfer queue processes now.
    using QueueProcessing = std::function<bool()>;

    // Creates the one instance when none exists; a second call does
    // nothing. `power`: the system's power management, logind when none is
    // given.
    static void Create(QueueProcessing queueProcessing, std::unique_ptr<ks::platform::SystemPower> power = {});
    // Deletes the instance, if any; a request in force ends with it.
    static void Destroy();
    static CPowerManagement* Get();

    // Restarts, switches off or suspends the computer through the
    // instance's system power (logind without an instance). False, with
    // `error` saying why, when that was refused.
    static bool RunPowerAction(ks::platform::PowerAction action, std::string& error);

    ~CPowerManagement() override;

    bool KeptAwake() const { return m_keptAwake; }

protected:
    void OnStateChange(CState* state, t_statechange_notifications notification, const wxString& data,
                       const void* data2) override;

private:
    CPowerManagement(QueueProcessing queueProcessing, std::unique_ptr<ks::platform::SystemPower> power);

    bool IsBusy() const;

    QueueProcessing m_queueProcessing;
    std::unique_ptr<ks::platform::SystemPower> m_power;
    bool m_keptAwake{};
};
