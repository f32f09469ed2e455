#include "support/xvfb_display.h"

#include "support/confined_files.h"
#include "support/process_waits.h"
#include "support/test_environment.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ks::test {
namespace {

using Clock = std::chrono::steady_clock;

// Display numbers tried, from 0 up.
constexpr int kDisplayNumbers = 1000;
// Starts that end early (a number taken between the claim and the start)
// before Start gives up.
constexpr int kEarlyEnds = 10;

// How a started program ended, from the wait status of the guard above it
// (which exits with the program's code, or 128 + the signal that ended it).
std::string HowItEnded(int status)
{
    if (WIFEXITED(status)) {
        return "exit code " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "signal " + std::to_string(WTERMSIG(status));
    }
    return "wait status " + std::to_string(status);
}

}  // namespace

XvfbDisplay::XvfbDisplay(int width, int height, XvfbStartOptions options)
    : width_(width),
      height_(height),
      options_(std::move(options)),
      dir_(MakeTempDir("display")),
      authority_(dir_ + "/Xauthority")
{
    process_ = std::make_unique<PeerProcess>("xvfb", dir_);
    process_->AddLogFile(StartLog());
}

XvfbDisplay::~XvfbDisplay()
{
    Stop();
}

void XvfbDisplay::Start()
{
    int early_ends = 0;
    std::string timed_out;  // the displays tried in vain, ":3 :4"
    int timed_out_starts = 0;
    for (int number = 0; number < kDisplayNumbers && early_ends < kEarlyEnds && timed_out_starts < kTimedOutStarts;
         ++number) {
        if (!lock_.Claim(number)) {
            continue;
        }
        const StartOutcome outcome = StartOn(number);
        if (outcome == StartOutcome::ready) {
            name_ = ":" + std::to_string(number);
            return;
        }
        lock_.Release();
        if (outcome == StartOutcome::ended) {
            ++early_ends;
        }
        else {
            ++timed_out_starts;
            timed_out += (timed_out.empty() ? ":" : " :") + std::to_string(number);
        }
    }
    if (timed_out_starts == kTimedOutStarts) {
        throw PeerError("xvfb: no display number in time on " + std::to_string(timed_out_starts) + " tries (" +
                        timed_out + "), each stopped after " + std::to_string(options_.ready_timeout.count()) +
                        " ms; where each waited is in " + StartLog() + "\n" + process_->LogTail());
    }
    throw PeerError("xvfb: no display number to start on\n" + process_->LogTail());
}

XvfbDisplay::StartOutcome XvfbDisplay::StartOn(int number)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw PeerError(std::string("pipe: ") + std::strerror(errno));
    }
    const std::string display = ":" + std::to_string(number);
    const std::string screen = std::to_string(width_) + "x" + std::to_string(height_) + "x24";
    try {
        WriteAuthority(number);
        process_->Start({options_.program, display, "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
                         "-noreset", "-auth", authority_},
                        {}, {{fds[1], 3}});
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    close(fds[1]);
    // Xvfb writes the display number once the server accepts clients.
    std::string written;
    const auto deadline = Clock::now() + options_.ready_timeout;
    while (written.empty() || written.back() != '\n') {
        pollfd pfd{fds[0], POLLIN, 0};
        if (poll(&pfd, 1, 20) > 0) {
            char buf[32];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n > 0) {
                written.append(buf, static_cast<size_t>(n));
                continue;
            }
        }
        if (!process_->Running()) {
            close(fds[0]);
            const int status = process_->Stop();
            RecordFailedStart("xvfb on " + display + " ended before it was ready (" + HowItEnded(status) + ")\n" +
                              StderrRecord());
            return StartOutcome::ended;
        }
        if (Clock::now() > deadline) {
            // Read while it still waits: the stop ends what it waits on.
            const std::string waits = DescribeWaitsBelow(process_->Pid());
            close(fds[0]);
            process_->Stop();
            RecordFailedStart("xvfb on " + display + " wrote no display number within " +
                              std::to_string(options_.ready_timeout.count()) + " ms; where it waited:\n" + waits +
                              StderrRecord());
            return StartOutcome::timed_out;
        }
    }
    close(fds[0]);
    return StartOutcome::ready;
}

std::string XvfbDisplay::StderrRecord() const
{
    // Its last lines: the next start writes a new file in its place.
    const std::string text = ReadRegularFile(process_->StderrPath(), 4096);
    return text.empty() ? "its standard error: (empty)\n" : "its standard error:\n" + text;
}

