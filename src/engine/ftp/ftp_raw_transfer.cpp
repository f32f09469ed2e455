/*
 * Runs one FTP data transfer as a state machine over a CRawTransferOpData. RawTransferStart picks
 * the first state, then RawTransferReply takes each reply's first digit and RawTransferDataEnd
 * takes the end of the data connection, each returning what the control connection does next.
 * Failures go into the parent record's transfer part through NoteFailure, so the first cause
 * survives later ones.
 */
#include "engine/ftp/ftp_raw_transfer.h"

#include "engine/reply_codes.h"

namespace {

bool IsPositive(int code)
{
    return code == 2 || code == 3;
}

RawTransferStep Continue(CRawTransferOpData& data, int state)
{
    data.opState = state;
    return RawTransferStep::send;
}

RawTransferStep CommandRefused(CRawTransferOpData& data)
{
    // NoteFailure keeps an earlier cause, such as a data connection that already ended badly.
    data.oldData->NoteFailure(endCommandFailure);
    return RawTransferStep::fail;
}

RawTransferStep ModeReply(CRawTransferOpData& data, int code, const CRawTransferConnectionState& connection,
                          const std::function<bool()>& readPassiveAddress)
{
    if (!IsPositive(code)) {
        if (!connection.allowModeFallback) {
            return RawTransferStep::fail;
        }
        // RawTransferPassiveCommand sets bPasvTried, so a refused PASV moves on to active, while a
        // refused active command moves on to passive; a second refusal fails.
        if (!data.bPasvTried) {
            data.bPasv = true;
            return Continue(data, rawtransfer_modecmd);
        }
        if (!data.bActiveTried) {
            data.bPasv = false;
            return Continue(data, rawtransfer_modecmd);
        }
        return RawTransferStep::fail;
    }
    // An unreadable passive address may still fall back to active once, unless a proxy or an
    // earlier attempt ruled active out.
    if (data.bPasv && !readPassiveAddress()) {
        if (connection.allowModeFallback && !data.bActiveTried) {
            data.bPasv = false;
            return Continue(data, rawtransfer_modecmd);
        }
        return RawTransferStep::fail;
    }
    // REST also goes out with offset 0 while an earlier non-zero REST is in force, so that REST
    // does not carry over into this transfer.
    if (data.oldData->resumeOffset > 0 || connection.restInForce) {
        return Continue(data, rawtransfer_restcmd);
    }
    return Continue(data, rawtransfer_transfercmd);
}

}  // namespace

void RawTransferStart(CRawTransferOpData& data, bool throughProxy, bool passiveWanted, int typeInForce)
{
    data.oldData->commandSent = false;
    data.oldData->endReason = endSuccessful;
    if (throughProxy) {
        // Marking active as tried keeps any fallback from reaching it.
        data.bPasv = true;
        data.bActiveTried = true;
    }
    else {
        data.bPasv = passiveWanted;
    }
    // typeInForce -1 (unknown) never matches, so TYPE is sent.
    const bool typeRight = data.oldData->imageMode ? typeInForce == 1 : typeInForce == 0;
    data.opState = typeRight ? rawtransfer_modecmd : rawtransfer_typecmd;
}

