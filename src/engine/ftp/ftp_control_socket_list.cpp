// The directory listing of the FTP control connection: into the directory,
// from the cache when it may, else under the directory's listing lock over
// a data connection with MLSD, LIST -a or LIST, with the "LIST -a" probe and
// the probe of the listing times' offset, into the cache and out to the
// interface.

#include "engine/ftp/ftp_control_socket.h"

#include "engine/capabilities.h"
#include "engine/ftp/ftp_change_dir.h"
#include "engine/ftp/ftp_list_op_data.h"
#include "engine/ftp/ftp_transfer_replies.h"
#include "engine/ftp/transfer_socket.h"
#include "engine/kestrelon_engine_private.h"
#include "engine/listing/directory_cache.h"
#include "engine/listing/directory_listing_parser.h"
#include "engine/option_index.h"
#include "engine/options_base.h"
#include "engine/transfer_status_manager.h"

#include <wx/translation.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

// std::includes needs both ranges sorted, hence the sort.
std::vector<wxString> SortedNames(const CDirectoryListing& listing)
{
    std::vector<wxString> names;
    listing.GetFilenames(names);
    std::sort(names.begin(), names.end());
    return names;
}

// This zone's offset from UTC now, in seconds, positive east of UTC.
int64_t LocalUtcOffsetSeconds()
{
    // tm_gmtoff from localtime_r: for example, 7200 in a zone two hours ahead of UTC.
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return local.tm_gmtoff;
}

}  // namespace

// The listing parser's owner: lines through the connection's character
// sets, messages into its log.
wxString CFtpControlSocket::ConvertListingLine(const char* bytes, size_t length)
{
    return ConvToLocal(bytes, length);
}

void CFtpControlSocket::LogListingStatus(const wxString& message)
{
    LogMessage(LogMessageType::Status, "%s", message);
}

void CFtpControlSocket::LogListingError(const wxString& message)
{
    LogMessage(LogMessageType::Error, "%s", message);
}

void CFtpControlSocket::LogRawListing(const wxString& line)
{
    LogMessageRaw(LogMessageType::RawList, line);
}

bool CFtpControlSocket::ListingIncludes(const CDirectoryListing& withHidden, const CDirectoryListing& plain)
{
    // A plain listing with more entries cannot be contained, so the sorts are skipped.
    // std::includes counts duplicate names, so each name in `plain` must appear at least as often
    // in `withHidden`; for example, {a, b} is in {.x, a, b}.
    if (plain.GetCount() > withHidden.GetCount()) {
        return false;
    }
    const std::vector<wxString> all = SortedNames(withHidden);
    const std::vector<wxString> some = SortedNames(plain);
    return std::includes(all.begin(), all.end(), some.begin(), some.end());
}

int CFtpControlSocket::List(const CServerPath& path, const wxString& subDir, int flags)
{
    // `shown` serves only the status message. A subdirectory that cannot be applied falls back to
    // the message without a path.
    CServerPath shown = path.empty() ? m_workingDir : path;
    if (!subDir.empty() && !shown.ChangePath(subDir)) {
        shown.clear();
    }
    if (shown.empty()) {
        LogMessage(LogMessageType::Status, _("Retrieving directory listing..."));
    }
    else {
        LogMessage(LogMessageType::Status, _("Retrieving directory listing of \"%s\"..."), shown.GetPath());
    }

    if (m_pCurOpData) {
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugInfo, "List called from other command");
    }

    auto* data = new CFtpListOpData;
    data->pNextOpData = m_pCurOpData;
    data->opState = list_cwd;
    data->path = path;
    if (data->path.GetType() == DEFAULT) {
        data->path.SetType(m_pCurrentServer->GetType());
    }
    data->subDir = subDir;
    data->refresh = (flags & LIST_FLAG_REFRESH) != 0;
    // Falling back to the current directory only makes sense when an explicit path was asked for.
    data->fallbackToCurrent = !path.empty() && (flags & LIST_FLAG_FALLBACK_CURRENT) != 0;
    m_pCurOpData = data;

    // When no directory change is needed, the listing carries on at once, as if the change had
    // finished with KS_REPLY_OK.
    const int res = ChangeDir(data->path, subDir, (flags & LIST_FLAG_LINK) != 0);
    if (res != KS_REPLY_OK) {
        return res;
    }
    return ParseSubcommandResult(KS_REPLY_OK);
}

