#pragma once

// The question what to do with an existing target file: the target and the
// source side by side, one action, optionally for every later conflict (of
// one direction, or of the current queue only).

#include "engine/notification.h"
#include "interface/app/dialog_ex.h"

class CFileExistsDlg final : public wxDialogEx
{
public:
    // The request is not owned and must outlive the dialog.
    explicit CFileExistsDlg(CFileExistsNotification* request);

    // Loads and fills the layout; false when it cannot be loaded (the
    // dialog then stays empty).
    bool Create(wxWindow* parent);

    // Overwrite until the user confirms; skip after Cancel.
    CFileExistsNotification::OverwriteAction ChosenAction() const { return m_action; }

    // Whether the action applies to every later conflict; the outs say
    // whether only to this direction and only to the current queue.
    bool ApplyChoices(bool& directionOnly, bool& queueOnly) const;

    // The path shortened to three quarters of the width of the display that
    // shows the dialog's parent, measured in `control`'s font.
    wxString ShortenPath(const wxString& path, wxWindow* control) const;

private:
    bool BuildContents(wxWindow* parent);
    void ShowFile(int side, const wxString& name, int64_t size, const CTimestamp& time, const wxString& iconName);

    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnCheck(wxCommandEvent& event);

    CFileExistsNotification* const m_pNotification;
    CFileExistsNotification::OverwriteAction m_action{CFileExistsNotification::action_overwrite};
    bool m_always{};
    bool m_directionOnly{};
    bool m_queueOnly{};

    wxDECLARE_EVENT_TABLE();
};
