/*
 * Keeps one process-wide instance that listens to queue-processing and remote-idle notifications
 * and holds at most one idle-sleep request through a SystemPower backend. Each notification
 * re-evaluates the whole client: the queue callback plus every tab's remote state. The constructor
 * registers with the context manager, so Create needs that manager to exist already.
 */
#include "interface/queue/power_management.h"

#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/tab/context_manager.h"
#include "interface/tab/state.h"
#include "platform/logind_power.h"

#include <wx/intl.h>

namespace {

CPowerManagement* g_instance{};

}  // namespace

void CPowerManagement::Create(QueueProcessing queueProcessing, std::unique_ptr<ks::platform::SystemPower> power)
{
    // A second Create keeps the first instance; the callback and power object passed to it are
    // dropped when this call returns.
    if (g_instance) {
        return;
    }
    if (!power) {
        power = std::make_unique<ks::platform::LogindPower>();
    }
    g_instance = new CPowerManagement(std::move(queueProcessing), std::move(power));
}

void CPowerManagement::Destroy()
{
    delete g_instance;
    g_instance = nullptr;
}

CPowerManagement* CPowerManagement::Get()
{
    return g_instance;
}

bool CPowerManagement::RunPowerAction(ks::platform::PowerAction action, std::string& error)
{
    if (g_instance) {
        return g_instance->m_power->RunPowerAction(action, error);
    }
    // Without an instance, a temporary logind backend serves this single call.
    ks::platform::LogindPower power;
    return power.RunPowerAction(action, error);
}

CPowerManagement::CPowerManagement(QueueProcessing queueProcessing, std::unique_ptr<ks::platform::SystemPower> power)
    : CStateEventHandler(nullptr)
    , m_queueProcessing(std::move(queueProcessing))
    , m_power(std::move(power))
{
    CContextManager::Get()->RegisterHandler(this, STATECHANGE_QUEUEPROCESSING, false, false);
    CContextManager::Get()->RegisterHandler(this, STATECHANGE_REMOTE_IDLE, false, false);
}

CPowerManagement::~CPowerManagement() = default;

bool CPowerManagement::IsBusy() const
{
    // An empty callback counts as a queue that is not processing.
    if (m_queueProcessing && m_queueProcessing()) {
        return true;
    }
    // One tab whose remote side is not idle is enough to count as busy.
    for (const CState* state : CContextManager::Get()->GetAllStates()) {
        if (!state->IsRemoteIdle()) {
            return true;
        }
    }
    return false;
}

void CPowerManagement::OnStateChange(CState*, t_statechange_notifications, const wxString&, const void*)
{
    if (IsBusy()) {
        // An existing request is not renewed, so at most one is ever in force.
        if (m_keptAwake || !COptions::Get()->GetIntOption(OPTION_PREVENT_IDLESLEEP)) {
            return;
        }
        m_keptAwake = true;
        m_power->PreventIdleSleep("Kestrelon", _("Files are being transferred").utf8_string());
    }
    else if (m_keptAwake) {
        m_keptAwake = false;
        m_power->AllowIdleSleep();
    }
}
