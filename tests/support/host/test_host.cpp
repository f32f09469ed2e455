/*
 * Builds the test host. Each host gets a fresh options store with reconnects off, and settings
 * files are redirected into that store's settings folder. The engine context, the notification
 * dispatch, a frame and the request queue are created in that order, and the dispatch's handoffs
 * are wired to the log and the request queue. Tabs and the transfer queue are made on demand.
 * RunPending and RunUntil drive the wx event loop. The destructor undoes everything in reverse
 * order, restoring the previous settings locations last.
 */
#include "support/host/test_host.h"

#include "engine/ftp/ftp_control_socket.h"
#include "engine/kestrelon_engine.h"
#include "engine/kestrelon_engine_context.h"
#include "engine/local/local_path.h"
#include "engine/notification.h"
#include "interface/app/options.h"
#include "interface/app/settings_locations.h"
#include "interface/app/xrc_files.h"
#include "interface/queue/queue.h"
#include "interface/queue/queue_view.h"
#include "interface/tab/async_request_queue.h"
#include "interface/tab/context_manager.h"
#include "interface/tab/engine_notification_dispatch.h"
#include "interface/tab/recursive_operation.h"
#include "interface/tab/state.h"
#include "support/test_environment.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/xrc/xmlres.h>

#include <stdexcept>

#include <stdlib.h>

