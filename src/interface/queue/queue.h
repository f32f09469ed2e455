#pragma once

// The transfer queue's notebook: the queued files, the failed and the
// successful transfers, one list per page with its count in the tab. It
// loads the stored queue when it is built.

#include "interface/frame/aui_notebook_ex.h"

class CAsyncRequestQueue;
class CQueueView;
class CQueueViewFailed;
class CQueueViewSuccessful;
class wxTopLevelWindow;

class CQueue final : public wxAuiNotebookEx
{
public:
    CQueue(wxWindow* parent, wxTopLevelWindow* mainFrame, CAsyncRequestQueue* asyncRequestQueue);
    ~CQueue() override;

    CQueueView* GetQueueView() const { return m_queueView; }
    CQueueViewFailed* GetQueueView_Failed() const { return m_queueViewFailed; }
    CQueueViewSuccessful* GetQueueView_Successful() const { return m_queueViewSuccessful; }

    // The selected page takes the focus.
    void SetFocus() override;

private:
    CQueueView* m_queueView{};
    CQueueViewFailed* m_queueViewFailed{};
    CQueueViewSuccessful* m_queueViewSuccessful{};
};
