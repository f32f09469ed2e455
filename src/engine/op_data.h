#pragma once

// One record of a control connection's chain of operations. A protocol
// starts an operation by making its record current; a sub-operation's
// record points at the record that started it, and owns it: destroying a
// record destroys the chain above it, so whoever pops a sub-operation
// clears its link first.

#include "engine/commands.h"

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
