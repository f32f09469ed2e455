#pragma once

// What one login does, apart from the window: the checks on the window
// thread before the request, then the request, the answer and the start of
// the client on the worker thread. Every step leaves its line in the daily
// log; the password never does (it stands there as "******").

#include "daily_log.h"

#include <atomic>
#include <optional>
#include <string>

namespace ks::launcher {

struct t_loginCheck
{
    bool proceed{false};        // go on with the request
    std::string status;         // what the status line shows now
    std::string address;        // the service address, when proceeding
};

struct t_loginOutcome
{
    bool clientStarted{false};  // the window closes
    bool cancelled{false};      // the window went away meanwhile: nothing to show
    std::optional<std::string> status;  // new status text, if any
    std::string statusDetail;   // what a short status leaves out (its tooltip)
};

class CLoginFlow final
{
public:
    CLoginFlow(const CDailyLog& log, std::string programDir);

    // Window thread, before the request: logs what was typed, refuses an
    // empty user name or password, reads the service address.
    t_loginCheck Check(const std::string& user, const std::string& password) const;

    // Worker thread: sends the request, reads the answer, and on success
    // starts the client; a client that cannot be started is a status.
    t_loginOutcome Run(const std::string& address, const std::string& user, const std::string& password,
                       const std::atomic<bool>* cancel = nullptr) const;

private:
    void Log(const std::string& text) const { log_.WriteLogLine(text); }

    const CDailyLog& log_;
    std::string programDir_;
};

}  // namespace ks::launcher
