/*
 * Drives the raw transfer state machine for a command such as LIST one event at a time. Fixture
 * sends reply first digits to RawTransferReply and data-connection ends to RawTransferDataEnd.
 * Both share one CRawTransferOpData, the CFtpTransferOpData it wraps, and a per-connection state
 * that records the TYPE in force, whether REST is in force and whether mode fallback is allowed.
 * The tests check that a transfer completes only with a preliminary reply, a final reply and a
 * successful data end, and that the first end reason is kept. They also check how TYPE, the mode,
 * REST and the fallback are chosen, along with the helpers for the abort reason, the passive
 * command and the active address source.
 */
#include "engine/ftp/ftp_raw_transfer.h"

#include "engine/reply_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One event fed to a raw transfer: a reply with its first digit, or the
// end of the data connection with a reason.
struct Input
{
    enum Kind
    {
        reply,
        dataEnd
    } kind;
    // The first digit for a reply, or a TransferEndReason cast to int for a data end.
    int value;
};

// R(2) stands for any 2xx reply.
Input R(int code)
{
    return {Input::reply, code};
}

Input End(TransferEndReason reason)
{
    return {Input::dataEnd, reason};
}

struct Fixture
{
    // transfer must be declared before data, which is initialized from it, because members are
    // built in declaration order; the end reason set by the raw transfer is read back from
    // transfer.
    CFtpTransferOpData transfer;
    CRawTransferOpData data{"LIST", transfer};
    CRawTransferConnectionState connection;
    // The passive address callback returns this value; passiveReads counts how often the callback
    // was asked.
    bool passiveAddressReadable{true};
    int passiveReads{0};

    RawTransferStep Feed(const Input& in)
    {
        if (in.kind == Input::dataEnd) {
            return RawTransferStep(RawTransferDataEnd(data, static_cast<TransferEndReason>(in.value)));
        }
        // The mode whose command this reply answers is marked as tried before the reply is
        // handled, so the fallback logic knows which modes have already been used.
        if (data.opState == rawtransfer_modecmd && data.bPasv) {
            data.bPasvTried = true;
        }
        else if (data.opState == rawtransfer_modecmd) {
            data.bActiveTried = true;
        }
        // The callback reads the passive address, counting the call and answering with
        // passiveAddressReadable.
        return RawTransferReply(data, in.value, connection, [this] {
            ++passiveReads;
            return passiveAddressReadable;
        });
    }

    // Feeds the inputs until one ends the transfer; the last step.
    RawTransferStep Run(const std::vector<Input>& inputs)
    {
        // With no inputs, Run returns wait.
        RawTransferStep step = RawTransferStep::wait;
        for (const Input& in : inputs) {
            step = Feed(in);
            // Once done or fail is reached, the remaining inputs are not fed.
            if (step == RawTransferStep::done || step == RawTransferStep::fail) {
                break;
            }
        }
        return step;
    }
};

struct CompletionCase
{
    const char* name;
    std::vector<Input> inputs;
    RawTransferStep result;
    TransferEndReason reason;
};

// From the transfer command on: the replies and the data end in every order.
TEST(FtpRawTransfer, CompletionNeedsPreliminaryFinalReplyAndDataEndInEitherOrder)
{
    // Only the three complete orders succeed. A 2 without a 1 before it, or a 5, is a command
    // failure; a 4 after the 1 is a reply failure; and a failed data end remains the reason even
    // when a 2 follows. In the last case the extra 2 fails the transfer while the reason stays
    // endSuccessful.
    const std::vector<CompletionCase> cases = {
        {"1xx, 2xx, data end", {R(1), R(2), End(endSuccessful)}, RawTransferStep::done, endSuccessful},
        {"1xx, data end, 2xx", {R(1), End(endSuccessful), R(2)}, RawTransferStep::done, endSuccessful},
        {"data end, 1xx, 2xx", {End(endSuccessful), R(1), R(2)}, RawTransferStep::done, endSuccessful},
        {"2xx without 1xx", {R(2)}, RawTransferStep::fail, endCommandFailure},
        {"5xx to the command", {R(5)}, RawTransferStep::fail, endCommandFailure},
        {"data end, then 5xx", {End(endSuccessful), R(5)}, RawTransferStep::fail, endCommandFailure},
        {"1xx then 4xx", {R(1), R(4)}, RawTransferStep::fail, endReplyFailure},
        {"1xx, data end, 4xx", {R(1), End(endSuccessful), R(4)}, RawTransferStep::fail, endReplyFailure},
        {"data failed first, then 2xx", {R(1), End(endFailure), R(2)}, RawTransferStep::fail, endFailure},
        {"2xx, then data failed", {R(1), R(2), End(endLocalWriteFailure)}, RawTransferStep::fail,
         endLocalWriteFailure},
        {"extra reply while waiting for the data", {R(1), R(2), R(2)}, RawTransferStep::fail, endSuccessful},
    };
    for (const CompletionCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Each case starts just after the transfer command went out.
        f.data.opState = rawtransfer_transfercmd;
        EXPECT_EQ(c.result, f.Run(c.inputs));
        EXPECT_EQ(c.reason, f.transfer.endReason);
    }
}

