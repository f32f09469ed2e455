#pragma once

// One FTP data transfer as the control connection runs it: the transfer
// type, the passive or active command (each tried at most once, with one
// fallback to the other when allowed), a restart offset when one is due,
// the transfer command, and then the server's replies and the end of the
// data connection, which may come in either order. The transfer succeeds
// only after a 1xx reply, a 2xx or 3xx reply and a data connection that
// ended successfully.
//
// The steps here decide the next state from what arrived; sending the
// commands and reading the data address stay with the control connection.

#include "engine/commands.h"
#include "engine/ftp/transfer_socket.h"
#include "engine/op_data.h"

#include <wx/string.h>

#include <cstdint>
#include <functional>

// The part of an FTP operation record (listing, file transfer) through which
// its data transfer reports back.
class CFtpTransferOpData
{
public:
    virtual ~CFtpTransferOpData() = default;

    // The first failure noticed; only ever overwritten while successful.
    TransferEndReason endReason{endSuccessful};
    bool commandSent{false};
    // 0: no restart.
    int64_t resumeOffset{0};
    // "TYPE I" when set, else "TYPE A".
    bool imageMode{true};

    // Records `reason` unless a failure was recorded before.
    void NoteFailure(TransferEndReason reason)
    {
        if (endReason == endSuccessful) {
            endReason = reason;
        }
    }
};

enum RawTransferState : int
{
    rawtransfer_idle = 0,
    rawtransfer_typecmd = 1,
    rawtransfer_modecmd = 2,
    rawtransfer_restcmd = 3,
    rawtransfer_transfercmd = 4,
    // 1xx received: waiting for the final reply and the data end.
    rawtransfer_waitboth = 5,
    // The data ended before any reply to the transfer command.
    rawtransfer_waitprelim = 6,
    // The data ended after the 1xx reply.
    rawtransfer_waitreply = 7,
    // The final reply arrived; waiting for the data end.
    rawtransfer_waitsocket = 8
};

class CRawTransferOpData final : public COpData
{
public:
    CRawTransferOpData(const wxString& command, CFtpTransferOpData& transferData)
        : COpData(static_cast<int>(Command::rawtransfer))
        , transferCommand(command)
        , oldData(&transferData)
    {
    }

    wxString transferCommand;
    // The parent record's transfer part; not owned.
    CFtpTransferOpData* oldData;
    // The next mode command is passive.
    bool bPasv{true};
    bool bPasvTried{false};
    // An active command was sent, or active mode is ruled out.
    bool bActiveTried{false};
    // The data address from the passive reply.
    wxString host;
    int port{0};
};

// What the control connection does after a step.
enum class RawTransferStep
{
    // Send the command of the (new) state.
    send,
    // Nothing to send; wait for more replies or the data end.
    wait,
    // The transfer ended successfully.
    done,
    // The transfer failed; endReason of the record's transfer part says
    // why when a reply or the data connection told.
    fail,
    // Not meant for this transfer in this state: nothing changed.
    ignored
};

// Prepares a raw transfer: the passive/active choice and the first state.
// `throughProxy` rules active mode out.
void RawTransferStart(CRawTransferOpData& data, bool throughProxy, bool passiveWanted, int typeInForce);

// The connection state a raw transfer updates as replies arrive.
struct CRawTransferConnectionState
{
    // -1 unknown, 0 ASCII, 1 image.
    int typeInForce{-1};
    // A non-zero "REST " is in force on the connection.
    bool restInForce{false};
    // The user allows one fallback between passive and active mode.
    bool allowModeFallback{true};
};

// One complete reply with the first digit `code` (0 when none).
// `readPassiveAddress` is called only for a positive reply to a passive
// command; it reads host and port into the record and tells whether that
// worked.
RawTransferStep RawTransferReply(CRawTransferOpData& data, int code, CRawTransferConnectionState& connection,
                                 const std::function<bool()>& readPassiveAddress);

// The data connection ended with `reason`; the first failure is recorded
// whatever the state. endNone changes nothing.
RawTransferStep RawTransferDataEnd(CRawTransferOpData& data, TransferEndReason reason);

// The reason recorded when a raw transfer is torn down with the error
// `code` while no reason was recorded yet: a time-out, a failure of the
// transfer after its command went out, or one before it.
TransferEndReason RawTransferAbortReason(int code, bool commandSent);

// "EPSV" or "PASV" for the next passive command, which is marked as tried:
// EPSV through a proxy when the server is known to support it, and on a
// direct IPv6 connection.
wxString RawTransferPassiveCommand(CRawTransferOpData& data, bool throughProxy, bool epsvSupported, bool ipv6);

// Where the address offered in active mode comes from.
enum class ActiveAddressSource
{
    // The control connection's local address.
    local,
    // The address configured by the user.
    configured,
    // The address fetched earlier, still the one this side has.
    lastResolved,
    // Fetch it from the configured resolver.
    resolver
};

struct CActiveAddressSettings
{
    // 0 local, 1 configured, 2 fetched.
    int mode{0};
    wxString configuredAddress;
    wxString lastResolvedAddress;
    // Offer the local address to servers on unroutable addresses.
    bool localForLocalPeers{false};
};

ActiveAddressSource ChooseActiveAddressSource(const CActiveAddressSettings& settings, bool ipv6, bool peerRoutable,
                                              const wxString& localAddress);