RawTransferStep RawTransferReply(CRawTransferOpData& data, int code, CRawTransferConnectionState& connection,
                                 const std::function<bool()>& readPassiveAddress)
{
    CFtpTransferOpData& transfer = *data.oldData;
    switch (data.opState) {
    case rawtransfer_idle:
        return RawTransferStep::ignored;
    case rawtransfer_typecmd:
        if (!IsPositive(code)) {
            return RawTransferStep::fail;
        }
        connection.typeInForce = transfer.imageMode ? 1 : 0;
        return Continue(data, rawtransfer_modecmd);
    case rawtransfer_modecmd:
        return ModeReply(data, code, connection, readPassiveAddress);
    case rawtransfer_restcmd:
        if (transfer.resumeOffset == 0) {
            // "REST 0" only undoes an earlier restart; a refusal is harmless.
            connection.restInForce = false;
        }
        else if (!IsPositive(code)) {
            // A refused non-zero offset means the transfer cannot resume.
            return RawTransferStep::fail;
        }
        return Continue(data, rawtransfer_transfercmd);
    case rawtransfer_transfercmd:
    case rawtransfer_waitprelim:
        if (code != 1) {
            return CommandRefused(data);
        }
        // From waitprelim the data connection has already ended, so only the final reply is still
        // owed.
        data.opState = data.opState == rawtransfer_transfercmd ? rawtransfer_waitboth : rawtransfer_waitreply;
        return RawTransferStep::wait;
    case rawtransfer_waitboth:
        if (!IsPositive(code)) {
            transfer.NoteFailure(endReplyFailure);
            return RawTransferStep::fail;
        }
        data.opState = rawtransfer_waitsocket;
        return RawTransferStep::wait;
    case rawtransfer_waitreply:
        if (!IsPositive(code)) {
            transfer.NoteFailure(endReplyFailure);
            return RawTransferStep::fail;
        }
        // A positive final reply still fails when the data end recorded a failure.
        return transfer.endReason == endSuccessful ? RawTransferStep::done : RawTransferStep::fail;
    default:
        // Includes rawtransfer_waitsocket: the server owes nothing more.
        return RawTransferStep::fail;
    }
}

RawTransferStep RawTransferDataEnd(CRawTransferOpData& data, TransferEndReason reason)
{
    if (reason == endNone) {
        return RawTransferStep::ignored;
    }
    // endSuccessful leaves endReason as it is; only a failure is recorded.
    data.oldData->NoteFailure(reason);
    switch (data.opState) {
    case rawtransfer_transfercmd:
        data.opState = rawtransfer_waitprelim;
        return RawTransferStep::wait;
    case rawtransfer_waitboth:
        data.opState = rawtransfer_waitreply;
        return RawTransferStep::wait;
    case rawtransfer_waitsocket:
        // The final reply was positive already, so the data end decides alone.
        return reason == endSuccessful ? RawTransferStep::done : RawTransferStep::fail;
    default:
        return RawTransferStep::ignored;
    }
}

TransferEndReason RawTransferAbortReason(int code, bool commandSent)
{
    // Both bits must be set: KS_REPLY_ERROR alone gives endSetupFailure once the command was sent.
    constexpr int timedOut = KS_REPLY_TIMEOUT | KS_REPLY_ERROR;
    if ((code & timedOut) == timedOut) {
        return endTimeout;
    }
    return commandSent ? endSetupFailure : endPreTransferFailure;
}

wxString RawTransferPassiveCommand(CRawTransferOpData& data, bool throughProxy, bool epsvSupported, bool ipv6)
{
    data.bPasvTried = true;
    // Through a proxy, EPSV depends on the server's support; on a direct connection, IPv4 uses
    // PASV and IPv6 uses EPSV.
    const bool epsv = throughProxy ? epsvSupported : ipv6;
    return epsv ? "EPSV" : "PASV";
}

ActiveAddressSource ChooseActiveAddressSource(const CActiveAddressSettings& settings, bool ipv6, bool peerRoutable,
                                              const wxString& localAddress)
{
    if (ipv6) {
        return ActiveAddressSource::local;
    }
    // With localForLocalPeers set, a peer on an unroutable address gets the local address in modes
    // 1 and 2.
    if (settings.mode != 0 && settings.localForLocalPeers && !peerRoutable) {
        return ActiveAddressSource::local;
    }
    switch (settings.mode) {
    case 1:
        return settings.configuredAddress.empty() ? ActiveAddressSource::local : ActiveAddressSource::configured;
    case 2:
        // The fetched address is reused only while it equals the local address; otherwise the
        // resolver is asked again.
        if (!localAddress.empty() && localAddress == settings.lastResolvedAddress) {
            return ActiveAddressSource::lastResolved;
        }
        return ActiveAddressSource::resolver;
    default:
        return ActiveAddressSource::local;
    }
}
