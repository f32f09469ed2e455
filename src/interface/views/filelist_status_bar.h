#pragma once

// The one-field status bar under a file list. The list changes its figures
// in small steps as rows come and go and are selected; the text is rebuilt
// once, by a 1 ms one-shot timer started by the first change of a burst,
// and when the size options change. GUI thread only.

#include "engine/option_change_event_handler.h"
#include "interface/views/filelist_status.h"

#include <wx/statusbr.h>
#include <wx/timer.h>

#include <cstdint>
#include <functional>

class CFilelistStatusBar : public wxStatusBar, public COptionChangeEventHandler
{
public:
    explicit CFilelistStatusBar(wxWindow* parent);
    ~CFilelistStatusBar() override;

    void SetDirectoryContents(int fileCount, int directoryCount, int64_t totalSize, int unknownSizes, int hidden);
    void Clear();
    void AddFile(int64_t size);
    void RemoveFile(int64_t size);
    void AddDirectory();
    void RemoveDirectory();
    void SetHidden(int hidden);
    void SelectFile(int64_t size);
    void UnselectFile(int64_t size);
    void SelectDirectory();
    void UnselectDirectory();
    void SelectAll();
    void UnselectAll();
    void SetConnected(bool connected);
    void SetEmptyString(const wxString& empty);

    const CFilelistStatus& GetStatus() const { return m_status; }

    // The list counts its selected rows into the figures just before the
    // text is rebuilt; RecountSelection asks for that.
    using SelectionCounter = std::function<void(CFilelistStatus&)>;
    void SetSelectionCounter(SelectionCounter counter);
    void RecountSelection();

protected:
    // Rebuilds the text from the figures.
    virtual void UpdateText();

    void OnOptionsChanged(const changed_options_t& options) override;

private:
    void TriggerUpdateText();
    void OnTimer(wxTimerEvent& event);

    bool m_connected{true};
    CFilelistStatus m_status;
    wxString m_emptyString;
    wxString m_offlineString;
    wxTimer m_updateTimer;
    SelectionCounter m_selectionCounter;
};
