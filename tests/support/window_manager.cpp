#include "support/window_manager.h"

#include "support/test_environment.h"

#include <chrono>
#include <fstream>

#include <unistd.h>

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

// `text` as one word of a command line that openbox splits as the shell
// does.
std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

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
    // openbox claims the screen early in its start and reads the events of
    // that time only once the X connection next wakes it: a window mapped
    // in between stays unmanaged and unmapped while nothing else happens on
    // the display (seen under load: a tray's panel, and openbox idle in its
    // loop). Its start command runs once it handles events, so the test's
    // own windows come after that.
    const std::string running = dir_ + "/running";
    process_->Start({"openbox", "--sm-disable", "--config-file", dir_ + "/rc.xml", "--startup",
                     "/usr/bin/touch " + ShellQuoted(running)},
                    display_.Env());
    const bool started = PollUntil([&] { return access(running.c_str(), F_OK) == 0; }, std::chrono::seconds(30), pump);
    if (!started) {
        process_->Stop();
        throw PeerError("openbox did not take the screen of " + display_.Name() + "\n" + process_->LogTail());
    }
}

void WindowManager::Stop()
{
    process_->Stop();
}

}  // namespace ks::test
