#pragma once

// Tabs as the main window makes them, without a window: an options store on
// the test's own settings folder, the process's one engine context, the
// engine notification dispatch, tab states with engines, and an event loop
// that a test runs until a condition holds (the active one of a GUI test,
// else a console loop of its own). Plus a handler that records what it
// hears.

#include "engine/kestrelon_engine_context.h"
#include "engine/local/local_path.h"
#include "engine/server.h"
#include "interface/app/options.h"
#include "interface/tab/command_queue.h"
#include "interface/tab/context_manager.h"
#include "interface/tab/engine_notification_dispatch.h"
#include "interface/tab/state.h"
#include "interface/tab/state_event_handler.h"
#include "interface_test_support.h"

#include <wx/evtloop.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ks::test {

// What one handler heard, in order.
class RecordingHandler final : public CStateEventHandler
{
public:
    struct Heard
    {
        CState* state;
        t_statechange_notifications notification;
        std::string data;
        const void* data2;
    };

    // `journal`: a list shared by several recorders (and hand-offs), which
    // gets "<name>:<number>" for each call.
    explicit RecordingHandler(CState* state = nullptr, std::vector<std::string>* journal = nullptr,
                              std::string name = "handler")
        : CStateEventHandler(state)
        , journal_(journal)
        , name_(std::move(name))
    {
    }

    void OnStateChange(CState* state, t_statechange_notifications notification, const wxString& data,
                       const void* data2) override
    {
        heard.push_back({state, notification, data.utf8_string(), data2});
        if (journal_) {
            journal_->push_back(name_ + ":" + std::to_string(notification));
        }
    }

    int Count(t_statechange_notifications notification) const
    {
        int n = 0;
        for (const Heard& h : heard) {
            n += h.notification == notification;
        }
        return n;
    }

    std::vector<Heard> heard;

private:
    std::vector<std::string>* journal_;
    std::string name_;
};

// Receives the grants of lent engines, as the transfer queue does.
class GrantRecorder final : public wxEvtHandler
{
public:
    GrantRecorder()
    {
        Bind(ksEVT_ENGINE_LENT, [this](wxCommandEvent& event) { ids.push_back(event.GetId()); });
    }
    std::vector<int> ids;
};

class TabHost
{
public:
    TabHost()
    {
        // A GUI test started wxWidgets already, and keeps it.
        if (!wxAppConsole::GetInstance()) {
            EnsureWx();
        }
        const std::string root = MakeTempDir("tab-host");
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        COptions::Destroy();
        COptions* options = COptions::Create(CLocalPath());
        // A failed connect holds no later connect back, and is not retried.
        options->SetIntOption(OPTION_RECONNECTDELAY, 0);
        options->SetIntOption(OPTION_RECONNECTCOUNT, 0);
        context_ = std::make_unique<CKestrelonEngineContext>(*options);
        loop_ = wxEventLoopBase::GetActive();
        if (!loop_) {
            ownLoop_ = std::make_unique<wxConsoleEventLoop>();
            activator_ = std::make_unique<wxEventLoopActivator>(ownLoop_.get());
            loop_ = ownLoop_.get();
        }
    }

    ~TabHost()
    {
        CContextManager::Get()->DestroyAllStates();
        RunPending();
        dispatch_.reset();
        context_.reset();
        activator_.reset();
        ownLoop_.reset();
        COptions::Destroy();
        ProcessPendingEvents();
    }

    TabHost(const TabHost&) = delete;
    TabHost& operator=(const TabHost&) = delete;

    // A new tab state with its engine.
    CState& NewTab()
    {
        CState* state = CContextManager::Get()->CreateState();
        state->CreateEngine(*context_, *dispatch_);
        return *state;
    }

    CEngineNotificationDispatch& Dispatch() { return *dispatch_; }
    CKestrelonEngineContext& Context() { return *context_; }

    // Runs what is pending: queued events, engine events among them.
    void RunPending()
    {
        while (loop_->Pending()) {
            loop_->Dispatch();
        }
        ProcessPendingEvents();
    }

    // Runs the event loop until `done` holds; false when it still does not
    // after `timeout`, which only bounds a failure: a log-on to a peer on a
    // machine loaded with sanitized test processes can take half a minute.
    bool RunUntil(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            RunPending();
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            loop_->DispatchTimeout(10);
        }
    }

private:
    std::unique_ptr<CKestrelonEngineContext> context_;
    std::unique_ptr<wxConsoleEventLoop> ownLoop_;
    std::unique_ptr<wxEventLoopActivator> activator_;
    wxEventLoopBase* loop_{nullptr};
    std::unique_ptr<CEngineNotificationDispatch> dispatch_{std::make_unique<CEngineNotificationDispatch>()};
};

inline CServer FtpServer(const wxString& host, unsigned int port, const wxString& user = "user",
                         const wxString& pass = "secret", ServerProtocol protocol = FTP)
{
    CServer server;
    server.SetProtocol(protocol);
    server.SetHost(host, port);
    server.SetLogonType(NORMAL);
    server.SetUser(user, pass);
    return server;
}

}  // namespace ks::test