void XvfbDisplay::RecordFailedStart(const std::string& record) const
{
    std::string text = record;
    if (text.empty() || text.back() != '\n') {
        text += '\n';
    }
    std::fprintf(stderr, "%s", text.c_str());
    const int log = open(StartLog().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (log < 0) {
        return;  // the record is on standard error still
    }
    const bool whole = write(log, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(log);
    if (!whole) {
        std::fprintf(stderr, "xvfb: %s holds only part of the record above\n", StartLog().c_str());
    }
}

void XvfbDisplay::Stop()
{
    process_->Stop();
    lock_.Release();
}

void XvfbDisplay::WriteAuthority(int number) const
{
    unsigned char cookie[16];
    const int random = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    const bool read_all = random >= 0 && read(random, cookie, sizeof cookie) == static_cast<ssize_t>(sizeof cookie);
    if (random >= 0) {
        close(random);
    }
    if (!read_all) {
        throw PeerError(std::string("xvfb: no random cookie: ") + std::strerror(errno));
    }
    std::string hex;
    for (unsigned char byte : cookie) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[byte >> 4];
        hex += digits[byte & 0xf];
    }
    // A new file only this user reads, and the cookie on xauth's standard
    // input: a command line is there for every local user to read.
    unlink(authority_.c_str());
    const int file = open(authority_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) {
        throw PeerError("xvfb: cannot create " + authority_ + ": " + std::strerror(errno));
    }
    close(file);
    const ProgramResult r = RunProgram({"xauth", "-q", "-f", authority_, "source", "-"}, {},
                                       "add :" + std::to_string(number) + " MIT-MAGIC-COOKIE-1 " + hex + "\n");
    if (r.exit_code != 0) {
        throw PeerError("xvfb: xauth did not write " + authority_ + ": " + r.err);
    }
}

EnvList XvfbDisplay::Env() const
{
    return {{"DISPLAY", name_},
            {"XAUTHORITY", authority_},
            {"NO_AT_BRIDGE", "1"},
            {"GSETTINGS_BACKEND", "memory"}};
}

void XvfbDisplay::UseInThisProcess() const
{
    for (const auto& [key, value] : Env()) {
        setenv(key.c_str(), value.c_str(), 1);
    }
}

std::string XvfbDisplay::Xdotool(const std::vector<std::string>& args, const Pump& pump)
{
    return RunXdotool(args, {}, pump);
}

std::string XvfbDisplay::RunXdotool(const std::vector<std::string>& args, const std::string& input, const Pump& pump)
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    ProgramResult r = RunProgram(argv, Env(), input, std::chrono::seconds(20), pump);
    if (r.exit_code != 0) {
        std::string command;
        for (const auto& a : argv) {
            command += a + " ";
        }
        throw PeerError("xdotool failed (" + std::to_string(r.exit_code) + "): " + command + "\n" + r.err);
    }
    return r.out;
}

std::string XvfbDisplay::FindWindow(const std::string& title, std::chrono::milliseconds timeout, const Pump& pump)
{
    return FindNextWindow(title, std::string(), timeout, pump);
}

std::string XvfbDisplay::FindNextWindow(const std::string& title, const std::string& previous,
                                        std::chrono::milliseconds timeout, const Pump& pump)
{
    std::string id;
    const bool found = PollUntil(
        [&] {
            // Without --sync: xdotool would block, and a window in this
            // process could not be mapped meanwhile.
            ProgramResult r = RunProgram({"xdotool", "search", "--onlyvisible", "--name", title}, Env(), {},
                                         std::chrono::seconds(10), pump);
            if (r.exit_code != 0) {
                return false;
            }
            std::istringstream lines(r.out);
            while (std::getline(lines, id)) {
                if (!id.empty() && id != previous) {
                    return true;
                }
            }
            return false;
        },
        timeout, pump);
    if (!found) {
        throw PeerError("no visible window named \"" + title + "\" on " + name_);
    }
    return id;
}

void XvfbDisplay::Click(const std::string& window, int x, int y, const Pump& pump)
{
    // No --sync: it waits for the pointer to leave where it was, and when
    // it already is at (x, y) (a second click on the same spot) it gives up
    // only after 15 seconds. The move and the click go to the server over
    // one connection, in order, so the press lands where the pointer went.
    Xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"}, pump);
}

void XvfbDisplay::ClickAt(int x, int y, const std::string& button, const std::vector<std::string>& options,
                          const Pump& pump)
{
    // As Click: one xdotool for the move and the click, without --sync.
    std::vector<std::string> args{"mousemove", std::to_string(x), std::to_string(y), "click"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(button);
    Xdotool(args, pump);
}

void XvfbDisplay::Type(const std::string& text, const Pump& pump)
{
    if (beforeKeys_) {
        beforeKeys_();
    }
    // The text on xdotool's standard input: a command line is there for
    // every local user to read, and the text may be a password.
    RunXdotool({"type", "--delay", "5", "--file", "-"}, text, pump);
}

void XvfbDisplay::Key(const std::string& keys, const Pump& pump)
{
    if (beforeKeys_) {
        beforeKeys_();
    }
    Xdotool({"key", "--", keys}, pump);
}

std::string XvfbDisplay::Screenshot(const std::string& window, const std::string& name, const Pump& pump)
{
    const std::string path = dir_ + "/" + name + ".png";
    ProgramResult r = RunProgram({"/usr/bin/import", "-window", window, path}, Env(), {}, std::chrono::seconds(20),
                                 pump);
    if (r.exit_code != 0) {
        throw PeerError("screenshot of " + window + " failed: " + r.err);
    }
    return path;
}

bool PollUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout, const Pump& pump)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (ready()) {
            return true;
        }
        if (Clock::now() > deadline) {
            return false;
        }
        const auto pause = Clock::now() + std::chrono::milliseconds(20);
        while (Clock::now() < pause) {
            if (pump) {
                pump();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

std::pair<int, int> PngSize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char head[24] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (in.gcount() != sizeof head || std::memcmp(head, signature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) {
        throw std::runtime_error(path + " is not a PNG file");
    }
    auto be32 = [](const unsigned char* p) { return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; };
    return {be32(head + 16), be32(head + 20)};
}

}  // namespace ks::test
