#pragma once

// The default actions for existing target files: those of the run (one for
// downloads, one for uploads, never saved) and the dialog that sets them,
// or sets the actions of the items selected in the transfer queue.

#include "engine/notification.h"
#include "interface/app/dialog_ex.h"

class CDefaultFileExistsDlg final : public wxDialogEx
{
public:
    using Action = CFileExistsNotification::OverwriteAction;

    // The run's default of a direction; action_unset when there is none.
    static Action GetDefault(bool download);
    static void StoreDefault(bool download, Action action);

    // False when the layout cannot be loaded. `fromQueue`: for the queue's
    // selected items rather than the run's defaults.
    bool Load(wxWindow* parent, bool fromQueue);

    // With both null, edits the run's defaults; otherwise the given values,
    // showing only their directions. True when confirmed with OK.
    bool Run(Action* download, Action* upload);

private:
    void SelectDefault(const char* control, Action action);
    Action GetSelection(const char* control);
};
