#pragma once

// The test host: what the client's main window makes for its tabs, and
// nothing more, for gui and peer tests that need real engines behind real
// windows. It holds
//   - a frame of its own ("Kestrelon test host"), the parent of every
//     dialog and the window whose state the request queue watches;
//   - the options store (COptions::Create) on the settings folder that
//     XDG_CONFIG_HOME names (the test's own; see ApplyToThisProcess), and
//     the settings files ("trustedcerts.xml", ...) in that folder;
//   - one CKestrelonEngineContext over the options, FTP registered;
//   - the CEngineNotificationDispatch that every tab engine reports to,
//     with its log lines kept (Log()) and its questions handed to
//   - the CAsyncRequestQueue, which asks the user in dialogs. Until the
//     transfer queue's view exists, the file-exists questions of the tab
//     engines go to the request queue as well;
//   - tabs (NewTab()): CState with its engine and command queue (and,
//     once the queue exists, its recursive operation queueing into it);
//   - on request (Queue()), the transfer queue's notebook filling the
//     frame, its view attached to the dispatch and the engine context as
//     the main window attaches it. The frame's close then runs the view's
//     ShutDown(): refused while transfers end, and Closed() once it agreed
//     (the frame itself stays for the host's destructor).
// Everything else (the queue view, file lists, status bar ...) a test adds
// on the frame itself, or the host gains it in small steps as those parts
// arrive. It runs inside a test process whose GUI is started (gui_session.h
// with StartHostGui() in tests/interface/host_session.h), or as its own
// process (the program ks_test_host, test_host_process.h) for tests that
// restart or kill it.

#include "support/private_environment.h"

#include <wx/string.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CAsyncRequestQueue;
class CQueue;
class CQueueView;
class CEngineNotificationDispatch;
class CKestrelonEngine;
class CKestrelonEngineContext;
class CServer;
class CState;
class wxFrame;
struct SettingsLocations;

namespace ks::test {

class TestHost final
{
public:
    // Needs wxWidgets' GUI started with an active event loop; loads the
    // client's XRC resources once.
    TestHost();
    // Takes every tab engine out of the request queue first, then destroys
    // the tabs, the queue, the frame, the dispatch, the context and the
    // options store, in that order.
    ~TestHost();

    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    wxFrame& Frame() { return *frame_; }
    CKestrelonEngineContext& Context() { return *context_; }
    CEngineNotificationDispatch& Dispatch() { return *dispatch_; }
    CAsyncRequestQueue& RequestQueue() { return *queue_; }

    // The settings folder, with a trailing "/".
    std::string SettingsDir() const;
    // The full name of one of its files: SettingsFile("trustedcerts").
    std::string SettingsFile(const std::string& kind) const;

    // A new tab state with its engine.
    CState& NewTab();

    // The transfer queue's notebook, made on the first call (it loads the
    // stored queue). Do not restart the request queue after this.
    CQueue& Queue();
    CQueueView& QueueView();
    // The frame was closed and the queue agreed to it.
    bool Closed() const { return closed_; }
    // Destroys a tab's engine as the window's close sequence does: its
    // waiting questions leave the request queue first.
    void DestroyEngine(CState& tab);
    // A request queue as a later run makes it: nothing of the run's trust
    // or defaults left (the old one's dialogs must be closed).
    void RestartRequestQueue();

    // Connects the tab and runs until it is idle again; true when it is
    // connected then.
    bool Connect(CState& tab, const CServer& server, std::chrono::seconds timeout = std::chrono::seconds(60));

    // Every log line of the tab engines, in order.
    const std::vector<std::string>& Log() const { return log_; }
    bool Logged(const std::string& part) const;

    // Runs what is pending (queued events, engine events among them).
    void RunPending();
    // Runs the event loop until `done` holds; false when it still does not
    // after `timeout`. Dialogs the request queue opens run inside.
    bool RunUntil(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(60));

private:
    std::unique_ptr<SettingsLocations> previousLocations_;
    std::unique_ptr<CKestrelonEngineContext> context_;
    std::unique_ptr<CEngineNotificationDispatch> dispatch_;
    wxFrame* frame_{};
    std::unique_ptr<CAsyncRequestQueue> queue_;
    CQueue* transferQueue_{};
    bool closed_{};
    // False once the destructor let go of the frame.
    std::shared_ptr<bool> alive_{std::make_shared<bool>(true)};
    std::vector<std::string> log_;
};

// Replaces this process's whole environment by the private environment's
// (for a host inside the test process: call it before GTK starts, as
// StartHostGui does). Throws EnvironmentRefused as PrivateEnvironment's
// Start does, changing nothing then.
void ApplyToThisProcess(const PrivateEnvironment& env);

}  // namespace ks::test
