// The sash positions of the main frame's splitters and of the current tab's,
// stored in option 77 as six numbers: top, bottom, the tab's view splitter
// (relative, times 1e9), the tab's local and remote splitters, the
// queue-log splitter (relative, times 1e9).

#include "interface/app/options.h"
#include "interface/frame/context_control.h"
#include "interface/frame/main_frame.h"
#include "interface/frame/splitter_window_ex.h"

#include <wx/tokenzr.h>
#include <wx/utils.h>

#include <vector>

namespace {

constexpr double kRelativeScale = 1000000000.0;

}  // namespace

// Returns false when the caller should apply the defaults: the key combination is held, the option
// has fewer than six tokens, a token is not an integer, or no tab is current.
bool CMainFrame::LoadSplitterPositions()
{
    // Shift, Alt and Ctrl held together ask for the defaults.
    if (wxGetKeyState(WXK_SHIFT) && wxGetKeyState(WXK_ALT) && wxGetKeyState(WXK_CONTROL)) {
        return false;
    }

    const wxString text = COptions::Get()->GetStringOption(OPTION_MAINWINDOW_SPLITTER_POSITION);
    const wxArrayString tokens = wxStringTokenize(text, wxS(" "));
    if (tokens.size() < 6) {
        return false;
    }
    std::vector<long long> values;
    for (const wxString& token : tokens) {
        long long value = 0;
        if (!token.ToLongLong(&value)) {
            return false;
        }
        values.push_back(value);
    }

    m_pTopSplitter->SetSashPosition(static_cast<int>(values[0]));
    m_pBottomSplitter->SetSashPosition(static_cast<int>(values[1]));

    auto* controls = m_pContextControl ? m_pContextControl->GetCurrentControls() : nullptr;
    if (!controls) {
        return false;
    }
    // Relative values outside 0 to 1 are ignored, leaving that splitter as it was.
    const double view = static_cast<double>(values[2]) / kRelativeScale;
    if (view >= 0 && view <= 1) {
        controls->viewSplitter->SetRelativeSashPosition(view);
    }
    controls->localSplitter->SetSashPosition(static_cast<int>(values[3]));
    controls->remoteSplitter->SetSashPosition(static_cast<int>(values[4]));
    const double queueLog = static_cast<double>(values[5]) / kRelativeScale;
    if (queueLog >= 0 && queueLog <= 1) {
        m_pQueueLogSplitter->SetRelativeSashPosition(queueLog);
    }
    return true;
}

void CMainFrame::ApplyDefaultSplitterPositions()
{
    m_pTopSplitter->SetSashPosition(97);
    // The bottom sash sits 135 pixels above the client area's bottom but never at less than 50. A
    // height of 600 gives 465; a height of 150 gives 50.
    m_pBottomSplitter->SetSashPosition(std::max(m_pBottomSplitter->GetClientSize().GetHeight() - 135, 50));
    m_pQueueLogSplitter->SetSashPosition(0);

    if (auto* controls = m_pContextControl ? m_pContextControl->GetCurrentControls() : nullptr) {
        controls->viewSplitter->SetSashPosition(0);
        controls->localSplitter->SetRelativeSashPosition(0.4);
        controls->remoteSplitter->SetRelativeSashPosition(0.4);
    }
}

void CMainFrame::SaveSplitterPositions()
{
    // Without a current tab nothing is saved, and the stored positions stay as they were.
    auto* controls = m_pContextControl ? m_pContextControl->GetCurrentControls() : nullptr;
    if (!controls) {
        return;
    }
    // Written in the order LoadSplitterPositions reads. Relative values are truncated, so
    // 0.33333333337 is saved as 333333333.
    const wxString text = wxString::Format(
        wxS("%d %d %lld %d %d %lld"), m_pTopSplitter->GetSashPosition(), m_pBottomSplitter->GetSashPosition(),
        static_cast<long long>(controls->viewSplitter->GetRelativeSashPosition() * kRelativeScale),
        controls->localSplitter->GetSashPosition(), controls->remoteSplitter->GetSashPosition(),
        static_cast<long long>(m_pQueueLogSplitter->GetRelativeSashPosition() * kRelativeScale));
    COptions::Get()->SetStringOption(OPTION_MAINWINDOW_SPLITTER_POSITION, text);
}