TEST(FtpRawTransfer, DataEndWithoutReasonOrOutsideTheTransferChangesNothing)
{
    Fixture f;
    f.data.opState = rawtransfer_waitboth;
    // endNone is no end at all, so the state stays at waitboth.
    EXPECT_EQ(RawTransferStep::ignored, RawTransferDataEnd(f.data, endNone));
    EXPECT_EQ(rawtransfer_waitboth, f.data.opState);

    f.data.opState = rawtransfer_restcmd;
    // Before the transfer the step is ignored and the state is unchanged, yet the reason is still
    // stored in transfer.
    EXPECT_EQ(RawTransferStep::ignored, RawTransferDataEnd(f.data, endFailure));
    EXPECT_EQ(rawtransfer_restcmd, f.data.opState);
    // The first failure is still the one that is kept.
    EXPECT_EQ(endFailure, f.transfer.endReason);
    RawTransferDataEnd(f.data, endTimeout);
    EXPECT_EQ(endFailure, f.transfer.endReason);
}

TEST(FtpRawTransfer, StartChoosesModeAndSkipsAConfirmedType)
{
    struct Case
    {
        bool image;
        int typeInForce;
        bool proxy;
        bool passiveWanted;
        int state;
        bool pasv;
        bool activeTried;
    };
    // TYPE is skipped only when typeInForce already matches the transfer (1 for image, 0
    // otherwise), so image with 0 still sends TYPE. With a proxy, passive is forced and active is
    // marked as tried, so no fallback can happen.
    const Case cases[] = {
        {true, 1, false, true, rawtransfer_modecmd, true, false},
        {true, 0, false, false, rawtransfer_typecmd, false, false},
        {false, 0, false, false, rawtransfer_modecmd, false, false},
        {false, -1, false, true, rawtransfer_typecmd, true, false},
        // Through a proxy only passive mode works.
        {true, -1, true, false, rawtransfer_typecmd, true, true},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.transfer.imageMode = c.image;
        // Leftover values are preset so the test can see RawTransferStart reset them.
        f.transfer.endReason = endFailure;
        f.transfer.commandSent = true;
        RawTransferStart(f.data, c.proxy, c.passiveWanted, c.typeInForce);
        EXPECT_EQ(c.state, f.data.opState);
        EXPECT_EQ(c.pasv, f.data.bPasv);
        EXPECT_EQ(c.activeTried, f.data.bActiveTried);
        EXPECT_EQ(endSuccessful, f.transfer.endReason);
        EXPECT_FALSE(f.transfer.commandSent);
    }
}

TEST(FtpRawTransfer, TypeReplySetsTheTypeInForce)
{
    for (bool image : {true, false}) {
        Fixture f;
        f.transfer.imageMode = image;
        f.data.opState = rawtransfer_typecmd;
        EXPECT_EQ(RawTransferStep::send, f.Feed(R(2)));
        EXPECT_EQ(rawtransfer_modecmd, f.data.opState);
        EXPECT_EQ(image ? 1 : 0, f.connection.typeInForce);
    }
    Fixture refused;
    refused.data.opState = rawtransfer_typecmd;
    EXPECT_EQ(RawTransferStep::fail, refused.Feed(R(5)));
    // A refused TYPE leaves typeInForce at -1, which matches neither 0 nor 1, so the next start
    // sends TYPE again.
    EXPECT_EQ(-1, refused.connection.typeInForce);
}

