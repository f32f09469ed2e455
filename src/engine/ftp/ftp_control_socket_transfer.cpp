// The raw transfer of the FTP control connection: one data transfer as a
// sub-operation of a listing or a file transfer. The steps of
// ftp_raw_transfer.h decide; here the commands go out, the data addresses
// are read and chosen, and the data connection is set up and activated.

#include "engine/ftp/ftp_control_socket.h"

#include "engine/capabilities.h"
#include "engine/ftp/ftp_data_address.h"
#include "engine/ftp/ftp_raw_transfer.h"
#include "engine/ftp/transfer_socket.h"
#include "engine/http/external_ip_resolver.h"
#include "engine/kestrelon_engine_private.h"
#include "engine/net/ip_address.h"
#include "engine/net/proxy_socket.h"
#include "engine/net/socket.h"
#include "engine/net/tls_socket.h"
#include "engine/option_index.h"
#include "engine/options_base.h"
#include "engine/transfer_status_manager.h"

#include <wx/translation.h>

namespace {

// Any family other than IPv6 maps to IPv4, so a socket whose family is unknown is treated as IPv4
// by every caller here.
address_family Family(const CSocket& socket)
{
    return socket.GetAddressFamily() == CSocket::family_ipv6 ? address_family::ipv6 : address_family::ipv4;
}

}  // namespace

// Proxy type and credentials go into the context only when a proxy layer exists, and the control
// connection's TLS socket only when the data channel is protected. tlsOwner is set to this control
// socket either way.
std::unique_ptr<CTransferSocket> CFtpControlSocket::MakeTransferSocket(TransferMode mode)
{
    CDataConnectionContext context;
    context.controlSocket = m_pSocket.get();
    if (m_proxyLayer) {
        context.proxyType = m_engine.GetOptions().GetIntOption(OPTION_PROXY_TYPE);
        context.proxyUser = m_proxyLayer->GetProxyUser();
        context.proxyPassword = m_proxyLayer->GetProxyPassword();
    }
    if (m_protectDataChannel) {
        context.tls = m_pTlsSocket;
    }
    context.tlsOwner = this;
    return std::make_unique<CTransferSocket>(m_engine, *this, context, mode);
}

// Pushes a new raw-transfer operation on top of the current one, linking the old one as its
// pNextOpData. The server's own passive setting wins; only servers left at the default consult
// OPTION_USEPASV. SendNextCommand then enters TransferSend in whatever state RawTransferStart
// chose.
int CFtpControlSocket::Transfer(const wxString& command, CFtpTransferOpData* oldData)
{
    auto* data = new CRawTransferOpData(command, *oldData);
    data->pNextOpData = m_pCurOpData;
    m_pCurOpData = data;

    bool passive = true;
    switch (m_pCurrentServer->GetPasvMode()) {
    case MODE_ACTIVE:
        passive = false;
        break;
    case MODE_PASSIVE:
        passive = true;
        break;
    default:
        passive = m_engine.GetOptions().GetIntOption(OPTION_USEPASV) != 0;
        break;
    }
    RawTransferStart(*data, m_proxyLayer != nullptr, passive, m_typeInForce);
    return SendNextCommand();
}

wxString CFtpControlSocket::PassiveCommand(CRawTransferOpData& data)
{
    // Only a capability known to be yes counts, so a server whose EPSV support is still unknown
    // gets treated as lacking it.
    const bool epsv = CServerCapabilities::GetCapability(*m_pCurrentServer, cap_epsv) == yes;
    return RawTransferPassiveCommand(data, m_proxyLayer != nullptr, epsv, Family(*m_pSocket) == address_family::ipv6);
}

// Decides which reply parser ReadPassiveAddress applies. Through a proxy this follows the server's
// announced EPSV capability. On a direct connection EPSV is assumed exactly when the control
// connection is IPv6.
bool CFtpControlSocket::PassiveIsEpsv()
{
    if (m_proxyLayer) {
        return CServerCapabilities::GetCapability(*m_pCurrentServer, cap_epsv) == yes;
    }
    return Family(*m_pSocket) == address_family::ipv6;
}

