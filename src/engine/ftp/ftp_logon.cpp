/*
 * Walks the logon through its command states and skips each state that is switched off for the
 * server or already answered by stored capabilities. It also records what the SYST and FEAT
 * replies reveal. neededCommands holds one flag per state, and AdvanceLogonState moves opState to
 * the next state that is both needed and due. The Apply functions store replies in
 * CServerCapabilities so that later logons can skip those commands, and TakeLoginStepReply pops
 * the login sequence as each reply arrives.
 */
#include "engine/ftp/ftp_logon.h"

#include "engine/capabilities.h"
#include "engine/ftp/ftp_features.h"
#include "engine/ftp/ftp_system_type.h"

#include <wx/intl.h>

#include <algorithm>
#include <iterator>

CFtpLogonOpData::CFtpLogonOpData()
{
    // Every state starts as needed; SetNeededLogonCommands and the SYST text clear flags later.
    std::fill(std::begin(neededCommands), std::end(neededCommands), 1);
}

namespace {

void CheckUtf8Support(const CServer& server, bool& utf8, const LogonLog& log)
{
    // Only automatic encoding falls back to ASCII; with a chosen encoding `utf8` is left as it is.
    if (server.GetEncodingType() == ENCODING_AUTO && CServerCapabilities::GetCapability(server, cap_utf8) != yes) {
        log(LogMessageType::Status, _("Server does not support non-ASCII characters."));
        utf8 = false;
    }
}

void SkipOwnServerCommands(CFtpLogonOpData& data, const wxString& systText)
{
    // CLNT and OPTS UTF8 are switched off for a server whose SYST text SystTextIsOwnServer
    // accepts.
    if (SystTextIsOwnServer(systText)) {
        data.neededCommands[LOGON_CLNT] = 0;
        data.neededCommands[LOGON_OPTS_UTF8] = 0;
    }
}

// The facts to ask for, worked out once per server from what FEAT
// announced. True when "OPTS MLST" is to be sent.
bool WantOptsMlst(const CServer& server)
{
    wxString facts;
    // `facts` receives the text stored with the MLSD capability, and the fact list is built from
    // it.
    if (CServerCapabilities::GetCapability(server, cap_mlsd, &facts) != yes) {
        return false;
    }
    const CapabilityState known = CServerCapabilities::GetCapability(server, cap_opts_mlst);
    // A stored answer decides without building the list again.
    if (known != unknown) {
        return known == yes;
    }
    wxString list;
    if (BuildMlstFactList(facts, list)) {
        CServerCapabilities::SetCapability(server, cap_opts_mlst, yes, list);
        return true;
    }
    CServerCapabilities::SetCapability(server, cap_opts_mlst, no);
    return false;
}

// Whether the state's command is due now; otherwise the state is skipped.
bool IsDue(CFtpLogonOpData& data, CServer& server, bool& utf8, const LogonLog& log)
{
    switch (data.opState) {
    case LOGON_SYST: {
        wxString text;
        const CapabilityState syst = CServerCapabilities::GetCapability(server, cap_syst, &text);
        // Unknown means SYST has not been asked of this server yet, so it is sent.
        if (syst == unknown) {
            return true;
        }
        if (syst == yes) {
            // A stored SYST text still sets the server type and switches off CLNT and OPTS UTF8,
            // as a fresh reply would.
            if (server.GetType() == DEFAULT) {
                const ServerType type = ServerTypeFromSystText(text);
                if (type != DEFAULT) {
                    server.SetType(type);
                }
            }
            SkipOwnServerCommands(data, text);
        }
        return false;
    }
    case LOGON_FEAT:
        if (CServerCapabilities::GetCapability(server, cap_feat) == unknown) {
            return true;
        }
        CheckUtf8Support(server, utf8, log);
        return false;
    case LOGON_CLNT:
        return utf8 && CServerCapabilities::GetCapability(server, cap_clnt) == yes;
    case LOGON_OPTS_UTF8:
        return utf8 && CServerCapabilities::GetCapability(server, cap_utf8) == yes;
    case LOGON_OPTS_MLST:
        return WantOptsMlst(server);
    default:
        return true;
    }
}

}  // namespace

