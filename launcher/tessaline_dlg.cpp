/*
 * Builds and drives the login window. The constructor loads the skin and the login flow, places
 * the controls at fixed pixel positions over the background picture and binds the events. A login
 * first asks flow_.Check on the GUI thread, then runs flow_.Run on worker_, which posts its
 * outcome back through CallAfter to OnLoginFinished; cancel_ is the flag both threads share, set
 * by OnClose and StopWorker and passed to the run. The three mouse handlers share dragging_ and
 * dragOffset_ to move the window.
 */
#include "tessaline_dlg.h"

#include "about_dialog.h"
#include "launcher_texts.h"
#include "skin_button.h"

#include <wx/dcbuffer.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace ks::launcher {
namespace {

wxString FromUtf8(const std::string& text)
{
    return wxString::FromUTF8(text.data(), text.size());
}

std::string ToUtf8(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

}  // namespace

CTessalineDlg::CTessalineDlg(wxWindow* parent, const std::string& programDir, const CDailyLog& log)
    : skin_(programDir)
    , flow_(log, programDir)
{
    // Tells wx that OnPaint covers the whole background, which wxAutoBufferedPaintDC expects; no
    // separate erase step runs under the skin.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    SetIcon(CSkin::Icon());
    SetTitle(wxT("Tessaline"));
    SetSize(CentredRect(wxGetDisplaySize()));
    CreateControls();

    Bind(wxEVT_PAINT, &CTessalineDlg::OnPaint, this);
    Bind(wxEVT_CHAR_HOOK, &CTessalineDlg::OnCharHook, this);
    Bind(wxEVT_CONTEXT_MENU, &CTessalineDlg::OnContextMenu, this);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnLogin(); }, ID_LOGIN);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnClose(); }, ID_CLOSE);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnClose(); });
    // Dragging works from the background and from the status line.
    for (wxWindow* surface : {static_cast<wxWindow*>(this), static_cast<wxWindow*>(status_)}) {
        surface->Bind(wxEVT_LEFT_DOWN, &CTessalineDlg::OnLeftDown, this);
        surface->Bind(wxEVT_MOTION, &CTessalineDlg::OnMotion, this);
        surface->Bind(wxEVT_LEFT_UP, &CTessalineDlg::OnLeftUp, this);
    }
    // Bound on the dialog alone: CaptureMouse is always called on the dialog, even when the press
    // began on the status line.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CTessalineDlg::OnCaptureLost, this);
    user_->SetFocus();
}

CTessalineDlg::~CTessalineDlg()
{
    StopWorker();
}

// Example: a 1920 x 1080 screen and a 682 x 388 skin give corners (619, 346) and (1300, 733), and
// wxRect counts both ends, so the size stays 682 x 388.
wxRect CTessalineDlg::CentredRect(const wxSize& screen)
{
    return wxRect(wxPoint((screen.x - CSkin::kWidth) / 2, (screen.y - CSkin::kHeight) / 2),
                  wxPoint((screen.x + CSkin::kWidth) / 2 - 1, (screen.y + CSkin::kHeight) / 2 - 1));
}