// Sends the one command that belongs to the current opState. Returns KS_REPLY_WOULDBLOCK in the
// wait states, because only a reply or the end of the data connection moves the operation on.
int CFtpControlSocket::TransferSend()
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::TransferSend()");
    CRawTransferOpData* data = OperationData<CRawTransferOpData>();
    if (!data) {
        return KS_REPLY_ERROR;
    }
    if (!m_pTransferSocket) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo, "Empty m_pTransferSocket");
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    LogMessage(LogMessageType::DebugDebug, "  state = %d", data->opState);

    CFtpTransferOpData& transfer = *data->oldData;
    wxString command;
    bool measure = false;
    switch (data->opState) {
    case rawtransfer_typecmd:
        // Cleared to -1 before TYPE goes out, so no type counts as in force until the reply
        // handling in TransferParseResponse stores one back.
        m_typeInForce = -1;
        command = transfer.imageMode ? "TYPE I" : "TYPE A";
        measure = true;
        break;
    case rawtransfer_modecmd:
        if (data->bPasv) {
            command = PassiveCommand(*data);
            break;
        }
        // Active mode has its own path because finding the address to offer may have to wait for
        // the external IP resolver.
        return SendActiveCommand(*data);
    case rawtransfer_restcmd:
        // The REST command goes out even for offset 0. m_restInForce is only raised for a positive
        // offset.
        command = wxString::Format("REST %lld", static_cast<long long>(transfer.resumeOffset));
        if (transfer.resumeOffset > 0) {
            m_restInForce = true;
        }
        measure = true;
        break;
    case rawtransfer_transfercmd:
        // In passive mode the data connection to the address read from the PASV/EPSV reply is set
        // up before the transfer command is sent. If it cannot be set up, the whole operation
        // fails without sending it.
        if (data->bPasv && !m_pTransferSocket->SetupPassiveTransfer(data->host, data->port)) {
            LogMessage(LogMessageType::Error, _("Could not establish connection to server"));
            ResetOperation(KS_REPLY_ERROR);
            return KS_REPLY_ERROR;
        }
        command = data->transferCommand;
        transfer.commandSent = true;
        // The status start time is set and the transfer socket activated before the command itself
        // is queued.
        m_engine.GetTransferStatusManager().SetStartTime();
        m_pTransferSocket->SetActive();
        break;
    case rawtransfer_waitboth:
    case rawtransfer_waitprelim:
    case rawtransfer_waitreply:
    case rawtransfer_waitsocket:
        return KS_REPLY_WOULDBLOCK;
    default:
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "invalid opstate");
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
    return SendOperationCommand(command, measure);
}

int CFtpControlSocket::SendActiveCommand(CRawTransferOpData& data)
{
    wxString address;
    const int res = GetExternalIPAddress(address);
    // While the resolver runs nothing is sent. OnExternalIPAddress later calls SendNextCommand,
    // which re-enters TransferSend in rawtransfer_modecmd and comes back here with
    // m_addressResolver set.
    if (res == KS_REPLY_WOULDBLOCK) {
        return res;
    }
    wxString argument;
    if (res == KS_REPLY_OK) {
        argument = m_pTransferSocket->SetupActiveTransfer(address);
    }
    // An empty argument covers both a failed address lookup and a listener that could not be set
    // up.
    if (!argument.empty()) {
        data.bActiveTried = true;
        const bool ipv6 = Family(*m_pSocket) == address_family::ipv6;
        return SendOperationCommand((ipv6 ? "EPRT " : "PORT ") + argument, false);
    }
    // Falling back to passive needs the option and an untried passive mode. bActiveTried is set so
    // that ChoosePasvHost knows active mode is no longer available.
    if (m_engine.GetOptions().GetIntOption(OPTION_ALLOW_TRANSFERMODEFALLBACK) && !data.bPasvTried) {
        LogMessage(LogMessageType::DebugWarning, _("Failed to create listening socket for active mode transfer"));
        data.bActiveTried = true;
        data.bPasv = true;
        return SendOperationCommand(PassiveCommand(data), false);
    }
    LogMessage(LogMessageType::Error, _("Failed to create listening socket for active mode transfer"));
    ResetOperation(KS_REPLY_ERROR);
    return KS_REPLY_ERROR;
}

// Hands the reply code to RawTransferReply along with a copy of the type/REST state. The state is
// written back afterwards, so the decision logic never touches the socket's members directly.
int CFtpControlSocket::TransferParseResponse()
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::TransferParseResponse()");
    CRawTransferOpData* data = OperationData<CRawTransferOpData>();
    if (!data) {
        return KS_REPLY_ERROR;
    }
    if (data->opState == rawtransfer_idle) {
        return KS_REPLY_ERROR;
    }
    const int code = GetReplyCode();
    LogMessage(LogMessageType::DebugDebug, "  code = %d", code);
    LogMessage(LogMessageType::DebugDebug, "  state = %d", data->opState);
    if (data->opState == rawtransfer_waitsocket) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning,
                   "Extra reply received during rawtransfer_waitsocket.");
    }

    CRawTransferConnectionState connection;
    connection.typeInForce = m_typeInForce;
    connection.restInForce = m_restInForce;
    connection.allowModeFallback = m_engine.GetOptions().GetIntOption(OPTION_ALLOW_TRANSFERMODEFALLBACK) != 0;
    // The lambda defers parsing the PASV/EPSV reply until RawTransferReply's state actually asks
    // for an address.
    const RawTransferStep step =
        RawTransferReply(*data, code, connection, [this, data] { return ReadPassiveAddress(*data); });
    m_typeInForce = connection.typeInForce;
    m_restInForce = connection.restInForce;
    return RawTransferContinue(step);
}

