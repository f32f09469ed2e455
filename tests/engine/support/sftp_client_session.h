#pragma once

// One engine connected over SFTP through our program zovozo (or the
// scripted stand-in), as the interface drives it: commands one at a time,
// host-key and interactive-login questions answered by rules the test sets,
// and the command lines of the log read back.

#include "engine/kestrelon_engine_context.h"
#include "engine/notification.h"
#include "engine/option_index.h"
#include "engine/server.h"
#include "engine/sftp/sftp_control_socket.h"

#include "engine/support/engine_harness.h"
#include "engine/support/memory_options.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace ks::test {

// The lines that start with `prefix`, in order.
inline std::vector<wxString> StartingWith(const std::vector<wxString>& lines, const wxString& prefix)
{
    std::vector<wxString> found;
    for (const auto& l : lines) {
        if (l.StartsWith(prefix)) {
            found.push_back(l);
        }
    }
    return found;
}

// A host-key question as it reached the interface.
struct HostKeyQuestion
{
    bool changed{false};
    wxString host;
    int port{0};
    wxString fingerprint;
};

class CSftpClientSession
{
public:
    enum class HostKeyAnswer
    {
        always,
        once,
        refuse
    };

    explicit CSftpClientSession(int debugLevel = 4, int timeoutMs = 60000)
        : m_timeoutMs(timeoutMs)
    {
        options.SetIntOption(OPTION_RECONNECTCOUNT, 0);
        // Failed connects of one case do not delay the next one's.
        options.SetIntOption(OPTION_RECONNECTDELAY, 0);
        options.SetIntOption(OPTION_LOGGING_SHOW_DETAILED_LOGS, 1);
        options.SetIntOption(OPTION_LOGGING_DEBUGLEVEL, debugLevel);
        options.SetIntOption(OPTION_LOGGING_RAWLISTING, 1);
        options.SetStringOption(OPTION_ZOVOZO_PATH, wxString::FromUTF8(ProgramDir() + "/zovozo"));
        // The engine's thread takes the logging options from here.
        options.NotifyChanged();
    }

    void SetServer(int port, const std::string& user, const std::string& password, LogonType logonType = NORMAL)
    {
        server.SetProtocol(SFTP);
        ASSERT_TRUE(server.SetHost("127.0.0.1", static_cast<unsigned>(port)));
        server.SetLogonType(logonType);
        ASSERT_TRUE(server.SetUser(wxString::FromUTF8(user), wxString::FromUTF8(password)));
    }

    int Connect() { return Run(CConnectCommand(server, false)); }

    int List(const wxString& path = wxString(), const wxString& subDir = wxString(), int flags = 0)
    {
        return Run(CListCommand(path.empty() ? CServerPath() : CServerPath(path), subDir, flags));
    }

    int Transfer(const std::string& local, const std::string& remoteDir, const std::string& remoteFile,
                 bool download)
    {
        return Run(CFileTransferCommand(wxString::FromUTF8(local), CServerPath(wxString::FromUTF8(remoteDir)),
                                        wxString::FromUTF8(remoteFile), download, t_transferSettings()));
    }

    // Runs a command to its end, answering questions on the way; the reply
    // code, -1 on a time-out.
    int Run(const CCommand& command)
    {
        const int submitted = harness.engine.Execute(command);
        if (submitted != KS_REPLY_WOULDBLOCK) {
            return submitted;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            AnswerQuestions();
            if (auto operation = harness.WaitFor<COperationNotification>(NotificationId::operation, 20)) {
                AnswerQuestions();
                return operation->nReplyCode;
            }
        }
        return -1;
    }

    // The command lines of the log so far, as the log shows them.
    std::vector<wxString> Commands() { return LinesOfType(LogMessageType::Command); }

    std::vector<wxString> LinesOfType(LogMessageType type)
    {
        harness.Drain();
        std::vector<wxString> lines;
        for (const auto& n : harness.backlog) {
            if (n && n->GetID() == NotificationId::logmsg) {
                const auto& line = static_cast<const CLogmsgNotification&>(*n);
                if (line.msgType == type) {
                    lines.push_back(line.msg);
                }
            }
        }
        return lines;
    }

    bool Logged(const wxString& line)
    {
        harness.Drain();
        return harness.Logged(line);
    }

    bool LoggedContaining(const wxString& part)
    {
        harness.Drain();
        for (const auto& l : harness.log) {
            if (l.Contains(part)) {
                return true;
            }
        }
        return false;
    }

    // The whole log, one line each, for failure messages.
    std::string LogText()
    {
        harness.Drain();
        std::string text;
        for (const auto& l : harness.log) {
            text += l.ToStdString(wxConvUTF8).substr(0, 200) + "\n";
        }
        return text;
    }

