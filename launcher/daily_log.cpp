/*
 * Appends time-stamped lines to a file per day. WriteLogLine reads the injected clock once,
 * derives the day folder from that reading, creates the folder, then opens, writes and closes
 * client.log for each line. ChooseFolder picks the root folder before construction.
 */
#include "daily_log.h"

#include "platform/xdg_dirs.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace ks::launcher {
namespace {

std::string FormatLocal(std::time_t when, const char* format)
{
    std::tm local{};
    localtime_r(&when, &local);
    char buf[64];
    // strftime returns 0 when the result does not fit in the 64 bytes, so an overlong format
    // yields an empty string.
    size_t n = std::strftime(buf, sizeof(buf), format, &local);
    return std::string(buf, n);
}

void WriteAll(int fd, const std::string& data)
{
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        // An interrupted write is retried. Any other error, or a write of zero bytes, gives up and
        // leaves the line partly written.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

CDailyLog::CDailyLog(std::string folder, Clock clock)
    : folder_(std::move(folder))
    , clock_(std::move(clock))
{
}

std::string CDailyLog::ChooseFolder(const std::string& programDir, const std::string& stateHome)
{
    // access checks write permission for the real user. An empty programDir goes straight to the
    // state folder.
    if (!programDir.empty() && access(programDir.c_str(), W_OK) == 0) {
        return programDir;
    }
    return stateHome + "/Tessaline";
}

std::time_t CDailyLog::SystemTime()
{
    return std::time(nullptr);
}

void CDailyLog::WriteLogLine(const std::string& text) const
{
    // One reading of the clock names both the folder and the line.
    const std::time_t now = clock_();
    const std::string dayFolder = folder_ + "/LOG/" + FormatLocal(now, "%Y-%m-%d");
    // Its result is not checked; if the folder is missing, the open below fails and the line is
    // dropped.
    platform::MakeDirs(dayFolder, 0755);

    const std::string path = dayFolder + "/client.log";
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd == -1) {
        return;
    }
    // One write per line keeps lines of two threads from interleaving.
    WriteAll(fd, FormatLocal(now, "%Y/%m/%d %H:%M:%S ") + text + "\r\n");
    close(fd);
}

}  // namespace ks::launcher