int CFtpControlSocket::ListSubcommandResult(int prevResult)
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::ListSubcommandResult()");
    CFtpListOpData* data = OperationData<CFtpListOpData>();
    if (!data) {
        return KS_REPLY_ERROR;
    }
    LogMessage(LogMessageType::DebugDebug, "  state = %d", data->opState);

    switch (data->opState) {
    case list_cwd:
        return ListAfterChangeDir(*data, prevResult);
    case list_list:
        return ListAfterTransfer(*data, prevResult);
    default:
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "Wrong opState: %d", data->opState);
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
}

int CFtpControlSocket::ListAfterChangeDir(CFtpListOpData& data, int prevResult)
{
    // A failed change either ends the listing with that result or, once, lists where the
    // connection stands. fallbackToCurrent is cleared, so a second failure ends it.
    if (prevResult != KS_REPLY_OK) {
        if (!data.fallbackToCurrent) {
            ResetOperation(prevResult);
            return KS_REPLY_ERROR;
        }
        // List where the connection stands instead.
        data.fallbackToCurrent = false;
        data.path.clear();
        data.subDir.clear();
        const int res = ChangeDir();
        if (res != KS_REPLY_OK) {
            return res;
        }
    }

    // An empty path takes the working directory, so the later cache lookup in list_waitlock uses a
    // real path.
    if (data.path.empty()) {
        data.path = m_workingDir;
    }

    // Unless a refresh is asked for, a cached listing that is neither outdated nor flagged unsure
    // is announced from the cache, with no data connection.
    if (!data.refresh) {
        unsigned int unsureFlags = 0;
        bool outdated = false;
        if (m_engine.GetDirectoryCache().DoesExist(*m_pCurrentServer, m_workingDir, unsureFlags, outdated) &&
            !outdated && !(unsureFlags & LISTING_UNSURE_MASK)) {
            m_engine.SendDirectoryListingNotification(m_workingDir, true, false, false);
            return ResetOperation(KS_REPLY_OK);
        }
    }

    // lockWaitStart lets list_waitlock tell whether another connection listed the directory while
    // this one waited.
    if (!data.lockHeld && !TryLockCache(CacheLockReason::list, m_workingDir)) {
        data.opState = list_waitlock;
        data.lockWaitStart = CUniqueTimestamp::Now();
        return KS_REPLY_WOULDBLOCK;
    }

    m_pTransferSocket = MakeTransferSocket(mode_list);
    // Lines are read through the connection's character sets (UTF-8 while
    // the server speaks it); a server that speaks UTF-8 sends no EBCDIC.
    const ListingEncoding encoding =
        CServerCapabilities::GetCapability(*m_pCurrentServer, cap_utf8) == yes ? LISTING_ENCODING_NORMAL
                                                                               : LISTING_ENCODING_UNKNOWN;
    data.parser = std::make_unique<CDirectoryListingParser>(this, *m_pCurrentServer, encoding);
    data.parser->SetTimezoneOffset(GetTimezoneOffset());
    // The data connection feeds received listing lines to this parser, which applies the
    // configured timezone offset to the times it reads.
    m_pTransferSocket->SetListingParser(data.parser.get());
    m_engine.GetTransferStatusManager().Init(-1, 0, true);
    data.opState = list_list;

    bool hiddenUnsupported = false;
    const wxString command = ChooseListCommand(
        data, CServerCapabilities::GetCapability(*m_pCurrentServer, cap_mlsd),
        m_engine.GetOptions().GetIntOption(OPTION_VIEW_HIDDEN_FILES) != 0,
        CServerCapabilities::GetCapability(*m_pCurrentServer, cap_list_hidden), hiddenUnsupported);
    if (hiddenUnsupported) {
        LogMessage(LogMessageType::DebugInfo, "View hidden option set, but unsupported by server");
    }
    return Transfer(command, &data);
}

