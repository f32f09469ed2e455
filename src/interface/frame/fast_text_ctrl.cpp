/*
 * Creates the log control with read-only multi-line rich styles, appends styled text and trims the
 * oldest lines; the empty text handler consumes its own change events.
 */
#include "interface/frame/fast_text_ctrl.h"

wxBEGIN_EVENT_TABLE(CFastTextCtrl, wxNavigationEnabled<wxTextCtrl>)
    EVT_TEXT(wxID_ANY, CFastTextCtrl::OnText)
wxEND_EVENT_TABLE()

CFastTextCtrl::CFastTextCtrl(wxWindow* parent)
{
    Create(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
           wxNO_BORDER | wxVSCROLL | wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH | wxTE_RICH2 | wxTE_NOHIDESEL |
               wxTAB_TRAVERSAL,
           wxDefaultValidator, wxS("text"));
}

void CFastTextCtrl::AppendLine(const wxString& text, const wxTextAttr& attr)
{
    SetDefaultStyle(attr);
    // Appending at the end keeps the view at the bottom while it is there.
    AppendText(text);
}

void CFastTextCtrl::RemoveLeadingLines(int lines)
{
    // Past the last line, XYToPosition gives -1 and all of the text is removed.
    const long end = XYToPosition(0, lines);
    Remove(0, end == -1 ? GetLastPosition() : end);
}
