#include "interface/app/message_box.h"

#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/generic/msgdlgg.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/tokenzr.h>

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

// Breaks lines longer than `width` pixels in the dialog's font at blanks, so
// that no box grows wider than the screen; a single word longer than that
// stays whole.
wxString WrapLines(const wxString& message, int width)
{
    wxScreenDC dc;
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    wxString wrapped;
    wxStringTokenizer lines(message, wxT("\n"), wxTOKEN_RET_EMPTY_ALL);
    bool firstLine = true;
    while (lines.HasMoreTokens()) {
        const wxString line = lines.GetNextToken();
        if (!firstLine) {
            wrapped += wxT('\n');
        }
        firstLine = false;
        if (dc.GetTextExtent(line).GetWidth() <= width) {
            wrapped += line;
            continue;
        }
        // Blanks at the start of the line stay (the usage text indents).
        wxString current;
        bool hasWord = false;
        size_t start = 0;
        while (start <= line.size()) {
            size_t blank = line.find(wxT(' '), start);
            if (blank == wxString::npos) {
                blank = line.size();
            }
            const wxString word = line.substr(start, blank - start);
            const wxString candidate = start == 0 ? word : current + wxT(' ') + word;
            if (hasWord && !word.empty() && dc.GetTextExtent(candidate).GetWidth() > width) {
                wrapped += current + wxT('\n');
                current = word;
            }
            else {
                current = candidate;
            }
            hasWord = hasWord || !word.empty();
            start = blank + 1;
        }
        wrapped += current;
    }
    return wrapped;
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
        // wxDisplay asserts on a null window: without a parent, the main display.
        const wxDisplay display = parent ? wxDisplay(parent) : wxDisplay();
        const int width = display.GetClientArea().GetWidth() * 2 / 3;
        wxGenericMessageDialog dialog(parent, WrapLines(message, width), caption, dialogStyle,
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