int CFtpControlSocket::ListAfterTransfer(CFtpListOpData& data, int prevResult)
{
    CDirectoryListing listing;
    if (prevResult != KS_REPLY_OK) {
        // A real failure is one where the command was never sent, or the reply does not mean an
        // empty listing. Only in the "LIST -a" half of the probe does a refused command keep the
        // plain listing and mark the capability as missing.
        if (!data.commandSent || !IsEmptyListingReply(m_reply)) {
            if (data.viewHiddenCheck && data.viewHidden && data.endReason == endCommandFailure) {
                // The server refused "LIST -a": the plain listing stands.
                CServerCapabilities::SetCapability(*m_pCurrentServer, cap_list_hidden, no);
                return ListFinish(data, data.directoryListing);
            }
            // Only results carrying KS_REPLY_ERROR announce a failed listing to the interface.
            if (prevResult & KS_REPLY_ERROR) {
                m_engine.SendDirectoryListingNotification(m_workingDir, !data.pNextOpData, true, true);
            }
            ResetOperation(KS_REPLY_ERROR);
            return KS_REPLY_ERROR;
        }
        // An empty-listing reply makes an empty listing of the working directory, which still
        // passes through the "LIST -a" probe.
        listing.m_path = m_workingDir;
        listing.m_firstListTime = CUniqueTimestamp::Now();
        if (data.viewHiddenCheck) {
            if (!data.viewHidden) {
                return ListProbeHidden(data, listing);
            }
            // In the second half of the probe, a plain listing with entries against an empty "LIST
            // -a" means the option is not supported, and the plain listing is used. With both
            // empty, support is assumed.
            if (data.directoryListing.GetCount()) {
                LogMessage(LogMessageType::DebugInfo, "Server does not seem to support LIST -a");
                CServerCapabilities::SetCapability(*m_pCurrentServer, cap_list_hidden, no);
                listing = data.directoryListing;
            }
            else {
                LogMessage(LogMessageType::DebugInfo, "Server seems to support LIST -a");
                CServerCapabilities::SetCapability(*m_pCurrentServer, cap_list_hidden, yes);
            }
        }
        return ListFinish(data, listing);
    }

    listing = data.parser->Parse(m_workingDir);
    if (data.viewHiddenCheck) {
        if (!data.viewHidden) {
            return ListProbeHidden(data, listing);
        }
        // "LIST -a" counts as supported only if its listing holds every name of the plain one.
        // Otherwise the plain listing replaces it.
        if (ListingIncludes(listing, data.directoryListing)) {
            LogMessage(LogMessageType::DebugInfo, "Server seems to support LIST -a");
            CServerCapabilities::SetCapability(*m_pCurrentServer, cap_list_hidden, yes);
        }
        else {
            LogMessage(LogMessageType::DebugInfo, "Server does not seem to support LIST -a");
            CServerCapabilities::SetCapability(*m_pCurrentServer, cap_list_hidden, no);
            listing = data.directoryListing;
        }
    }
    SetAlive();
    return ListFinish(data, listing);
}

// The second half of the "LIST -a" probe: the plain listing is kept, and
// "LIST -a" runs on a new data connection.
int CFtpControlSocket::ListProbeHidden(CFtpListOpData& data, const CDirectoryListing& plain)
{
    // endReason and commandSent are reset so the second transfer's outcome is judged on its own.
    // The parser is reset so no lines of the first listing carry over.
    data.endReason = endSuccessful;
    data.commandSent = false;
    m_pTransferSocket = MakeTransferSocket(mode_list);
    data.parser->ResetParser();
    m_pTransferSocket->SetListingParser(data.parser.get());
    data.viewHidden = true;
    data.directoryListing = plain;
    return Transfer("LIST -a", &data);
}