void SetNeededLogonCommands(CFtpLogonOpData& data, const CServer& server)
{
    const ServerProtocol protocol = server.GetProtocol();
    // The AUTH steps run only for FTP and FTPES. FTPS drops AUTH but keeps PBSZ and PROT, and any
    // other protocol drops all five.
    if (protocol != FTP && protocol != FTPES) {
        data.neededCommands[LOGON_AUTH_TLS] = 0;
        data.neededCommands[LOGON_AUTH_SSL] = 0;
        data.neededCommands[LOGON_AUTH_WAIT] = 0;
        if (protocol != FTPS) {
            data.neededCommands[LOGON_PBSZ] = 0;
            data.neededCommands[LOGON_PROT] = 0;
        }
    }
    if (server.GetPostLoginCommands().empty()) {
        data.neededCommands[LOGON_POST_LOGIN] = 0;
    }
}

int AdvanceLogonState(CFtpLogonOpData& data, CServer& server, bool& utf8, const LogonLog& log)
{
    // Pre-increment, so the current state is never repeated. A state whose flag is cleared or that
    // is not due is stepped over, and LOGON_DONE comes back when no state is left.
    while (++data.opState < LOGON_DONE) {
        if (data.neededCommands[data.opState] && IsDue(data, server, utf8, log)) {
            break;
        }
    }
    return data.opState;
}

LoginStepResult TakeLoginStepReply(std::deque<t_loginCommand>& sequence, int code)
{
    if (!sequence.empty()) {
        sequence.pop_front();
    }
    // Code 3 asks for the next step; when no step is left to send, the sequence is exhausted.
    if (code == 3) {
        return sequence.empty() ? LoginStepResult::exhausted : LoginStepResult::sendNext;
    }
    // Any other code drops the optional steps that follow. With USER, then PASS and ACCT (both
    // optional), a 2 reply to USER empties the deque and gives loggedIn.
    while (!sequence.empty() && sequence.front().optional) {
        sequence.pop_front();
    }
    return sequence.empty() ? LoginStepResult::loggedIn : LoginStepResult::sendNext;
}

void ApplySystReply(CFtpLogonOpData& data, CServer& server, int code, const wxString& reply,
                    const std::vector<wxString>& earlierLines)
{
    if (code == 2) {
        // Mid(4) drops the first four characters, the three-digit code and its separator, and
        // keeps the system text.
        CServerCapabilities::SetCapability(server, cap_syst, yes, reply.Mid(4));
    }
    else {
        CServerCapabilities::SetCapability(server, cap_syst, no);
    }
    if (server.GetType() == DEFAULT && code == 2) {
        const t_systInfo info = ParseSystReply(reply, earlierLines);
        if (info.type == ZVM) {
            // Remembered under the server as it was asked, with both lines.
            CServerCapabilities::SetCapability(server, cap_syst, yes, info.text);
        }
        if (info.type != DEFAULT) {
            server.SetType(info.type);
        }
    }
    // Runs for every reply code, with the whole reply line.
    SkipOwnServerCommands(data, reply);
}

void ApplyFeatReply(const CServer& server, int code, bool& utf8, const LogonLog& log)
{
    if (code == 2) {
        CServerCapabilities::SetCapability(server, cap_feat, yes);
        // A successful FEAT that did not announce UTF8 or CLNT marks them as absent, so IsDue
        // skips OPTS UTF8 and CLNT.
        if (CServerCapabilities::GetCapability(server, cap_utf8) != yes) {
            CServerCapabilities::SetCapability(server, cap_utf8, no);
        }
        if (CServerCapabilities::GetCapability(server, cap_clnt) != yes) {
            CServerCapabilities::SetCapability(server, cap_clnt, no);
        }
    }
    else {
        CServerCapabilities::SetCapability(server, cap_feat, no);
    }
    // TVFS is marked absent unless it was announced, whatever the FEAT code.
    if (CServerCapabilities::GetCapability(server, cap_tvfs) != yes) {
        CServerCapabilities::SetCapability(server, cap_tvfs, no);
    }
    CheckUtf8Support(server, utf8, log);
}
