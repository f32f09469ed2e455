#pragma once

// The path header over a side's tree or list: a label ("Local site:",
// "Remote site:") and beside it an editable drop-down box with the side's
// current directory and the directories visited lately. The box's entries
// stay in case-insensitive order; the history remembers which came first
// and keeps at most 20. GUI thread only.

#include <wx/containr.h>
#include <wx/window.h>

#include <deque>

class wxComboBox;
class wxStaticText;

class CViewHeader : public wxNavigationEnabled<wxWindow>
{
public:
    static constexpr size_t kMaxRecentDirectories = 20;

    // `exactHistory`: a revisited directory selects the box entry equal to
    // it exactly, for case-sensitive paths; otherwise the first entry equal
    // without regard to case.
    CViewHeader(wxWindow* parent, const wxString& label, bool exactHistory);

    void SetLabel(const wxString& label) override;
    wxString GetLabel() const override;
    void SetFocus() override;

    // Shows a directory in the box and records it in the history.
    void AddRecentDirectory(const wxString& directory);

    wxComboBox* GetComboBox() const { return m_pComboBox; }
    const std::deque<wxString>& GetRecentDirectories() const { return m_recentDirectories; }

protected:
    void ClearHistory();

    wxComboBox* m_pComboBox{};

private:
    void MeasureLabel();
    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);

    wxStaticText* m_pLabel{};
    // Oldest first.
    std::deque<wxString> m_recentDirectories;
    int m_comboLeft{};
    int m_labelHeight{};
    bool m_exactHistory;
};
