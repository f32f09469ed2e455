/*
 * Moves the default-editor settings between the options and the page. LoadPage decodes the stored
 * editor string into three radio buttons and a command field, and SavePage encodes them back.
 * Validate checks the command's quoting and that its program exists. SetCtrlState matches the
 * command field, the browse button and the "always use" box to the radios; it runs after loading
 * and on every radio click. OnBrowseEditor only fills the field, and the checks are left to
 * Validate.
 */
#include "interface/settings/optionspage_edit.h"

#include "interface/app/file_chooser.h"
#include "interface/app/message_box.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/edit/program_lookup.h"

#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/xrc/xmlres.h>

wxBEGIN_EVENT_TABLE(COptionsPageEdit, COptionsPage)
    EVT_BUTTON(XRCID("ID_BROWSE"), COptionsPageEdit::OnBrowseEditor)
    EVT_RADIOBUTTON(wxID_ANY, COptionsPageEdit::OnRadio)
wxEND_EVENT_TABLE()

bool COptionsPageEdit::LoadPage()
{
    bool failure = false;
    // Option "Default editor": "0" none, "1" the system's text editor, "2"
    // and a command; any other first character is a command as a whole.
    const wxString editor = m_pOptions->GetStringOption(OPTION_EDIT_DEFAULTEDITOR);
    // An empty option reads as "0", so no editor is selected.
    const wxUniChar first = editor.empty() ? wxUniChar('0') : editor[0];
    const bool custom = first != '0' && first != '1';
    SetRCheck(XRCID("ID_DEFAULT_NONE"), first == '0', failure);
    SetRCheck(XRCID("ID_DEFAULT_TEXT"), first == '1', failure);
    SetRCheck(XRCID("ID_DEFAULT_CUSTOM"), custom, failure);
    if (custom) {
        // With the "2" prefix the rest is the command, so "2vim -f" shows "vim -f"; a value
        // without a prefix, such as "vim -f", shows whole.
        SetText(XRCID("ID_EDITOR"), first == '2' ? editor.Mid(1) : editor, failure);
    }

    const bool always = m_pOptions->GetIntOption(OPTION_EDIT_ALWAYSDEFAULT) != 0;
    SetRCheck(XRCID("ID_USEDEFAULT"), always, failure);
    SetRCheck(XRCID("ID_USEASSOCIATIONS"), !always, failure);
    SetCheckFromOption(XRCID("ID_EDIT_TRACK_LOCAL"), OPTION_EDIT_TRACK_LOCAL, failure);
    if (!failure) {
        SetCtrlState();
    }
    return !failure;
}

bool COptionsPageEdit::SavePage()
{
    wxString editor = wxS("0");
    if (GetRCheck(XRCID("ID_DEFAULT_CUSTOM"))) {
        // The "2" prefix keeps a command that itself begins with 0 or 1 apart from the other two
        // choices: "1ed" is stored as "21ed", and LoadPage's Mid(1) gives "1ed" back.
        editor = wxS("2") + GetText(XRCID("ID_EDITOR"));
    }
    else if (GetRCheck(XRCID("ID_DEFAULT_TEXT"))) {
        editor = wxS("1");
    }
    m_pOptions->SetStringOption(OPTION_EDIT_DEFAULTEDITOR, editor);
    m_pOptions->SetIntOption(OPTION_EDIT_ALWAYSDEFAULT, GetRCheck(XRCID("ID_USEDEFAULT")) ? 1 : 0);
    SetOptionFromCheck(XRCID("ID_EDIT_TRACK_LOCAL"), OPTION_EDIT_TRACK_LOCAL);
    return true;
}

bool COptionsPageEdit::Validate()
{
    const bool custom = GetRCheck(XRCID("ID_DEFAULT_CUSTOM"));
    wxString editor;
    if (custom) {
        editor = GetText(XRCID("ID_EDITOR"));
        // The trimmed text is written back, so the field itself no longer holds surrounding
        // blanks.
        editor.Trim(true).Trim(false);
        bool failure = false;
        SetText(XRCID("ID_EDITOR"), editor, failure);
        if (!editor.empty()) {
            wxString program = editor;
            wxString arguments;
            // The text is split into program and arguments; an unclosed quote makes the split
            // fail.
            if (!UnquoteCommand(program, arguments)) {
                return DisplayError(wxS("ID_EDITOR"), _("Default editor not properly quoted."));
            }
            if (program.empty()) {
                return DisplayError(wxS("ID_EDITOR"), _("Empty quoted string."));
            }
            if (!CommandProgramExists(program)) {
                return DisplayError(wxS("ID_EDITOR"), _("The file selected as default editor does not exist."));
            }
        }
    }
    // "Always use" needs an editor to use, so it fails with "None" chosen, or with "Custom" and a
    // command that trims to empty, such as "   ".
    if (GetRCheck(XRCID("ID_USEDEFAULT")) && (GetRCheck(XRCID("ID_DEFAULT_NONE")) || (custom && editor.empty()))) {
        return DisplayError(wxS("ID_EDITOR"), _("A default editor needs to be set."));
    }
    return true;
}

void COptionsPageEdit::SetCtrlState()
{
    const bool custom = GetRCheck(XRCID("ID_DEFAULT_CUSTOM"));
    FindWindow(XRCID("ID_EDITOR"))->Enable(custom);
    FindWindow(XRCID("ID_BROWSE"))->Enable(custom);
    // The box is disabled only when "None" is chosen and the box is unchecked. A checked box stays
    // enabled so the user can clear it, because Validate rejects that combination.
    FindWindow(XRCID("ID_USEDEFAULT"))
        ->Enable(!GetRCheck(XRCID("ID_DEFAULT_NONE")) || GetRCheck(XRCID("ID_USEDEFAULT")));
}

void COptionsPageEdit::OnBrowseEditor(wxCommandEvent&)
{
    wxString path = ChooseFile(this, {_("Select default editor"), wxString(), _("All files") + wxS("|*"),
                                      wxFD_OPEN | wxFD_FILE_MUST_EXIST});
    if (path.empty()) {
        return;
    }
    if (!ProgramExists(path)) {
        FindWindow(XRCID("ID_EDITOR"))->SetFocus();
        wxMessageBoxEx(_("Selected editor does not exist."), _("File not found"), wxICON_EXCLAMATION, this);
        return;
    }
    // A path with a space is quoted so that Validate's unquoting reads it as one program and not
    // as a program followed by arguments.
    if (path.Find(' ') != wxNOT_FOUND) {
        path = wxS("\"") + path + wxS("\"");
    }
    bool failure = false;
    SetText(XRCID("ID_EDITOR"), path, failure);
}

void COptionsPageEdit::OnRadio(wxCommandEvent&)
{
    SetCtrlState();
}
