/*
 * Drives one login across two threads. Check validates the input and reads server.ini on the
 * window thread. Run takes the address Check found, builds the URL, sends the request, parses the
 * answer and, on success, starts the client. Results go back as t_loginCheck and t_loginOutcome
 * rather than touching the window, and every step is logged through the shared CDailyLog.
 */
#include "login_flow.h"

#include "client_starter.h"
#include "http_login_request.h"
#include "launcher_texts.h"
#include "login_answer.h"
#include "login_url.h"
#include "secret_mask.h"
#include "server_config.h"
#include "text_encoding.h"

namespace ks::launcher {

CLoginFlow::CLoginFlow(const CDailyLog& log, std::string programDir)
    : log_(log)
    , programDir_(std::move(programDir))
{
}

t_loginCheck CLoginFlow::Check(const std::string& user, const std::string& password) const
{
    t_loginCheck check;
    // The typed line is logged before the empty check, so a refused attempt is logged too. Masking
    // the raw password hides it wherever it appears in the line.
    Log(MaskSecret(texts::kTypedUserLabel + user + texts::kTypedPasswordLabel + password, password));
    if (user.empty() || password.empty()) {
        check.status = texts::kEmptyCredentials;
        return check;
    }
    std::optional<std::string> address = CServerConfig::ReadAddress(programDir_);
    if (!address) {
        Log(texts::kNoServerConfig);
        check.status = texts::kNoServerConfig;
        return check;
    }
    Log(*address);
    check.proceed = true;
    check.address = *address;
    check.status = texts::kVerifying;
    return check;
}

t_loginOutcome CLoginFlow::Run(const std::string& address, const std::string& user, const std::string& password,
                               const std::atomic<bool>* cancel) const
{
    t_loginOutcome outcome;
    const std::string url = BuildLoginUrl(address, user, password);
    // The URL holds the password in encoded form, so the encoded form is what must be masked.
    Log(MaskSecret(url, EncodeLoginField(password)));

    const t_httpResult result = CHttpLoginRequest(cancel).Get(url);
    // Checked after the request returns, so a cancelled login reports only cancelled, even if the
    // request completed.
    if (cancel && cancel->load()) {
        outcome.cancelled = true;
        return outcome;
    }
    if (!result.ok) {
        Log(result.error);
        outcome.status = result.error;
        return outcome;
    }

    // The body is empty unless the status was 200. Any other status therefore parses as an empty
    // answer, which is Kind::failed.
    const std::string answer = ServiceTextToUtf8(JoinAnswerLines(result.body));
    Log(answer);
    const t_loginAnswer parsed = ParseLoginAnswer(answer);
    if (parsed.kind == t_loginAnswer::Kind::success) {
        const CClientStarter starter(programDir_);
        const std::string argument = CClientStarter::HandOffArgument(parsed.host, parsed.port, user, password);
        Log(starter.ClientPath());
        Log(MaskSecret(argument, password));
        if (const int error = starter.Start(argument); error != 0) {
            // The window stays, with the reason, and the user may try again.
            outcome.statusDetail = starter.FailureDetail(error);
            Log(outcome.statusDetail);
            outcome.status = CClientStarter::FailureStatus(error);
            return outcome;
        }
        outcome.clientStarted = true;
        return outcome;
    }
    // For otherKeyword this is nothing, so the status line keeps the verifying text.
    outcome.status = StatusTextFor(parsed);
    if (outcome.status) {
        Log(*outcome.status);
    }
    return outcome;
}

}  // namespace ks::launcher
