#include "support/window_manager.h"

#include "support/test_environment.h"

#include <fstream>

namespace ks::test {
namespace {

// Focus follows clicks and new windows; no key bindings, so every key a
// test sends reaches the window; one desktop; no session, no menus.
const char kConfig[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <menu><file>@DIR@/menu.xml</file></menu>
  <keyboard></keyboard>
  <mouse>
    <context name="Frame">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
  </mouse>
</openbox_config>
)";

const char kMenu[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_menu xmlns="http://openbox.org/3.4/menu"><menu id="root-menu" label="Menu"/></openbox_menu>
)";

}  // namespace

WindowManager::WindowManager(XvfbDisplay& display)
    : display_(display), dir_(MakeTempDir("openbox")),
      process_(std::make_unique<PeerProcess>("openbox", dir_))
{
}

WindowManager::~WindowManager() = default;

void WindowManager::Start(const Pump& pump)
{
    std::string config = kConfig;
    config.replace(config.find("@DIR@"), 5, dir_);
    std::ofstream(dir_ + "/rc.xml") << config;
    std::ofstream(dir_ + "/menu.xml") << kMenu;
    process_->Start({"openbox", "--sm-disable", "--config-file", dir_ + "/rc.xml"}, display_.Env());

    // A window manager announces itself on the root window.
    const bool managing = PollUntil(
        [&] {
            const ProgramResult r =
                RunProgram({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, display_.Env(), {}, std::chrono::seconds(10));
            return r.exit_code == 0 && r.out.find("window id") != std::string::npos;
        },
        std::chrono::seconds(30), pump);
    if (!managing) {
        process_->Stop();
        throw PeerError("openbox did not take the screen of " + display_.Name() + "\n" + process_->LogTail());
    }
}

void WindowManager::Stop()
{
    process_->Stop();
}

}  // namespace ks::test
