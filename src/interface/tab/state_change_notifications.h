#pragma once

// The numbers of the changes a tab's state announces (see CState and
// CContextManager). Each number has its own list of handlers, per state and
// globally.

enum t_statechange_notifications
{
    // Never sent: given to unregistering, blocking or unblocking, it means
    // every number.
    STATECHANGE_NONE = 0,

    // A new remote listing is shown, or the listing was dropped.
    STATECHANGE_REMOTE_DIR = 1,
    // The shown listing changed through an operation.
    STATECHANGE_REMOTE_DIR_MODIFIED = 2,
    // 3 and 4 are not used.
    // A listed link is no directory. Text: the link's name; pointer: the
    // CServerPath it was listed in.
    STATECHANGE_REMOTE_LINKNOTDIR = 5,
    STATECHANGE_LOCAL_DIR = 6,
    // Text: a file or directory name inside the current local directory.
    STATECHANGE_LOCAL_REFRESH_FILE = 7,
    STATECHANGE_APPLYFILTER = 8,
    // The remote side may have turned busy or idle.
    STATECHANGE_REMOTE_IDLE = 9,
    STATECHANGE_SERVER = 10,
    STATECHANGE_ENCRYPTION = 11,
    STATECHANGE_SYNC_BROWSE = 12,
    STATECHANGE_COMPARISON = 13,
    // The transfer queue started or stopped processing; no state.
    STATECHANGE_QUEUEPROCESSING = 14,

    // Global lists only; the state passed is the one meant.
    STATECHANGE_NEWCONTEXT = 15,
    STATECHANGE_CHANGEDCONTEXT = 16,
    STATECHANGE_REMOVECONTEXT = 17,

    // The number of lists; never sent.
    STATECHANGE_MAX = 18
};
