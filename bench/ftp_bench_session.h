#pragma once

// One engine driven command by command for the FTP benchmarks, the
// server's certificate trusted when it verifies.

#include "bench_common.h"

#include "engine/ftp/ftp_control_socket.h"
#include "engine/kestrelon_engine_context.h"
#include "engine/notification.h"
#include "engine/option_index.h"
#include "engine/reply_codes.h"

#include "engine/support/engine_harness.h"
#include "engine/support/memory_options.h"

#include <functional>
#include <memory>

namespace ks::bench {

class CBenchFtpEngine
{
public:
    CBenchFtpEngine()
    {
        options.SetIntOption(OPTION_RECONNECTCOUNT, 0);
        CFtpControlSocket::Register();
    }

    // The reply code of one command; certificates are trusted when they
    // verify, other notifications are dropped (after `observer` saw them).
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
                if (observer) {
                    observer(*notification);
                }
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
            harness.events.WaitBeyond(seen, idle ? idle() : 50);
        }
    }

    void Connect(const CServer& server)
    {
        if (Run(CConnectCommand(server, false)) != KS_REPLY_OK) {
            Fail("cannot log on");
        }
    }

    // Optional: sees every notification; runs between waits and returns the
    // longest wait (ms) before it wants to run again.
    std::function<void(const CNotification&)> observer;
    std::function<int()> idle;

    ks::test::CMemoryOptions options;
    CKestrelonEngineContext context{options};
    ks::test::CEngineHarness harness{context};
};

}  // namespace ks::bench
