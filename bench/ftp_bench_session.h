#pragma once

// What the FTP benchmarks share: failing loudly, timing curl as its own
// process, and one engine driven command by command with the server's
// certificate trusted when it verifies.

#include "engine/ftp_control_socket.h"
#include "engine/kestrelon_engine_context.h"
#include "engine/notification.h"
#include "engine/option_index.h"
#include "engine/reply_codes.h"

#include "engine/support/engine_harness.h"
#include "engine/support/memory_options.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ks::bench {

using Clock = std::chrono::steady_clock;

struct Cost
{
    double wall{0};
    double cpu{0};  // user + system seconds of the process that moved the data
};

[[noreturn]] inline void Fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

inline double CpuSeconds(const rusage& r)
{
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// This process's CPU time so far.
inline double CpuSeconds()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return CpuSeconds(r);
}

inline double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// curl (the first argument names it) as its own process, timed with its own
// CPU use; a failing run ends the benchmark.
inline Cost Curl(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        Fail("curl failed");
    }
    return {Seconds(start), CpuSeconds(usage)};
}

class CBenchFtpEngine
{
public:
    CBenchFtpEngine()
    {
        options.SetIntOption(OPTION_RECONNECTCOUNT, 0);
        CFtpControlSocket::Register();
    }

    // The reply code of one command; certificates are trusted when they
    // verify, other notifications are dropped.
    int Run(const CCommand& command)
    {
        if (harness.engine.Execute(command) != KS_REPLY_WOULDBLOCK) {
            return -1;
        }
        for (;;) {
            const int seen = harness.events.Count();
            harness.Drain();
            harness.log.clear();
            for (auto& notification : harness.backlog) {
                if (notification->GetID() == NotificationId::operation) {
                    const int code = static_cast<COperationNotification&>(*notification).nReplyCode;
                    harness.backlog.clear();
                    return code;
                }
                if (notification->GetID() == NotificationId::asyncrequest) {
                    std::unique_ptr<CAsyncRequestNotification> request(
                        static_cast<CAsyncRequestNotification*>(notification.release()));
                    if (request->GetRequestID() == RequestId::certificate) {
                        auto& certificate = static_cast<CCertificateNotification&>(*request);
                        certificate.SetTrusted(certificate.IsVerified());
                    }
                    harness.engine.SetAsyncRequestReply(request);
                }
            }
            harness.backlog.clear();
            harness.events.WaitBeyond(seen, 50);
        }
    }

    void Connect(const CServer& server)
    {
        if (Run(CConnectCommand(server, false)) != KS_REPLY_OK) {
            Fail("cannot log on");
        }
    }

    ks::test::CMemoryOptions options;
    CKestrelonEngineContext context{options};
    ks::test::CEngineHarness harness{context};
};

}  // namespace ks::bench
