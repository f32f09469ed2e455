#pragma once

// One engine record of the queue: an engine that takes items from the queue
// and the item it works on. The processor keeps these records; the queue
// view looks them up by engine to answer the engine's questions.

#include "engine/server.h"

class CFileItem;
class CKestrelonEngine;

struct t_EngineData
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

    // Owned unless `transient` (an engine a connection tab lends).
    CKestrelonEngine* pEngine{};
    bool active{};
    bool transient{};
    EngineDataState state{none};
    // The item in work; null while idle or listing.
    CFileItem* pItem{};
    CServer engineServer;
};