    // The listing notifications so far, taken out of the backlog.
    std::vector<std::unique_ptr<CDirectoryListingNotification>> TakeListings()
    {
        std::vector<std::unique_ptr<CDirectoryListingNotification>> listings;
        while (auto n = harness.WaitFor<CDirectoryListingNotification>(NotificationId::listing, 0)) {
            listings.push_back(std::move(n));
        }
        return listings;
    }

    // The cached listing of `path`, or false.
    bool Cached(const wxString& path, CDirectoryListing& listing)
    {
        return harness.engine.CacheLookup(CServerPath(path), listing) == KS_REPLY_OK;
    }

    // The answer to file-exists questions; unset: a question fails the test.
    CFileExistsNotification::OverwriteAction fileExistsAction{CFileExistsNotification::action_unset};
    int fileExistsQuestions{0};

    HostKeyAnswer hostKeyAnswer{HostKeyAnswer::always};
    std::vector<HostKeyQuestion> hostKeyQuestions;
    // For each question: the log lines that had arrived before it.
    std::vector<size_t> logLinesBeforeQuestion;

    // The password to answer interactive logins with; empty: cancel.
    std::vector<wxString> interactiveAnswers;
    std::vector<wxString> challenges;

    CMemoryOptions options;
    CKestrelonEngineContext context{options};
    CEngineHarness harness{context};
    CServer server;

private:
    // How many log lines came before the first question in the backlog.
    size_t LogLinesBeforeFirstQuestion()
    {
        harness.Drain();
        size_t lines = 0;
        for (const auto& n : harness.backlog) {
            if (n && n->GetID() == NotificationId::asyncrequest) {
                break;
            }
            if (n && n->GetID() == NotificationId::logmsg) {
                ++lines;
            }
        }
        return lines;
    }

    void AnswerQuestions()
    {
        for (;;) {
            const size_t linesBefore = LogLinesBeforeFirstQuestion();
            auto request = harness.WaitFor<CAsyncRequestNotification>(NotificationId::asyncrequest, 0);
            if (!request) {
                return;
            }
            logLinesBeforeQuestion.push_back(linesBefore);
            switch (request->GetRequestID()) {
            case RequestId::hostKeyNew:
            case RequestId::hostKeyChanged: {
                auto& question = static_cast<CHostKeyNotification&>(*request);
                hostKeyQuestions.push_back({request->GetRequestID() == RequestId::hostKeyChanged,
                                            question.GetHost(), question.GetPort(), question.GetFingerprint()});
                question.SetTrust(hostKeyAnswer != HostKeyAnswer::refuse);
                question.SetAlwaysTrust(hostKeyAnswer == HostKeyAnswer::always);
                break;
            }
            case RequestId::interactiveLogin: {
                auto& question = static_cast<CInteractiveLoginNotification&>(*request);
                challenges.push_back(question.GetChallenge());
                const size_t n = challenges.size() - 1;
                if (n < interactiveAnswers.size() && !interactiveAnswers[n].empty()) {
                    question.server.SetUser(question.server.GetUser(), interactiveAnswers[n]);
                    question.passwordSet = true;
                }
                break;
            }
            case RequestId::fileExists: {
                auto& question = static_cast<CFileExistsNotification&>(*request);
                ++fileExistsQuestions;
                question.action = fileExistsAction;
                if (fileExistsAction == CFileExistsNotification::action_unset) {
                    ADD_FAILURE() << "unexpected file-exists question for " << question.localName;
                    question.action = CFileExistsNotification::action_skip;
                }
                break;
            }
            default:
                ADD_FAILURE() << "unexpected question " << static_cast<int>(request->GetRequestID());
                continue;
            }
            EXPECT_TRUE(harness.engine.SetAsyncRequestReply(request));
        }
    }

    int m_timeoutMs;
};

// The scripted stand-in for the SFTP program: a script per test, the lines
// the engine wrote to it read back.
class CScriptedProgram
{
public:
    explicit CScriptedProgram(CSftpClientSession& session)
        : m_script(MakeTempDir("scripted-zovozo") + "/script")
    {
        session.options.SetStringOption(
            OPTION_ZOVOZO_PATH, wxString::FromUTF8(SourceDir() + "/tests/engine/support/scripted_zovozo.py"));
        setenv("KS_SCRIPTED_ZOVOZO", m_script.c_str(), 1);
    }

    void Write(const std::string& steps) { std::ofstream(m_script, std::ios::trunc) << steps; }

    // Every line the engine wrote to the program, without its LF.
    std::vector<std::string> Received() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_script + ".received", std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            lines.push_back(line);
        }
        return lines;
    }

private:
    std::string m_script;
};

}  // namespace ks::test