int CFtpControlSocket::ListFinish(CFtpListOpData& data, const CDirectoryListing& listing)
{
    // When the timezone check starts an MDTM command, its result is passed up. ListParseResponse
    // then stores and announces the listing instead.
    const int res = ListCheckTimezoneDetection(data, listing);
    if (res != KS_REPLY_OK) {
        return res;
    }
    m_engine.GetDirectoryCache().Store(listing, *m_pCurrentServer);
    m_engine.SendDirectoryListingNotification(m_workingDir, !data.pNextOpData, true, false);
    return ResetOperation(KS_REPLY_OK);
}

int CFtpControlSocket::ListCheckTimezoneDetection(CFtpListOpData& data, const CDirectoryListing& listing)
{
    const CServer& server = *m_pCurrentServer;
    // The offset is probed only once per server. Without MDTM it is marked as unavailable.
    if (CServerCapabilities::GetCapability(server, cap_timezone_offset) != unknown) {
        return KS_REPLY_OK;
    }
    if (CServerCapabilities::GetCapability(server, cap_mdtm) != yes) {
        CServerCapabilities::SetCapability(server, cap_timezone_offset, no);
        return KS_REPLY_OK;
    }
    for (unsigned int i = 0; i < listing.GetCount(); ++i) {
        const CDirentry& entry = listing[i];
        // The first file, not directory, whose time is valid and accurate to at least hours is
        // used. Its index and the whole listing are kept for the MDTM reply.
        if (!entry.is_dir() && entry.time.IsValid() && entry.time.GetAccuracy() >= CTimestamp::hours) {
            data.opState = list_mdtm;
            data.directoryListing = listing;
            data.mdtm_index = static_cast<int>(i);
            return SendNextCommand();
        }
    }
    // The next listing may offer a dated file.
    return KS_REPLY_OK;
}

int CFtpControlSocket::ListSend()
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::ListSend()");
    CFtpListOpData* data = OperationData<CFtpListOpData>();
    if (!data) {
        return KS_REPLY_ERROR;
    }
    LogMessage(LogMessageType::DebugDebug, "  state = %d", data->opState);

    switch (data->opState) {
    case list_waitlock: {
        // list_waitlock is sent again only once the lock is held.
        if (!data->lockHeld) {
            LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "Not holding the lock as expected");
            ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
            return KS_REPLY_ERROR;
        }
        // Another connection may just have listed the directory.
        CDirectoryListing listing;
        bool outdated = false;
        // A cached listing made after this connection began waiting was listed by another
        // connection during the wait, so it is announced instead of listing again.
        if (m_engine.GetDirectoryCache().Lookup(listing, *m_pCurrentServer, data->path, outdated) && !outdated &&
            !(listing.m_flags & LISTING_UNSURE_MASK) && data->lockWaitStart < listing.m_firstListTime) {
            m_engine.SendDirectoryListingNotification(listing.m_path, !data->pNextOpData, false, false);
            return ResetOperation(KS_REPLY_OK);
        }
        // Back in list_cwd with the lock held, the cache check is redone and the lock step is
        // skipped.
        data->opState = list_cwd;
        return ListSubcommandResult(KS_REPLY_OK);
    }
    case list_mdtm: {
        LogMessage(LogMessageType::Status, _("Calculating timezone offset of server..."));
        const CDirectoryListing& listing = data->directoryListing;
        const wxString name = listing[static_cast<unsigned int>(data->mdtm_index)].name;
        return SendOperationCommand("MDTM " + m_workingDir.FormatFilename(name, true));
    }
    default:
        LogMessage(__FILE__, __LINE__, this, LogMessageType::DebugWarning, "invalid opstate");
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }
}

