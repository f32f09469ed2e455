#pragma once

// The launcher's login window: borderless and skinned, 682 x 388 pixels in
// the middle of the screen, with the user-name and password fields, the red
// status line, the login and close buttons. Dragging its background moves
// it; Enter logs in, Escape closes it. The login request runs on a worker
// thread; the login button stays disabled until it ends.

#include "daily_log.h"
#include "login_flow.h"
#include "skin.h"

#include <wx/dialog.h>

#include <atomic>
#include <string>
#include <thread>

class wxStaticText;
class wxTextCtrl;

namespace ks::launcher {

class CSkinButton;

class CTessalineDlg final : public wxDialog
{
public:
    enum
    {
        ID_STATUS = 1000,
        ID_USER = 1001,
        ID_PASSWORD = 1002,
        ID_LOGIN = 1003,
        ID_CLOSE = 1005,
        ID_ABOUT = 16,
    };

    static constexpr char kEditFontFace[] = "WenQuanYi Micro Hei";

    CTessalineDlg(wxWindow* parent, const std::string& programDir, const CDailyLog& log);
    ~CTessalineDlg() override;

    // The window's place on a screen of the given size.
    static wxRect CentredRect(const wxSize& screen);

    // `detail`: the whole story behind a short text, as its tooltip.
    void ShowStatus(const wxString& text, const wxString& detail = wxString());

private:
    void CreateControls();
    void OnLogin();
    void OnLoginFinished(const t_loginOutcome& outcome);
    void OnClose();
    void OnCharHook(wxKeyEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void StopWorker();

    CSkin skin_;
    CLoginFlow flow_;

    wxTextCtrl* user_{nullptr};
    wxTextCtrl* password_{nullptr};
    wxStaticText* status_{nullptr};
    CSkinButton* login_{nullptr};
    CSkinButton* close_{nullptr};

    std::thread worker_;
    std::atomic<bool> cancel_{false};

    bool dragging_{false};
    wxPoint dragOffset_;
};

}  // namespace ks::launcher