// Maps a decision step to an action. fail, and any value not listed, resets the operation with
// KS_REPLY_ERROR.
int CFtpControlSocket::RawTransferContinue(RawTransferStep step)
{
    switch (step) {
    case RawTransferStep::send:
        return SendNextCommand();
    case RawTransferStep::wait:
    case RawTransferStep::ignored:
        return KS_REPLY_WOULDBLOCK;
    case RawTransferStep::done:
        // done returns whatever ResetOperation yields for a successful end.
        return ResetOperation(KS_REPLY_OK);
    case RawTransferStep::fail:
        break;
    }
    ResetOperation(KS_REPLY_ERROR);
    return KS_REPLY_ERROR;
}

bool CFtpControlSocket::ReadPassiveAddress(CRawTransferOpData& data)
{
    if (PassiveIsEpsv()) {
        int port = 0;
        // An EPSV reply carries only a port, so the host is never taken from the reply.
        if (!ReadEpsvPort(m_reply, port)) {
            return false;
        }
        data.port = port;
        // Through a proxy the data connection goes to the server by name.
        data.host = m_proxyLayer ? m_pCurrentServer->GetHost() : m_pSocket->GetPeerIP();
        return true;
    }

    wxString host;
    int port = 0;
    if (!ReadPasvAddress(m_reply, host, port)) {
        return false;
    }
    data.port = port;
    if (m_proxyLayer) {
        // Only the server the user connected to, whatever the reply names.
        data.host = m_pCurrentServer->GetHost();
        return true;
    }

    // Only a direct PASV connection gets here. ChoosePasvHost compares the reply's address with
    // the peer according to OPTION_PASVREPLYFALLBACKMODE.
    const wxString peer = m_pSocket->GetPeerIP();
    const int fallbackMode = m_engine.GetOptions().GetIntOption(OPTION_PASVREPLYFALLBACKMODE);
    switch (ChoosePasvHost(host, peer, Family(*m_pSocket), fallbackMode, data.bActiveTried)) {
    case PasvHostChoice::reply:
        data.host = host;
        return true;
    case PasvHostChoice::peer:
        data.host = peer;
        return true;
    case PasvHostChoice::peer_for_unroutable:
        LogMessage(LogMessageType::Status,
                   _("Server sent passive reply with unroutable address. Using server address instead."));
        LogMessage(LogMessageType::DebugInfo, "  Reply: %s, peer: %s", host, peer);
        data.host = peer;
        return true;
    case PasvHostChoice::peer_for_foreign:
        LogMessage(LogMessageType::Status,
                   _("Server sent passive reply with a different address. Using server address instead."));
        LogMessage(LogMessageType::DebugInfo, "  Reply: %s, peer: %s", host, peer);
        data.host = peer;
        return true;
    case PasvHostChoice::fail_unroutable:
        LogMessage(LogMessageType::Status,
                   _("Server sent passive reply with unroutable address. Passive mode failed."));
        LogMessage(LogMessageType::DebugInfo, "  Reply: %s, peer: %s", host, peer);
        // Returning false leaves data.host and the reply untouched; RawTransferReply decides what
        // follows.
        return false;
    }
    return false;
}

