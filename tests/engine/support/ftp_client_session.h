#pragma once

// One engine connected to a real FTP server, as the transfer queue drives
// it: commands one at a time, file-exists questions answered by a rule the
// test sets, and the directory cache read back through the engine.

#include "engine/kestrelon_engine_context.h"
#include "engine/listing/directory_listing.h"
#include "engine/option_index.h"
#include "engine/reply_codes.h"
#include "engine/server.h"

#include "engine/support/engine_harness.h"
#include "engine/support/memory_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include <sys/stat.h>

namespace ks::test {

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return std::string();
    }
    std::string data(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0).read(data.data(), static_cast<std::streamsize>(data.size()));
    return data;
}

inline void WriteWholeFile(const std::string& path, const std::string& data)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline bool FileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline std::string RandomBytes(size_t size, unsigned seed)
{
    std::mt19937_64 gen(seed);
    std::string data(size, '\0');
    for (size_t i = 0; i < size; i += 8) {
        const uint64_t v = gen();
        std::memcpy(&data[i], &v, std::min<size_t>(8, size - i));
    }
    return data;
}

class CFtpClientSession
{
public:
    // The answer to the next file-exists questions; unset: a question fails
    // the test.
    struct FileExistsAnswer
    {
        CFileExistsNotification::OverwriteAction action;
        wxString renameTo;
    };

    explicit CFtpClientSession(int timeoutMs = 60000)
        : m_timeoutMs(timeoutMs)
    {
        options.SetIntOption(OPTION_RECONNECTCOUNT, 0);
        // The commands and replies reach the log at once.
        options.SetIntOption(OPTION_LOGGING_SHOW_DETAILED_LOGS, 1);
    }

    // Connects and logs on; KS_REPLY_OK expected.
    void Connect(ServerProtocol protocol, int port, const std::string& user, const std::string& password,
                 const wxString& host = "127.0.0.1")
    {
        server.SetProtocol(protocol);
        ASSERT_TRUE(server.SetHost(host, static_cast<unsigned>(port)));
        server.SetLogonType(NORMAL);
        ASSERT_TRUE(server.SetUser(wxString::FromUTF8(user), wxString::FromUTF8(password)));
        ASSERT_EQ(Run(CConnectCommand(server, false)), KS_REPLY_OK);
    }

    // After the server dropped the connection.
    void Reconnect() { ASSERT_EQ(Run(CConnectCommand(server, false)), KS_REPLY_OK); }

    // Runs a command to its end, answering questions on the way; the reply
    // code, -1 on a time-out.
    int Run(const CCommand& command)
    {
        questions = 0;
        const int submitted = harness.engine.Execute(command);
        if (submitted != KS_REPLY_WOULDBLOCK) {
            return submitted;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMs);
        for (;;) {
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count());
            if (left <= 0) {
                return -1;
            }
            AnswerQuestions();
            if (auto operation = harness.WaitFor<COperationNotification>(NotificationId::operation, 20)) {
                AnswerQuestions();
                return operation->nReplyCode;
            }
        }
    }

    int Transfer(const std::string& local, const wxString& remotePath, const wxString& remoteFile, bool download,
                 bool binary = true)
    {
        t_transferSettings settings;
        settings.binary = binary;
        return Run(CFileTransferCommand(wxString::FromUTF8(local), CServerPath(remotePath), remoteFile, download,
                                        settings));
    }

    // The cached listing of `path`; nothing when the cache has none.
    std::optional<CDirectoryListing> Cached(const wxString& path)
    {
        CDirectoryListing listing;
        if (harness.engine.CacheLookup(CServerPath(path), listing) != KS_REPLY_OK) {
            return std::nullopt;
        }
        return listing;
    }

    // The cached entry of `name` in `path`; nothing when the listing or the
    // entry is missing.
    std::optional<CDirentry> CachedEntry(const wxString& path, const wxString& name)
    {
        auto listing = Cached(path);
        if (!listing) {
            return std::nullopt;
        }
        const int index = listing->FindFileCaseSensitive(name);
        if (index < 0) {
            return std::nullopt;
        }
        const CDirectoryListing& found = *listing;
        return found[static_cast<unsigned int>(index)];
    }

    bool Logged(const wxString& line) { return harness.Logged(line); }

    std::vector<wxString> LogLinesStartingWith(const wxString& prefix) { return harness.LogLinesStartingWith(prefix); }

    std::optional<FileExistsAnswer> answer;
    // The file-exists questions of the last command.
    int questions{0};
    CFileExistsNotification lastQuestion;

    CMemoryOptions options;
    CKestrelonEngineContext context{options};
    CEngineHarness harness{context};
    CServer server;

private:
    void AnswerQuestions()
    {
        while (auto request = harness.WaitFor<CAsyncRequestNotification>(NotificationId::asyncrequest, 0)) {
            if (request->GetRequestID() == RequestId::certificate) {
                // The test's CA is the trust store: trusted when verified.
                auto& certificate = static_cast<CCertificateNotification&>(*request);
                certificate.SetTrusted(certificate.IsVerified());
                EXPECT_TRUE(certificate.IsVerified());
                EXPECT_TRUE(harness.engine.SetAsyncRequestReply(request));
                continue;
            }
            if (request->GetRequestID() != RequestId::fileExists) {
                ADD_FAILURE() << "unexpected question " << static_cast<int>(request->GetRequestID());
                continue;
            }
            auto& question = static_cast<CFileExistsNotification&>(*request);
            ++questions;
            lastQuestion = question;
            if (!answer) {
                ADD_FAILURE() << "unexpected file-exists question for " << question.localName;
                question.action = CFileExistsNotification::action_skip;
            }
            else {
                question.action = answer->action;
                question.renameTo = answer->renameTo;
            }
            EXPECT_TRUE(harness.engine.SetAsyncRequestReply(request));
        }
    }

    int m_timeoutMs;
};

}  // namespace ks::test
