#include "support/tray_host.h"

#include "support/test_environment.h"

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
            window_ = r.out.substr(0, r.out.find('\n'));
            return r.exit_code == 0 && !window_.empty();
        },
        std::chrono::seconds(30), pump);
    if (!up) {
        process_->Stop();
        throw PeerError("trayer did not come up on " + display_.Name() + "\n" + process_->LogTail());
    }
}

void TrayHost::Stop()
{
    process_->Stop();
    window_.clear();
}

}  // namespace ks::test
