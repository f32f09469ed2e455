#pragma once

// The message log's text control: read-only rich text, appended to one line
// at a time with a text attribute prepared once per message kind. Its own
// text-changed events stay inside it.

#include <wx/containr.h>
#include <wx/textctrl.h>

class CFastTextCtrl final : public wxNavigationEnabled<wxTextCtrl>
{
public:
    explicit CFastTextCtrl(wxWindow* parent);

    // Appends `text` at the end with the attribute of its kind.
    void AppendLine(const wxString& text, const wxTextAttr& attr);

    // Removes the first `lines` lines with their line breaks.
    void RemoveLeadingLines(int lines);

private:
    void OnText(wxCommandEvent&) {}

    wxDECLARE_EVENT_TABLE();
};
