#pragma once

// The transfer queue's engine slot as a transfer status line sees it: its
// engine, what it is doing, the server it connects to, and the item it
// works on, to which the line reports what it learns of the transfer.

#include <cstdint>

class CKestrelonEngine;
class CServer;

class CStatusLineSlot
{
public:
    // What the slot does, as far as the line tells it apart.
    enum class Phase
    {
        disconnecting,  // from the previous server
        connecting,     // to GetServer()
        transferring    // anything else
    };

    // Null while the slot has no engine.
    virtual CKestrelonEngine* GetEngine() const = 0;
    virtual Phase GetPhase() const = 0;
    virtual const CServer& GetServer() const = 0;

    // The engine says the transfer of the slot's item moved data.
    virtual void OnTransferMadeProgress() = 0;
    // The transfer's total size is known: the item takes it as its size,
    // and the queue's totals follow.
    virtual void OnTotalSizeKnown(int64_t size) = 0;
    // The line took a status whose transfer stands at `offset` of the file.
    virtual void OnTransferOffset(int64_t /*offset*/) {}

protected:
    ~CStatusLineSlot() = default;
};