int CFtpControlSocket::ListParseResponse()
{
    LogMessage(LogMessageType::DebugVerbose, "CFtpControlSocket::ListParseResponse()");
    CFtpListOpData* listing = OperationData<CFtpListOpData>();
    if (!listing) {
        return KS_REPLY_ERROR;
    }
    CFtpListOpData& data = *listing;
    if (data.opState != list_mdtm) {
        LogMessage(LogMessageType::DebugWarning, "ListParseResponse should never be called if opState != list_mdtm");
        ResetOperation(KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
        return KS_REPLY_ERROR;
    }

    const CServer& server = *m_pCurrentServer;
    // Only a reply starting with "213 " and at least 17 characters long is parsed. An unparsable
    // time marks both MDTM and the offset as unavailable; any other reply marks only the offset.
    if (CServerCapabilities::GetCapability(server, cap_timezone_offset) == unknown && m_reply.StartsWith("213 ") &&
        m_reply.length() >= 17) {
        const CTimestamp utc = ParseMdtmReply(m_reply);
        if (!utc.IsValid()) {
            CServerCapabilities::SetCapability(server, cap_mdtm, no);
            CServerCapabilities::SetCapability(server, cap_timezone_offset, no);
        }
        else {
            ApplyListingTimeOffset(data, utc);
        }
    }
    else {
        CServerCapabilities::SetCapability(server, cap_timezone_offset, no);
    }

    // The stored listing is the one kept in the record, shifted by the offset when one was found.
    m_engine.GetDirectoryCache().Store(data.directoryListing, server);
    m_engine.SendDirectoryListingNotification(m_workingDir, !data.pNextOpData, true, false);
    return ResetOperation(KS_REPLY_OK);
}

// The MDTM time of one listed file against its listed time: the offset of
// the listing's times, applied to this listing and kept for later ones.
void CFtpControlSocket::ApplyListingTimeOffset(CFtpListOpData& data, const CTimestamp& utc)
{
    const CDirectoryListing& listing = data.directoryListing;
    const CTimestamp& listed = listing[static_cast<unsigned int>(data.mdtm_index)].time;
    // The arithmetic amounts to offset = MDTM time - listed time + the configured server offset.
    // For example, MDTM 12:00, listed 14:00 and configured 0 give -7200, so 14:00 becomes 12:00.
    // Equal times give 0.
    const int64_t local = LocalUtcOffsetSeconds();

    // The MDTM digits read as local wall-clock time, against the listed time
    // less the offset configured for the server.
    const int64_t mdtmAsLocalMs = utc.GetMilliseconds() - local * 1000;
    const int64_t listedMs = listed.GetMilliseconds() - int64_t{m_pCurrentServer->GetTimezoneOffset()} * 60 * 1000;
    int64_t server = (mdtmAsLocalMs - listedMs) / 1000;
    // For times accurate only to minutes, `server` is floored to whole minutes: -61 becomes -120,
    // and 61 becomes 60.
    if (listed.GetAccuracy() < CTimestamp::seconds) {
        server = (server < 0 ? server - 59 : server) / 60 * 60;
    }

    const int64_t offset = local + server;
    LogMessage(LogMessageType::Status,
               _("Timezone offsets: Server: %d seconds. Local: %d seconds. Difference: %d seconds."),
               static_cast<int>(-server), static_cast<int>(local), static_cast<int>(offset));

    // The offset shifts every valid time of this listing. It is stored as the capability's value
    // for the server's later listings.
    const wxTimeSpan span = wxTimeSpan::Seconds(offset);
    for (unsigned int i = 0; i < data.directoryListing.GetCount(); ++i) {
        CDirentry& entry = data.directoryListing[i];
        if (entry.time.IsValid()) {
            entry.time += span;
        }
    }
    CServerCapabilities::SetCapability(*m_pCurrentServer, cap_timezone_offset, yes, static_cast<int>(offset));
}
