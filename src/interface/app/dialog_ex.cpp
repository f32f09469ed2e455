/*
 * Implements the shared dialog base and a process-wide count of modal dialogs. ShowModal and each
 * ShownDialogCount raise the counter for as long as they last. CanShowPopupDialog reads the
 * counter together with the mouse state to decide whether an unrequested dialog may appear. The
 * event table sends every key through OnChar, which turns Escape into Cancel.
 */
#include "interface/app/dialog_ex.h"

#include "interface/app/message_box.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

namespace {
// Raised and lowered only by ShownDialogCount, so nested modal dialogs add up. For example, a
// dialog opened from a modal one makes it 2.
int g_shownDialogs = 0;
}  // namespace

wxBEGIN_EVENT_TABLE(wxDialogEx, wxDialog)
    EVT_CHAR_HOOK(wxDialogEx::OnChar)
wxEND_EVENT_TABLE()

wxDialogEx::ShownDialogCount::ShownDialogCount()
{
    ++g_shownDialogs;
}

wxDialogEx::ShownDialogCount::~ShownDialogCount()
{
    --g_shownDialogs;
}

int wxDialogEx::ShownDialogs()
{
    return g_shownDialogs;
}

bool wxDialogEx::Load(wxWindow* parent, const wxString& name)
{
    SetParent(parent);
    return wxXmlResource::Get()->LoadDialog(this, parent, name);
}

bool wxDialogEx::SetChildLabel(int id, const wxString& label, unsigned long maxLength)
{
    auto* text = dynamic_cast<wxStaticText*>(FindWindow(id));
    if (!text) {
        return false;
    }
    // A width of 0 means the label is set without wrapping.
    if (!maxLength) {
        text->SetLabel(label);
        return true;
    }
    wxString wrapped = label;
    WrapText(this, wrapped, maxLength);
    text->SetLabel(wrapped);
    return true;
}

int wxDialogEx::ShowModal()
{
    CenterOnParent();
    // GTK has no menus to end from here: an open popup menu holds the
    // pointer grab, which goes with the capture.
    if (wxWindow* capture = wxWindow::GetCapture()) {
        capture->ReleaseMouse();
    }
    // The dialog is counted for the length of the modal loop, and the destructor lowers the count
    // however ShowModal returns.
    ShownDialogCount count;
    return wxDialog::ShowModal();
}

bool wxDialogEx::ReplaceControl(wxWindow* old, wxWindow* wnd)
{
    // Replace with true also searches nested sizers. old is destroyed only after the swap
    // succeeded, so on failure both windows stay as they were.
    if (!GetSizer() || !GetSizer()->Replace(old, wnd, true)) {
        return false;
    }
    old->Destroy();
    return true;
}

bool wxDialogEx::CanShowPopupDialog()
{
    // An open modal dialog or message box blocks a popup. So do a pressed mouse button or a
    // capture, which mean the user is in the middle of a mouse action.
    if (g_shownDialogs != 0 || IsShowingMessageBox()) {
        return false;
    }
    const wxMouseState mouse = wxGetMouseState();
    if (mouse.LeftIsDown() || mouse.MiddleIsDown() || mouse.RightIsDown()) {
        return false;
    }
    return wxWindow::GetCapture() == nullptr;
}

void wxDialogEx::OnChar(wxKeyEvent& event)
{
    if (event.GetKeyCode() != WXK_ESCAPE) {
        event.Skip();
        return;
    }
    // Escape becomes the same button event a Cancel click sends, so the dialog's own Cancel
    // handling runs. Every other key goes on through Skip.
    wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
    cancel.SetEventObject(this);
    ProcessWindowEvent(cancel);
}
