#pragma once

// One engine connected to an HTTP or HTTPS server, as the updater drives it:
// downloads one at a time into a file or into memory, certificate requests
// answered the way the main interface answers them (a verified chain is
// trusted; the test may decide otherwise), file-exists questions answered by
// a rule the test sets, and what came back: data blocks, certificate
// requests, transfer status and the log.

#include "engine/http/http_control_socket.h"
#include "engine/kestrelon_engine_context.h"
#include "engine/notification.h"
#include "engine/option_index.h"
#include "engine/server.h"
#include "engine/transfer_status.h"

#include "engine/support/engine_harness.h"
#include "engine/support/memory_options.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ks::test {

class CHttpClientSession
{
public:
    struct CertificateRequest
    {
        wxString host;
        int port;
        bool verified;
        unsigned int failures;
    };

    CHttpClientSession()
    {
        options.SetIntOption(OPTION_RECONNECTCOUNT, 0);
        options.SetIntOption(OPTION_LOGGING_SHOW_DETAILED_LOGS, 1);
    }

    void Connect(ServerProtocol protocol, int port, const wxString& host = "127.0.0.1")
    {
        server = CServer();
        server.SetProtocol(protocol);
        ASSERT_TRUE(server.SetHost(host, static_cast<unsigned>(port)));
        ASSERT_EQ(Run(CConnectCommand(server, false)), KS_REPLY_OK);
    }

    // `remote` is the path on the server ("/dir/name"); an empty `local`
    // downloads into memory (Blocks()).
    int Download(const std::string& local, const std::string& remote)
    {
        const size_t slash = remote.rfind('/');
        const wxString dir = wxString::FromUTF8(remote.substr(0, slash + 1).c_str());
        const wxString name = wxString::FromUTF8(remote.substr(slash + 1).c_str());
        t_transferSettings settings;
        return Run(CFileTransferCommand(wxString::FromUTF8(local.c_str()), CServerPath(dir), name, true, settings));
    }

    // Runs a command to its end; the reply code, -1 on a time-out.
    int Run(const CCommand& command)
    {
        const int submitted = harness.engine.Execute(command);
        if (submitted != KS_REPLY_WOULDBLOCK) {
            return submitted;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            AnswerQuestions();
            if (auto operation = harness.WaitFor<COperationNotification>(NotificationId::operation, 20)) {
                AnswerQuestions();
                TakeBacklog();
                return operation->nReplyCode;
            }
        }
        return -1;
    }

    // The downloaded blocks, one per data notification, in order.
    std::string Joined() const
    {
        std::string all;
        for (const auto& b : blocks) {
            all += b;
        }
        return all;
    }

    bool Logged(const wxString& line) { return harness.Logged(line); }

    std::vector<wxString> LogLinesStartingWith(const wxString& prefix) { return harness.LogLinesStartingWith(prefix); }

    // Decides the answer to a certificate request; unset: trusted when
    // verified, as the main interface answers without asking.
    std::function<bool(const CCertificateNotification&)> trust;
    std::optional<CFileExistsNotification::OverwriteAction> fileExistsAnswer;

    std::vector<CertificateRequest> certificates;
    std::vector<std::string> blocks;
    // Every valid transfer status the engine sent, in order.
    std::vector<CTransferStatus> statuses;
    int fileExistsQuestions{0};

    CMemoryOptions options;
    CKestrelonEngineContext context{options};
    CEngineHarness harness{context};
    CServer server;

private:
    void AnswerQuestions()
    {
        while (auto request = harness.WaitFor<CAsyncRequestNotification>(NotificationId::asyncrequest, 0)) {
            if (request->GetRequestID() == RequestId::certificate) {
                auto& certificate = static_cast<CCertificateNotification&>(*request);
                certificates.push_back({certificate.GetHost(), certificate.GetPort(), certificate.IsVerified(),
                                        certificate.GetVerifyFailures()});
                certificate.SetTrusted(trust ? trust(certificate) : certificate.IsVerified());
                EXPECT_TRUE(harness.engine.SetAsyncRequestReply(request));
                continue;
            }
            ASSERT_EQ(request->GetRequestID(), RequestId::fileExists);
            auto& question = static_cast<CFileExistsNotification&>(*request);
            ++fileExistsQuestions;
            if (!fileExistsAnswer) {
                ADD_FAILURE() << "unexpected file-exists question for " << question.localName;
                question.action = CFileExistsNotification::action_skip;
            }
            else {
                question.action = *fileExistsAnswer;
            }
            EXPECT_TRUE(harness.engine.SetAsyncRequestReply(request));
        }
    }

    // Data blocks and transfer statuses out of the backlog.
    void TakeBacklog()
    {
        harness.Drain();
        for (auto it = harness.backlog.begin(); it != harness.backlog.end();) {
            if ((*it)->GetID() == NotificationId::data) {
                int length = 0;
                auto data = static_cast<CDataNotification&>(**it).Detach(length);
                blocks.emplace_back(data.get(), static_cast<size_t>(length));
                it = harness.backlog.erase(it);
            }
            else if ((*it)->GetID() == NotificationId::transferstatus) {
                const CTransferStatus& status = static_cast<CTransferStatusNotification&>(**it).GetStatus();
                if (status.IsValid()) {
                    statuses.push_back(status);
                }
                it = harness.backlog.erase(it);
            }
            else {
                ++it;
            }
        }
    }
};

}  // namespace ks::test