// Each mode is tried at most once; a refusal falls back to the other only
// when the user allows it.
TEST(FtpRawTransfer, ModeFallsBackOnceEachWay)
{
    struct Case
    {
        const char* name;
        bool startPassive;
        bool allowFallback;
        bool addressReadable;
        std::vector<int> replies;
        RawTransferStep last;
        bool pasvAfter;
    };
    // An unreadable passive address counts as a refusal of the passive mode. With fallback
    // allowed, the second reply then answers the active command. Without fallback, bPasv keeps its
    // starting value. Once both modes have been tried, any further refusal fails.
    const std::vector<Case> cases = {
        {"passive refused, active accepted", true, true, true, {5, 2}, RawTransferStep::send, false},
        {"passive refused, active refused", true, true, true, {5, 5}, RawTransferStep::fail, false},
        {"active refused, passive accepted", false, true, true, {5, 2}, RawTransferStep::send, true},
        {"active refused, passive refused", false, true, true, {5, 5}, RawTransferStep::fail, true},
        {"passive refused without fallback", true, false, true, {5}, RawTransferStep::fail, true},
        {"passive address unreadable: active", true, true, false, {2, 2}, RawTransferStep::send, false},
        {"passive address unreadable without fallback", true, false, false, {2}, RawTransferStep::fail, true},
        {"active refused, passive address unreadable", false, true, false, {5, 2}, RawTransferStep::fail, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.data.opState = rawtransfer_modecmd;
        f.data.bPasv = c.startPassive;
        f.connection.allowModeFallback = c.allowFallback;
        f.passiveAddressReadable = c.addressReadable;
        RawTransferStep step = RawTransferStep::wait;
        // Each reply answers the command of the current mode, so after a fallback the second reply
        // belongs to the other mode.
        for (int code : c.replies) {
            step = f.Feed(R(code));
        }
        EXPECT_EQ(c.last, step);
        EXPECT_EQ(c.pasvAfter, f.data.bPasv);
        if (c.last == RawTransferStep::send) {
            // With no restart offset, the next command after the mode is the transfer command
            // itself.
            EXPECT_EQ(rawtransfer_transfercmd, f.data.opState);
        }
    }
}

TEST(FtpRawTransfer, RestartOffsetAndItsReset)
{
    struct Case
    {
        const char* name;
        int64_t offset;
        bool restInForce;
        int restReply;
        int stateAfterMode;
        RawTransferStep afterRest;
        bool restInForceAfter;
    };
    // REST is sent when the offset is non-zero or an earlier REST is still in force. A refused
    // REST fails only for a real offset, while a refused REST 0 still goes on. restInForce ends
    // false in every case.
    const std::vector<Case> cases = {
        {"no restart", 0, false, 0, rawtransfer_transfercmd, RawTransferStep::send, false},
        {"restart accepted", 100, false, 3, rawtransfer_restcmd, RawTransferStep::send, false},
        {"restart refused", 100, false, 5, rawtransfer_restcmd, RawTransferStep::fail, false},
        {"REST 0 after a restart", 0, true, 3, rawtransfer_restcmd, RawTransferStep::send, false},
        {"REST 0 refused is harmless", 0, true, 5, rawtransfer_restcmd, RawTransferStep::send, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.transfer.resumeOffset = c.offset;
        f.connection.restInForce = c.restInForce;
        f.data.opState = rawtransfer_modecmd;
        ASSERT_EQ(RawTransferStep::send, f.Feed(R(2)));
        EXPECT_EQ(c.stateAfterMode, f.data.opState);
        // Without REST there is no reply left to feed.
        if (c.stateAfterMode != rawtransfer_restcmd) {
            continue;
        }
        // The control connection sets restInForce when it sends a non-zero offset.
        EXPECT_EQ(c.afterRest, f.Feed(R(c.restReply)));
        EXPECT_EQ(c.restInForceAfter, f.connection.restInForce);
    }
}

TEST(FtpRawTransfer, AbortReason)
{
    // The timeout flag gives endTimeout only when the second argument is true. An error alone with
    // true gives endSetupFailure, and with false both an error and a timeout give
    // endPreTransferFailure.
    EXPECT_EQ(endTimeout, RawTransferAbortReason(KS_REPLY_TIMEOUT | KS_REPLY_ERROR, true));
    EXPECT_EQ(endSetupFailure, RawTransferAbortReason(KS_REPLY_ERROR, true));
    EXPECT_EQ(endPreTransferFailure, RawTransferAbortReason(KS_REPLY_ERROR, false));
    EXPECT_EQ(endPreTransferFailure, RawTransferAbortReason(KS_REPLY_TIMEOUT, false));
}

TEST(FtpRawTransfer, IdleIgnoresReplies)
{
    // A new fixture is idle, and replies in that state are ignored without changing it.
    Fixture f;
    EXPECT_EQ(RawTransferStep::ignored, f.Feed(R(2)));
    EXPECT_EQ(rawtransfer_idle, f.data.opState);
}

}  // namespace

namespace {

TEST(FtpRawTransfer, PassiveCommand)
{
    struct Case
    {
        bool proxy;
        bool epsvSupported;
        bool ipv6;
        const char* command;
    };
    // Without a proxy EPSV is used only for IPv6, and with a proxy only when EPSV is supported;
    // every other case gets PASV. For example, a proxy with IPv6 but no EPSV gives PASV.
    const Case cases[] = {
        {false, false, false, "PASV"}, {false, true, false, "PASV"}, {false, false, true, "EPSV"},
        {true, true, false, "EPSV"},   {true, false, true, "PASV"},
    };
    for (const Case& c : cases) {
        CFtpTransferOpData transfer;
        CRawTransferOpData data("LIST", transfer);
        EXPECT_EQ(c.command, RawTransferPassiveCommand(data, c.proxy, c.epsvSupported, c.ipv6));
        EXPECT_TRUE(data.bPasvTried);
    }
}

TEST(FtpRawTransfer, ActiveAddressSource)
{
    struct Case
    {
        const char* name;
        CActiveAddressSettings settings;
        bool ipv6;
        bool peerRoutable;
        const char* local;
        ActiveAddressSource source;
    };
    // IPv6, an unknown mode and an empty configured address all fall back to the local address.
    // With the last setting flag true, the configured address is taken only for a routable peer.
    // In the fetching mode, the last resolved address is reused only when it equals the local
    // address; otherwise the resolver is asked.
    const std::vector<Case> cases = {
        {"local mode", {0, "203.0.113.5", "", true}, false, false, "10.0.0.2", ActiveAddressSource::local},
        {"configured", {1, "203.0.113.5", "", false}, false, true, "10.0.0.2", ActiveAddressSource::configured},
        {"configured but empty", {1, "", "", false}, false, true, "10.0.0.2", ActiveAddressSource::local},
        {"IPv6 always local", {1, "203.0.113.5", "", false}, true, true, "::1", ActiveAddressSource::local},
        {"local peer keeps local", {1, "203.0.113.5", "", true}, false, false, "10.0.0.2",
         ActiveAddressSource::local},
        {"routable peer takes configured", {1, "203.0.113.5", "", true}, false, true, "10.0.0.2",
         ActiveAddressSource::configured},
        {"fetch", {2, "", "198.51.100.1", false}, false, true, "10.0.0.2", ActiveAddressSource::resolver},
        {"fetched before", {2, "", "198.51.100.1", false}, false, true, "198.51.100.1",
         ActiveAddressSource::lastResolved},
        {"no local address: fetch", {2, "", "", false}, false, true, "", ActiveAddressSource::resolver},
        {"unknown mode", {7, "203.0.113.5", "", false}, false, true, "10.0.0.2", ActiveAddressSource::local},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.source, ChooseActiveAddressSource(c.settings, c.ipv6, c.peerRoutable, c.local));
    }
}

}  // namespace