// Yields KS_REPLY_OK with an address to offer, KS_REPLY_WOULDBLOCK while the resolver is still
// working, or KS_REPLY_ERROR when even the local address is empty.
int CFtpControlSocket::GetExternalIPAddress(wxString& address)
{
    COptionsBase& options = m_engine.GetOptions();
    const bool ipv6 = Family(*m_pSocket) == address_family::ipv6;
    const wxString local = m_pSocket->GetLocalIP();

    ActiveAddressSource source = ActiveAddressSource::local;
    // An existing resolver means an earlier call is still waiting. The settings are skipped so
    // that this call only collects the resolver's result.
    if (m_addressResolver) {
        source = ActiveAddressSource::resolver;
    }
    else {
        CActiveAddressSettings settings;
        settings.mode = options.GetIntOption(OPTION_EXTERNALIPMODE);
        settings.configuredAddress = options.GetStringOption(OPTION_EXTERNALIP);
        settings.lastResolvedAddress = options.GetStringOption(OPTION_LASTRESOLVEDIP);
        settings.localForLocalPeers = options.GetIntOption(OPTION_NOEXTERNALONLOCAL) != 0;
        const bool peerRoutable = IsRoutableAddress(m_pSocket->GetPeerIP(), Family(*m_pSocket));
        source = ChooseActiveAddressSource(settings, ipv6, peerRoutable, local);
        const bool localPeer = settings.localForLocalPeers && !peerRoutable;
        // Only logs. In mode 1 with no configured address, the source ChooseActiveAddressSource
        // picked is still used.
        if (settings.mode == 1 && !ipv6 && !localPeer && settings.configuredAddress.empty()) {
            LogMessage(LogMessageType::DebugWarning, _("No external IP address set, trying default."));
        }
    }

    switch (source) {
    case ActiveAddressSource::configured:
        address = options.GetStringOption(OPTION_EXTERNALIP);
        return KS_REPLY_OK;
    case ActiveAddressSource::lastResolved:
        LogMessage(LogMessageType::DebugVerbose, "Using cached external IP address");
        address = local;
        return KS_REPLY_OK;
    case ActiveAddressSource::resolver:
        // The first call creates the resolver and starts it. If it already reports done, the code
        // falls through to read the result in this same call.
        if (!m_addressResolver) {
            const wxString resolver = options.GetStringOption(OPTION_EXTERNALIPRESOLVER);
            LogMessage(LogMessageType::DebugInfo, _("Retrieving external IP address from %s"), resolver);
            m_addressResolver = std::make_unique<CExternalIPResolver>(*this);
            m_addressResolver->GetExternalIP(resolver, CSocket::family_ipv4, false);
            if (!m_addressResolver->Done()) {
                LogMessage(LogMessageType::DebugVerbose, "Waiting for resolver thread");
                return KS_REPLY_WOULDBLOCK;
            }
        }
        // On failure the resolver is dropped and the code falls through to the local address
        // below.
        if (!CExternalIPResolver::Successful()) {
            m_addressResolver.reset();
            LogMessage(LogMessageType::DebugWarning, _("Failed to retrieve external ip address, using local address"));
            break;
        }
        LogMessage(LogMessageType::DebugInfo, "Got external IP address");
        address = CExternalIPResolver::GetIP();
        // The result is stored as OPTION_LASTRESOLVEDIP and the resolver is released, so the next
        // active transfer chooses its source afresh.
        options.SetStringOption(OPTION_LASTRESOLVEDIP, address);
        m_addressResolver.reset();
        return KS_REPLY_OK;
    case ActiveAddressSource::local:
        break;
    }

    // The local, lastResolved-after-failure and fallback paths all end here. An empty local IP is
    // the only error case.
    address = local;
    if (address.empty()) {
        LogMessage(LogMessageType::Error, _("Failed to retrieve local ip address."));
        return KS_REPLY_ERROR;
    }
    return KS_REPLY_OK;
}

void CFtpControlSocket::OnExternalIPAddress()
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::OnExternalIPAddress()");
    // Without a pending resolver the event belongs to no waiting transfer, for example after the
    // operation was reset.
    if (!m_addressResolver) {
        LogMessage(LogMessageType::DebugInfo, "Ignoring event");
        return;
    }
    SendNextCommand();
}

void CFtpControlSocket::TransferEnd()
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::TransferEnd()");
    // Only acts while the current operation is a raw transfer with a transfer socket, since the
    // cast below relies on both.
    if (!m_pCurOpData || !m_pTransferSocket || m_pCurOpData->opId != static_cast<int>(Command::rawtransfer)) {
        LogMessage(LogMessageType::DebugVerbose, "Call to TransferEnd at unusual time, ignoring");
        return;
    }
    const TransferEndReason reason = m_pTransferSocket->GetEndReason();
    if (reason == endNone) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo, "Call to TransferEnd at unusual time");
        return;
    }
    // The connection is marked alive only when the data transfer ended successfully.
    if (reason == endSuccessful) {
        SetAlive();
    }
    auto& data = static_cast<CRawTransferOpData&>(*m_pCurOpData);
    const RawTransferStep step = RawTransferDataEnd(data, reason);
    // RawTransferDataEnd returns ignored when the op state does not expect the data connection to
    // end yet.
    if (step == RawTransferStep::ignored) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo, "TransferEnd at unusual op state, ignoring");
        return;
    }
    RawTransferContinue(step);
}

void CFtpControlSocket::RawTransferEnding(int code)
{
    // Nothing is recorded for success. On failure the parent transfer notes a reason that depends
    // on whether the transfer command had already been sent.
    if (code == KS_REPLY_OK) {
        return;
    }
    CFtpTransferOpData& transfer = *static_cast<CRawTransferOpData&>(*m_pCurOpData).oldData;
    transfer.NoteFailure(RawTransferAbortReason(code, transfer.commandSent));
}