namespace ks::test {
namespace {

void LoadResourcesOnce()
{
    // The flag is set only after every file loaded, so a failed load throws and the next host
    // tries again.
    static bool loaded = false;
    if (loaded) {
        return;
    }
    wxXmlResource::Get()->InitAllHandlers();
    CLocalPath resources;
    resources.SetPath(wxString::FromUTF8(SourceDir() + "/resources/"));
    for (const wxString& file : XrcFilesToLoad(resources)) {
        if (!wxXmlResource::Get()->Load(file)) {
            throw std::runtime_error("cannot load " + file.utf8_string());
        }
    }
    loaded = true;
}

}  // namespace

TestHost::TestHost()
{
    LoadResourcesOnce();
    // Any earlier store is destroyed first, so Create builds a new one for this host.
    COptions::Destroy();
    COptions* options = COptions::Create(CLocalPath());
    // A failed connect is reported at once: nothing waits to retry it.
    options->SetIntOption(OPTION_RECONNECTDELAY, 0);
    options->SetIntOption(OPTION_RECONNECTCOUNT, 0);
    // Every settings kind maps to dir + kind + ".xml", e.g. "trustedcerts" gives
    // "<dir>trustedcerts.xml". The previous mapping is kept to be restored in the destructor.
    const wxString dir = options->GetStringOption(OPTION_DEFAULT_SETTINGSDIR);
    previousLocations_ = std::make_unique<SettingsLocations>(
        SetSettingsLocations({[dir](const wxString& kind) { return dir + kind + wxS(".xml"); }, {}}));

    CFtpControlSocket::Register();
    context_ = std::make_unique<CKestrelonEngineContext>(*options);
    dispatch_ = std::make_unique<CEngineNotificationDispatch>();

    frame_ = new wxFrame(nullptr, wxID_ANY, wxS("Kestrelon test host"), wxPoint(0, 0), wxSize(800, 600));
    // As the main window does: processing starts again once the user may
    // be asked (the window restored or activated).
    // The frame outlives the host by a moment (its deletion waits for the
    // idle time): its handlers ask whether the host still stands.
    frame_->Bind(wxEVT_ICONIZE, [this, alive = alive_](wxIconizeEvent& event) {
        event.Skip();
        // queue_ is checked because the handlers are bound before it exists, and the destructor
        // resets it before the frame goes.
        if (*alive && !event.IsIconized() && queue_) {
            queue_->RequestProcessing();
        }
    });
    frame_->Bind(wxEVT_ACTIVATE, [this, alive = alive_](wxActivateEvent& event) {
        event.Skip();
        if (*alive && event.GetActive() && queue_) {
            queue_->RequestProcessing();
        }
    });
    frame_->Bind(wxEVT_CLOSE_WINDOW, [this, alive = alive_](wxCloseEvent& event) {
        if (!*alive) {
            event.Skip();
            return;
        }
        // A view that refuses to shut down keeps the frame open with closed_ still false.
        if (transferQueue_ && !transferQueue_->GetQueueView()->ShutDown()) {
            event.Veto();
            return;
        }
        closed_ = true;
        // A close that cannot be vetoed is let through.
        if (event.CanVeto()) {
            // The frame belongs to the host until its destructor.
            event.Veto();
            return;
        }
        event.Skip();
    });
    frame_->Show();
    queue_ = std::make_unique<CAsyncRequestQueue>(frame_);

    // Lines are stored as UTF-8 in arrival order, which Log() and Logged() read.
    dispatch_->SetLogHandoff([this](std::unique_ptr<CLogmsgNotification> line) { log_.push_back(line->msg.utf8_string()); });
    dispatch_->SetRequestHandoff([this](CKestrelonEngine& engine, std::unique_ptr<CAsyncRequestNotification> request) {
        queue_->AddRequest(engine, std::move(request));
    });
    // The transfer queue's part, until its view exists: the file-exists
    // questions go to the request queue; the rest is not needed yet.
    dispatch_->SetQueueHandoff([this](CKestrelonEngine& engine, std::unique_ptr<CNotification> notification) {
        // Only notifications with the asyncrequest ID are forwarded, cast to that type once
        // ownership is released; all others are dropped.
        if (notification->GetID() == NotificationId::asyncrequest) {
            queue_->AddRequest(engine, std::unique_ptr<CAsyncRequestNotification>(
                                           static_cast<CAsyncRequestNotification*>(notification.release())));
        }
    });
}

TestHost::~TestHost()
{
    if (transferQueue_) {
        // Its engines go before the tabs, the request queue and the context.
        transferQueue_->Destroy();
        transferQueue_ = nullptr;
    }
    // Every tab engine leaves the request queue before DestroyAllStates, so no waiting question
    // outlives its engine.
    for (CState* state : CContextManager::Get()->GetAllStates()) {
        queue_->RemoveEngine(state->GetEngine());
    }
    CContextManager::Get()->DestroyAllStates();
    RunPending();
    queue_.reset();
    *alive_ = false;
    frame_->Destroy();
    // Lets the frame's last pending events run before the dispatch and context they might reach
    // are reset.
    RunPending();
    dispatch_.reset();
    context_.reset();
    COptions::Destroy();
    SetSettingsLocations(std::move(*previousLocations_));
}

std::string TestHost::SettingsDir() const
{
    return COptions::Get()->GetStringOption(OPTION_DEFAULT_SETTINGSDIR).utf8_string();
}

std::string TestHost::SettingsFile(const std::string& kind) const
{
    return SettingsDir() + kind + ".xml";
}

CState& TestHost::NewTab()
{
    CState* state = CContextManager::Get()->CreateState();
    // The engine reports to the shared dispatch. A tab made after Queue() gets the view at once;
    // earlier tabs get it from Queue().
    state->CreateEngine(*context_, *dispatch_);
    if (transferQueue_) {
        state->GetRecursiveOperation()->SetQueue(transferQueue_->GetQueueView());
    }
    return *state;
}

CQueue& TestHost::Queue()
{
    if (!transferQueue_) {
        // The transfer queue keeps the raw pointer of the current request queue, which is why
        // RestartRequestQueue must not follow.
        transferQueue_ = new CQueue(frame_, frame_, queue_.get());
        transferQueue_->GetQueueView()->Attach(*dispatch_, *context_);
        // What the tabs' recursive operations queue into, as the main
        // window's tabs have it.
        for (CState* state : CContextManager::Get()->GetAllStates()) {
            state->GetRecursiveOperation()->SetQueue(transferQueue_->GetQueueView());
        }
        // The sizer makes the notebook fill the frame, and the frame takes ownership of the sizer.
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(transferQueue_, 1, wxEXPAND);
        frame_->SetSizer(sizer);
        frame_->Layout();
    }
    return *transferQueue_;
}

CQueueView& TestHost::QueueView()
{
    return *Queue().GetQueueView();
}

void TestHost::DestroyEngine(CState& tab)
{
    queue_->RemoveEngine(tab.GetEngine());
    tab.DestroyEngine();
}

void TestHost::RestartRequestQueue()
{
    // Assigning deletes the old request queue along with what it held.
    queue_ = std::make_unique<CAsyncRequestQueue>(frame_);
}

bool TestHost::Connect(CState& tab, const CServer& server, std::chrono::seconds timeout)
{
    if (!tab.Connect(server, CServerPath(wxS("/")))) {
        return false;
    }
    // On timeout this returns false without asking the engine. Otherwise an idle tab still has to
    // be connected.
    return RunUntil([&tab] { return tab.IsRemoteIdle(); }, timeout) && tab.GetEngine()->IsConnected();
}

bool TestHost::Logged(const std::string& part) const
{
    for (const std::string& line : log_) {
        if (line.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void TestHost::RunPending()
{
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    // Drains the active loop's queue, then the app's posted events; with no active loop only the
    // latter run.
    while (loop && loop->Pending()) {
        loop->Dispatch();
    }
    if (wxTheApp) {
        wxTheApp->ProcessPendingEvents();
    }
}

bool TestHost::RunUntil(const std::function<bool()>& done, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        RunPending();
        // done is checked after each RunPending, so a condition already met returns true even with
        // a zero timeout.
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
            // Waits up to 10 ms for the next event instead of spinning.
            loop->DispatchTimeout(10);
        }
    }
}

void ApplyToThisProcess(const PrivateEnvironment& env)
{
    // Variables() is read before clearenv, so if it throws the environment is left untouched.
    const EnvList variables = env.Variables();
    clearenv();
    for (const auto& [name, value] : variables) {
        setenv(name.c_str(), value.c_str(), 1);
    }
}

}  // namespace ks::test
