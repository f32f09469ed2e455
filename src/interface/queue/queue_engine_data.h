#pragma once

// One engine record of the queue: an engine that takes items from the queue
// and the item it works on. The processor (CQueueView) keeps these records;
// a record is the slot its transfer's status line reads.

#include "engine/server.h"
#include "interface/queue/status_line_slot.h"

#include <cstdint>
#include <memory>

class CFileItem;
class CKestrelonEngine;
class CQueueView;
class CStatusLineCtrl;
class wxTimer;

struct t_EngineData final : public CStatusLineSlot
{
    enum EngineDataState
    {
        none = 0,
        disconnect = 2,
        connect = 3,
        transfer = 4,
        list = 5,
        mkdir = 6,
        askpassword = 7,
        waitprimary = 8
    };

    explicit t_EngineData(CQueueView& view);
    // Only for a record that is not active: deletes an owned engine, the
    // status line and the idle timer. The view takes the engine out of the
    // request queue first.
    ~t_EngineData();

    t_EngineData(const t_EngineData&) = delete;
    t_EngineData& operator=(const t_EngineData&) = delete;

    CKestrelonEngine* GetEngine() const override { return pEngine; }
    Phase GetPhase() const override;
    const CServer& GetServer() const override { return engineServer; }
    void OnTransferMadeProgress() override;
    void OnTotalSizeKnown(int64_t size) override;
    void OnTransferOffset(int64_t offset) override;

    // Owned unless `transient` (an engine a connection tab lends).
    CKestrelonEngine* pEngine{};
    bool active{};
    bool transient{};
    EngineDataState state{none};
    // The item in work; null while idle or listing.
    CFileItem* pItem{};
    CServer engineServer;
    // Made with the record's first file transfer, then reused; owned by the
    // list window.
    CStatusLineCtrl* pStatusLineCtrl{};
    std::unique_ptr<wxTimer> idleDisconnectTimer;
    // The furthest point of the file the running transfer reached, -1 before
    // the first byte.
    int64_t attemptOffset{-1};
    // The record logged in for the item it works on, rather than taking the
    // item over a connection that was open already, and no failure of the
    // item was counted since that login.
    bool loggedInForItem{};

private:
    CQueueView& m_view;
};
