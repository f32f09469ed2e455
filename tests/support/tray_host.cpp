/*
 * Runs trayer as the system tray on the test's display and finds its windows through X tools.
 * Start launches it and polls xdotool until the tray window is visible, keeping that id, which
 * DockedIcon needs to walk the window tree. DockedIcon reads xwininfo's tree under the tray, takes
 * the first window deeper than the first socket line, and waits until it is viewable.
 */
#include "support/tray_host.h"

#include "support/test_environment.h"

#include <sstream>

namespace ks::test {

TrayHost::TrayHost(XvfbDisplay& display)
    : display_(display), dir_(MakeTempDir("trayer")), process_(std::make_unique<PeerProcess>("trayer", dir_))
{
}

TrayHost::~TrayHost() = default;

void TrayHost::Start(const Pump& pump)
{
    process_->Start({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "24",
                     "--SetDockType", "true", "--SetPartialStrut", "true"},
                    display_.Env());
    // trayer takes the tray's selection before it maps its window.
    const bool up = PollUntil(
        [&] {
            const ProgramResult r = RunProgram({"xdotool", "search", "--onlyvisible", "--class", "^trayer$"},
                                               display_.Env(), {}, std::chrono::seconds(10), pump);
            // Keeps only the first id xdotool prints; an empty result keeps the poll going.
            window_ = r.out.substr(0, r.out.find('\n'));
            return r.exit_code == 0 && !window_.empty();
        },
        std::chrono::seconds(30), pump);
    if (!up) {
        process_->Stop();
        throw PeerError("trayer did not come up on " + display_.Name() + "\n" + process_->LogTail());
    }
}

std::string TrayHost::DockedIcon(const Pump& pump) const
{
    const auto run = [&](const std::vector<std::string>& argv) {
        return RunProgram(argv, display_.Env(), {}, std::chrono::seconds(10), pump);
    };
    std::string icon;
    const bool docked = PollUntil(
        [&] {
            // The tray holds one socket per icon; the icon's own window is
            // the socket's child, two levels below the tray's window.
            const ProgramResult tree = run({"xwininfo", "-tree", "-id", window_});
            std::istringstream lines(tree.out);
            size_t socketIndent = std::string::npos;
            for (std::string line; std::getline(lines, line);) {
                const size_t indent = line.find("0x");
                // Only lines whose first non-space text is a window id count, so xwininfo's header
                // lines are skipped.
                if (indent == std::string::npos || line.find_first_not_of(' ') != indent) {
                    continue;
                }
                // The first id line sets the socket's indent; the first deeper line is taken as
                // the icon.
                if (socketIndent == std::string::npos) {
                    socketIndent = indent;
                }
                else if (indent > socketIndent) {
                    icon = line.substr(indent, line.find(' ', indent) - indent);
                    return run({"xwininfo", "-id", icon}).out.find("IsViewable") != std::string::npos;
                }
            }
            return false;
        },
        std::chrono::seconds(30), pump);
    if (!docked) {
        throw PeerError("no icon docked in the tray on " + display_.Name());
    }
    // xwininfo prints ids in hex, and the caller gets decimal: 0x1a00003 becomes 27262979.
    return std::to_string(std::stoul(icon, nullptr, 16));
}

void TrayHost::Stop()
{
    process_->Stop();
    window_.clear();
}

}  // namespace ks::test
