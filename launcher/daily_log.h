#pragma once

// The launcher's daily log: <folder>/LOG/<%Y-%m-%d>/client.log, one line per
// call, each "%Y/%m/%d %H:%M:%S " + text + CRLF in local time. The file is
// opened, appended and closed for every line, so the window thread and the
// login worker may both write without a lock, and a line after midnight goes
// into the next day's folder. Every failure is silent.

#include <ctime>
#include <functional>
#include <string>

namespace ks::launcher {

class CDailyLog final
{
public:
    using Clock = std::function<std::time_t()>;

    // `folder` holds the "LOG" folder; `clock` gives the time of each line.
    explicit CDailyLog(std::string folder, Clock clock = &CDailyLog::SystemTime);

    // Beside the program when its folder is writable, else the user's state
    // folder (XDG_STATE_HOME/Tessaline).
    static std::string ChooseFolder(const std::string& programDir, const std::string& stateHome);

    void WriteLogLine(const std::string& text) const;

    const std::string& Folder() const { return folder_; }

private:
    static std::time_t SystemTime();

    std::string folder_;
    Clock clock_;
};

}  // namespace ks::launcher
