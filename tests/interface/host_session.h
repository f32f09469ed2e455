#pragma once

// A test host inside the test process: the process's GUI (gui_session.h,
// so dialog_driver.h drives the host's dialogs) started through a private
// environment, which the test may add to (its CA, other variables).
//
//   ks::test::TestCertificates certs;
//   ks::test::StartHostGui([&](ks::test::PrivateEnvironment& env) { env.Trust(certs); });
//   ks::test::TestHost host;
//   CState& tab = host.NewTab();

#include "dialog_driver.h"
#include "gui_session.h"

#include "support/host/test_host.h"
#include "support/private_environment.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace ks::test {

// Each test case runs in a process of its own, so the first call starts the
// GUI in the environment it makes; a later call in the same process (a run
// of several cases by hand) applies its environment over the running GUI.
inline GuiSession& StartHostGui(const std::function<void(PrivateEnvironment&)>& configure = {})
{
    const auto apply = [configure](XvfbDisplay& display) {
        PrivateEnvironment env;
        env.UseDisplay(display);
        if (configure) {
            configure(env);
        }
        ApplyToThisProcess(env);
    };
    static bool started = false;
    if (started) {
        apply(GuiSession::Get().Display());
        return GuiSession::Get();
    }
    GuiSession::BeforeGtk() = apply;
    started = true;
    return GuiSession::Get();
}

// Runs `action` on the test's thread while a watcher checks that no modal
// dialog opens; one that does is cancelled. Returns its title, empty when
// none opened.
inline std::string WithoutDialog(const std::function<void()>& action)
{
    std::atomic<bool> done{false};
    std::atomic<bool> finished{false};
    std::string opened;
    std::thread watcher([&] {
        while (!done) {
            const std::string title = AskGui<std::string>([] {
                wxDialog* dialog = TopModalDialog();
                if (!dialog) {
                    return std::string();
                }
                dialog->EndModal(wxID_CANCEL);
                return dialog->GetTitle().utf8_string();
            });
            if (!title.empty() && opened.empty()) {
                opened = title;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        finished = true;
    });
    action();
    done = true;
    // The watcher's last question needs the GUI thread.
    while (!finished) {
        PumpOnce();
        wxEventLoopBase::GetActive()->DispatchTimeout(10);
    }
    watcher.join();
    return opened;
}

}  // namespace ks::test
