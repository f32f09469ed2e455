#pragma once

// The logon of an FTP control connection: its states, its operation record
// and the rules that decide which command comes next. The connection sends
// the commands and reads the replies; everything that only depends on the
// record, the server and what the server told so far is here.

#include "engine/ftp/ftp_login_sequence.h"
#include "engine/log_message_type.h"
#include "engine/op_data.h"
#include "engine/server.h"

#include <wx/string.h>

#include <deque>
#include <functional>
#include <vector>

// The logon's states in order; each needed state sends one command and waits
// for its reply.
enum LogonState : int
{
    LOGON_WELCOME = 0,     // wait for the welcome message
    LOGON_AUTH_TLS = 1,    // "AUTH TLS"
    LOGON_AUTH_SSL = 2,    // "AUTH SSL"
    LOGON_AUTH_WAIT = 3,   // the TLS handshake and the certificate decision run
    LOGON_LOGIN = 4,       // the first step of the login sequence
    LOGON_SYST = 5,        // "SYST"
    LOGON_FEAT = 6,        // "FEAT"
    LOGON_CLNT = 7,        // "CLNT Kestrelon"
    LOGON_OPTS_UTF8 = 8,   // "OPTS UTF8 ON"
    LOGON_PBSZ = 9,        // "PBSZ 0"
    LOGON_PROT = 10,       // "PROT P"
    LOGON_OPTS_MLST = 11,  // "OPTS MLST " and the wanted facts
    LOGON_POST_LOGIN = 12, // the user's post-login commands, one by one
    LOGON_DONE = 13
};

// The record of the connect operation. Its `host` and `port` are where the
// control connection connects to: the server, or the FTP proxy.
class CFtpLogonOpData final : public CConnectOpData
{
public:
    CFtpLogonOpData();

    // Lines of an interactive-login challenge collected since "USER".
    wxString challenge;
    bool waitChallenge{false};
    // The first line of the welcome message has been checked for an SSH
    // greeting.
    bool gotFirstWelcomeLine{false};
    // The next post-login command.
    int customCommandIndex{0};
    // Per state from LOGON_WELCOME to LOGON_POST_LOGIN: its command is still
    // wanted (0: skipped).
    int neededCommands[LOGON_DONE];
    // The steps still to send; the first goes next.
    std::deque<t_loginCommand> loginSequence;
    // FtpProxyType in use.
    int ftpProxyType{FTP_PROXY_NONE};
};

using LogonLog = std::function<void(LogMessageType type, const wxString& text)>;

// Leaves out the states the protocol makes unnecessary: TLS negotiation for
// all but FTP and FTPES, data-channel protection for insecure FTP, the
// post-login state without post-login commands.
void SetNeededLogonCommands(CFtpLogonOpData& data, const CServer& server);

// Moves the record on from its current state to the next state whose command
// is due, or to LOGON_DONE. On the way it applies what is known of the server
// already: a remembered system text may set the server's type, a server
// without UTF-8 turns `utf8` off, and the facts to ask for with "OPTS MLST"
// are worked out once. Returns the new state.
int AdvanceLogonState(CFtpLogonOpData& data, CServer& server, bool& utf8, const LogonLog& log);

// What a reply to a login step (2xx or 3xx) means for the sequence; the
// first step has been answered.
enum class LoginStepResult
{
    sendNext,   // a further step is due
    loggedIn,   // the login is complete
    exhausted   // the server wants more, but no step is left
};
LoginStepResult TakeLoginStepReply(std::deque<t_loginCommand>& sequence, int code);

// The reply to SYST (`reply` its last line, `earlierLines` those before it).
void ApplySystReply(CFtpLogonOpData& data, CServer& server, int code, const wxString& reply,
                    const std::vector<wxString>& earlierLines);

// The end of the reply to FEAT, whose lines were matched one by one.
void ApplyFeatReply(const CServer& server, int code, bool& utf8, const LogonLog& log);