void CTessalineDlg::CreateControls()
{
    // With wxST_NO_AUTORESIZE the label keeps its 266 pixel box and a long text ends in an
    // ellipsis; ShowStatus can put the whole text in the tooltip.
    status_ = new wxStaticText(this, ID_STATUS, wxString(), wxPoint(363, 243), wxSize(266, 20),
                               wxALIGN_LEFT | wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    status_->SetForegroundColour(wxColour(255, 0, 0));

    user_ = new wxTextCtrl(this, ID_USER, wxString(), wxPoint(400, 140), wxSize(227, 25), wxBORDER_NONE);
    password_ = new wxTextCtrl(this, ID_PASSWORD, wxString(), wxPoint(400, 208), wxSize(227, 25),
                               wxBORDER_NONE | wxTE_PASSWORD);
    const wxFont editFont(wxFontInfo(10.5).FaceName(wxString::FromUTF8(kEditFontFace)));
    for (wxTextCtrl* edit : {user_, password_}) {
        edit->SetFont(editFont);
        edit->SetBackgroundColour(*wxWHITE);
        edit->SetMinSize(edit->GetSize());
    }

    CSkinButton::t_look loginLook{skin_.Picture("login.png"), skin_.Picture("login-hove.png"), *wxWHITE, true};
    login_ = new CSkinButton(this, ID_LOGIN, wxString::FromUTF8(texts::kLoginButton), wxRect(355, 273, 274, 38),
                             skin_.Background(), loginLook);
    CSkinButton::t_look closeLook{skin_.Picture("close.png"), skin_.Picture("close-hove.png"),
                                  wxColour(0x33, 0x33, 0x33), false};
    close_ = new CSkinButton(this, ID_CLOSE, wxString::FromUTF8(texts::kCloseButton), wxRect(647, 12, 25, 14),
                             skin_.Background(), closeLook);
}

void CTessalineDlg::ShowStatus(const wxString& text, const wxString& detail)
{
    status_->Hide();
    status_->SetLabelText(text);
    if (detail.empty()) {
        status_->UnsetToolTip();
    }
    else {
        status_->SetToolTip(detail);
    }
    status_->Show();
    // Update paints at once, so the status shows before OnLogin goes on to start the worker.
    Refresh();
    Update();
}

void CTessalineDlg::OnLogin()
{
    // Enter reaches here too; a login that runs already is not doubled.
    if (!login_->IsEnabled()) {
        return;
    }
    login_->Disable();
    const std::string user = ToUtf8(user_->GetValue());
    const std::string password = ToUtf8(password_->GetValue());

    const t_loginCheck check = flow_.Check(user, password);
    ShowStatus(FromUtf8(check.status));
    if (!check.proceed) {
        login_->Enable();
        return;
    }
    // Joins an earlier worker, since assigning to a joinable std::thread would terminate the
    // program; cancel_ is reset afterwards because StopWorker sets it.
    StopWorker();
    cancel_ = false;
    // The strings are copied into the lambda; capturing this holds because the destructor joins
    // the thread.
    worker_ = std::thread([this, address = check.address, user, password] {
        const t_loginOutcome outcome = flow_.Run(address, user, password, &cancel_);
        // A cancelled run posts nothing; otherwise OnLoginFinished runs later on the GUI thread.
        if (!outcome.cancelled) {
            CallAfter([this, outcome] { OnLoginFinished(outcome); });
        }
    });
}

void CTessalineDlg::OnLoginFinished(const t_loginOutcome& outcome)
{
    if (outcome.clientStarted) {
        OnClose();
        return;
    }
    if (outcome.status) {
        ShowStatus(FromUtf8(*outcome.status), FromUtf8(outcome.statusDetail));
    }
    login_->Enable();
}

void CTessalineDlg::OnClose()
{
    // The worker is told to stop but not joined here; the join happens in the destructor.
    cancel_ = true;
    if (IsModal()) {
        EndModal(wxID_CANCEL);
    } else {
        Hide();
    }
}

void CTessalineDlg::StopWorker()
{
    if (worker_.joinable()) {
        cancel_ = true;
        worker_.join();
    }
}

void CTessalineDlg::OnCharHook(wxKeyEvent& event)
{
    // The char hook sees keys before the focused edit, so Enter in either field logs in; other
    // keys are skipped on to the edits.
    switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
        OnLogin();
        return;
    case WXK_ESCAPE:
        OnClose();
        return;
    default:
        event.Skip();
    }
}

void CTessalineDlg::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    dc.DrawBitmap(skin_.Background(), 0, 0, false);
}

void CTessalineDlg::OnContextMenu(wxContextMenuEvent&)
{
    // The system menu of a borderless window: its one entry opens the about box.
    wxMenu menu;
    menu.Append(ID_ABOUT, wxString::FromUTF8(texts::kAboutMenuEntry));
    if (GetPopupMenuSelectionFromUser(menu) == ID_ABOUT) {
        CAboutDlg(this).ShowModal();
    }
}

void CTessalineDlg::OnLeftDown(wxMouseEvent& event)
{
    auto* source = static_cast<wxWindow*>(event.GetEventObject());
    dragging_ = true;
    // Example: window at (619, 346), press at client point (10, 5) gives offset (10, 5); a later
    // cursor at screen (700, 400) moves the window to (690, 395).
    dragOffset_ = source->ClientToScreen(event.GetPosition()) - GetPosition();
    // A second capture would nest, and the one ReleaseMouse in OnLeftUp would not undo it.
    if (!HasCapture()) {
        CaptureMouse();
    }
    event.Skip();
}

void CTessalineDlg::OnMotion(wxMouseEvent& event)
{
    if (dragging_ && event.LeftIsDown()) {
        auto* source = static_cast<wxWindow*>(event.GetEventObject());
        Move(source->ClientToScreen(event.GetPosition()) - dragOffset_);
    }
    event.Skip();
}

void CTessalineDlg::OnLeftUp(wxMouseEvent& event)
{
    dragging_ = false;
    if (HasCapture()) {
        ReleaseMouse();
    }
    event.Skip();
}

void CTessalineDlg::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    dragging_ = false;
}

}  // namespace ks::launcher
