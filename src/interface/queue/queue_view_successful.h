#pragma once

// The queue notebook's list of successful transfers. While "Queue
// successful autoclear" is on, finished items are deleted instead of
// listed here.

#include "interface/queue/queue_view_failed.h"

class CQueueViewSuccessful final : public CQueueViewFailed
{
public:
    CQueueViewSuccessful(CQueue* parent, int index);

    bool AutoClear() const { return m_clearOnSuccess; }

protected:
    void OnListContextMenu(wxContextMenuEvent& event) override;

private:
    void OnMenuToggleAutoClear(wxCommandEvent& event);

    bool m_clearOnSuccess{};
};
