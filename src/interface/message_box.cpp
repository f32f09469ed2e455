#include "interface/message_box.h"

#include <wx/generic/msgdlgg.h>
#include <wx/msgdlg.h>

namespace {

int g_openBoxes = 0;

MessageBoxHook& CurrentHook()
{
    static MessageBoxHook hook;
    return hook;
}

// The generic dialog returns wxID_* values; callers of a message box expect
// the wxYES/wxNO/wxOK/wxCANCEL flags, as wxMessageBox answers.
int ToMessageBoxResult(int id)
{
    switch (id) {
    case wxID_YES: return wxYES;
    case wxID_NO: return wxNO;
    case wxID_OK: return wxOK;
    case wxID_HELP: return wxHELP;
    default: return wxCANCEL;
    }
}

}  // namespace

int wxMessageBoxEx(const wxString& message, const wxString& caption, long style, wxWindow* parent, int x, int y)
{
    ++g_openBoxes;
    int result;
    if (CurrentHook()) {
        result = CurrentHook()(message, caption, style);
    }
    else {
        // The generic dialog is a top-level wx window (the native GTK box is
        // not), so the main window's close can end it and tests can find it
        // by its caption.
        long dialogStyle = style;
        if (!(dialogStyle & (wxOK | wxYES_NO | wxCANCEL))) {
            dialogStyle |= wxOK;
        }
        wxGenericMessageDialog dialog(parent, message, caption, dialogStyle,
                                      wxPoint(x, y));
        result = ToMessageBoxResult(dialog.ShowModal());
    }
    --g_openBoxes;
    return result;
}

bool IsShowingMessageBox()
{
    return g_openBoxes > 0;
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook)
{
    MessageBoxHook previous = std::move(CurrentHook());
    CurrentHook() = std::move(hook);
    return previous;
}
