#pragma once

// One record of a control connection's chain of operations. A protocol
// starts an operation by making its record current; a sub-operation's
// record points at the record that started it, and owns it: destroying a
// record destroys the chain above it, so whoever pops a sub-operation
// clears its link first.

#include "engine/commands.h"
#include "engine/server_path.h"
#include "engine/timestamp.h"

#include <wx/string.h>

#include <cstdint>

class COpData
{
public:
    explicit COpData(int id)
        : opId(id)
    {
    }
    virtual ~COpData() { delete pNextOpData; }

    COpData(const COpData&) = delete;
    COpData& operator=(const COpData&) = delete;

    // The protocol's step within the operation.
    int opState{0};
    // A Command value, or a protocol's internal operation numbered above.
    const int opId;

    // A question to the user is open.
    bool awaitingReply{false};
    // The operation holds, or waits for, a directory-cache lock.
    bool lockHeld{false};

    // The parent operation of a sub-operation; owned.
    COpData* pNextOpData{nullptr};
};

// The base of the connect records of the protocols that connect over TCP.
class CConnectOpData : public COpData
{
public:
    CConnectOpData()
        : COpData(static_cast<int>(Command::connect))
    {
    }

    // Where the socket-backed connection connects to when `host` is set
    // (an FTP proxy, for instance); else the server itself.
    wxString host;
    int port{0};
};

// The base of every protocol's file transfer record.
class CFileTransferOpData : public COpData
{
public:
    CFileTransferOpData(bool download, const wxString& local, const wxString& remote, const CServerPath& path)
        : COpData(static_cast<int>(Command::transfer))
        , localName(local)
        , remoteName(remote)
        , remoteDir(path)
        , isDownload(download)
    {
    }

    // The full local path.
    wxString localName;
    // The name only; it lies in `remoteDir`.
    wxString remoteName;
    CServerPath remoteDir;

    bool isDownload;

    // The remote file's time when known.
    CTimestamp remoteTime;
    // -1: unknown.
    int64_t localSize{-1};
    int64_t remoteSize{-1};

    // Look the remote file up under `remoteDir` rather than the current
    // working directory.
    bool useRemoteDir{false};
    bool resumeWanted{false};
    bool binaryMode{true};
    // Data really started to move.
    bool dataStarted{false};
};
