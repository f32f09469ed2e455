/*
 * Keeps a CFilelistStatus of counts and sizes for the file list and shows its text in the bar's
 * single field. Every setter changes the figures and then calls TriggerUpdateText, which starts a
 * 1 ms one-shot timer only when none is pending, so a burst of changes leads to a single rebuild.
 * When the timer fires, OnTimer first lets the registered selection counter recount the selection
 * into the figures, and then UpdateText formats them. A change to any of the three size options
 * goes down the same path.
 */
#include "interface/views/filelist_status_bar.h"

#include "interface/app/option_table.h"

CFilelistStatusBar::CFilelistStatusBar(wxWindow* parent)
    : wxStatusBar(parent, wxID_ANY, 0, wxS("statusBar"))
    , m_emptyString(_("Empty directory."))
    , m_offlineString(_("Not connected."))
    , m_updateTimer(this)
{
    Bind(wxEVT_TIMER, &CFilelistStatusBar::OnTimer, this);
    // The bar gets its first text at once instead of waiting for a timer tick.
    UpdateText();
    if (GetLayoutDirection() != wxLayout_RightToLeft) {
        SetDoubleBuffered(true);
    }
    // The size text depends on these options, so OnOptionsChanged rebuilds it when any of them
    // changes.
    RegisterOption(OPTION_SIZE_FORMAT);
    RegisterOption(OPTION_SIZE_USETHOUSANDSEP);
    RegisterOption(OPTION_SIZE_DECIMALPLACES);
}

CFilelistStatusBar::~CFilelistStatusBar()
{
    // Stopping a pending timer keeps OnTimer from running on a bar that is being destroyed.
    m_updateTimer.Stop();
}

void CFilelistStatusBar::SetDirectoryContents(int fileCount, int directoryCount, int64_t totalSize, int unknownSizes,
                                              int hidden)
{
    // The figures are reset first, so the selection counts and sizes of the previous directory go
    // back to zero.
    m_status = CFilelistStatus();
    m_status.fileCount = fileCount;
    m_status.directoryCount = directoryCount;
    m_status.totalSize = totalSize;
    m_status.unknownSizes = unknownSizes;
    m_status.hidden = hidden;
    TriggerUpdateText();
}

void CFilelistStatusBar::Clear()
{
    m_status = CFilelistStatus();
    TriggerUpdateText();
}

void CFilelistStatusBar::AddFile(int64_t size)
{
    m_status.AddFile(size);
    TriggerUpdateText();
}

void CFilelistStatusBar::RemoveFile(int64_t size)
{
    m_status.RemoveFile(size);
    TriggerUpdateText();
}

void CFilelistStatusBar::AddDirectory()
{
    // A directory only changes the count; no size is added.
    ++m_status.directoryCount;
    TriggerUpdateText();
}

void CFilelistStatusBar::RemoveDirectory()
{
    --m_status.directoryCount;
    TriggerUpdateText();
}

void CFilelistStatusBar::SetHidden(int hidden)
{
    m_status.hidden = hidden;
    TriggerUpdateText();
}

void CFilelistStatusBar::SelectFile(int64_t size)
{
    m_status.SelectFile(size);
    TriggerUpdateText();
}

void CFilelistStatusBar::UnselectFile(int64_t size)
{
    m_status.UnselectFile(size);
    TriggerUpdateText();
}

void CFilelistStatusBar::SelectDirectory()
{
    ++m_status.selectedDirectories;
    TriggerUpdateText();
}

void CFilelistStatusBar::UnselectDirectory()
{
    --m_status.selectedDirectories;
    TriggerUpdateText();
}

void CFilelistStatusBar::SelectAll()
{
    m_status.SelectAll();
    TriggerUpdateText();
}

void CFilelistStatusBar::UnselectAll()
{
    m_status.UnselectAll();
    TriggerUpdateText();
}

void CFilelistStatusBar::SetConnected(bool connected)
{
    m_connected = connected;
    TriggerUpdateText();
}

void CFilelistStatusBar::SetEmptyString(const wxString& empty)
{
    m_emptyString = empty;
    TriggerUpdateText();
}

void CFilelistStatusBar::TriggerUpdateText()
{
    // A change made while the timer is pending simply waits for it: 500 AddFile calls in one loop
    // start the timer once and build the text once.
    if (!m_updateTimer.IsRunning()) {
        m_updateTimer.StartOnce(1);
    }
}

void CFilelistStatusBar::SetSelectionCounter(SelectionCounter counter)
{
    // Runs on every timer tick before the text is built; an empty function skips the recount.
    m_selectionCounter = std::move(counter);
}

void CFilelistStatusBar::RecountSelection()
{
    // Only schedules a rebuild; the recount itself happens in OnTimer through the selection
    // counter.
    TriggerUpdateText();
}

void CFilelistStatusBar::OnTimer(wxTimerEvent&)
{
    if (m_selectionCounter) {
        // The counter can overwrite the selection figures that SelectFile and the others kept, so
        // the text follows what the list reports.
        m_selectionCounter(m_status);
    }
    UpdateText();
}

void CFilelistStatusBar::UpdateText()
{
    SetStatusText(m_status.Text(m_connected, m_emptyString, m_offlineString));
}

void CFilelistStatusBar::OnOptionsChanged(const changed_options_t&)
{
    TriggerUpdateText();
}
