/*
 * Runs the dialog that lets the user pick a program for a file type that has none. Run() loads the
 * layout, takes the extension from the file name and offers the system's text editor when one is
 * found. OnOK() then either stores the default-editor option ("1" for the system editor, "2"
 * followed by the command for a custom one) or appends an "<extension> <command>" line to the
 * custom associations. SetCtrlState() keeps the custom field and the browse button enabled only
 * while the custom choice is selected.
 */
#include "interface/edit/new_association_dialog.h"

#include "interface/app/message_box.h"
#include "interface/app/options.h"
#include "interface/edit/open_command.h"
#include "interface/edit/program_lookup.h"
#include "interface/edit/system_association.h"

#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <sys/stat.h>

namespace {

// Wraps a program in double quotes when it holds a space, so that UnquoteCommand reads it back as
// one token; for example, /opt/my ed becomes "/opt/my ed".
wxString QuotedIfBlank(const wxString& program)
{
    return program.Find(' ') == wxNOT_FOUND ? program : wxS("\"") + program + wxS("\"");
}

}  // namespace

CNewAssociationDialog::CNewAssociationDialog(wxWindow* parent)
    : m_parent(parent)
{
}

wxString CNewAssociationDialog::SystemEditor()
{
    bool exists = false;
    // The sample name only serves to make the content-type guess that of a text file.
    const wxString command = GetSystemAssociation(wxS("foo.txt"), exists);
    if (command.empty() || !exists) {
        return wxString();
    }
    std::vector<wxString> tokens;
    if (!SplitCommand(command, tokens) || tokens.empty()) {
        return wxString();
    }
    wxString program = tokens[0];
    // Only the first token is kept, resolved to a full path through PATH; the system command's
    // arguments are dropped.
    return FindProgramInPath(program) ? program : wxString();
}

bool CNewAssociationDialog::Run(const wxString& file)
{
    // When the layout cannot be loaded, the caller gets true, as for a confirmed choice.
    if (!Load(m_parent, wxS("ID_EDIT_NOPROGRAM"))) {
        return true;
    }
    Bind(wxEVT_RADIOBUTTON, &CNewAssociationDialog::OnRadioButton, this);
    Bind(wxEVT_BUTTON, &CNewAssociationDialog::OnBrowse, this, XRCID("ID_BROWSE"));
    Bind(wxEVT_BUTTON, &CNewAssociationDialog::OnOK, this, wxID_OK);

    // The extension is what follows the last dot of the last path component. "notes.tar.gz" gives
    // "gz", ".bashrc" (dot at index 0) gives ".", "readme." gives an empty extension, and a name
    // with no dot leaves m_ext empty.
    const wxString name = file.AfterLast('/');
    const int dot = name.Find('.', true);
    if (dot == 0) {
        m_ext = wxS(".");
    }
    else if (dot != wxNOT_FOUND) {
        m_ext = name.Mid(dot + 1);
    }

    auto* desc = XRCCTRL(*this, "ID_DESC", wxStaticText);
    // The layout's label text is used as the format string that receives the extension.
    desc->SetLabel(wxString::Format(desc->GetLabel(), m_ext));

    const wxString editor = SystemEditor();
    if (!editor.empty()) {
        XRCCTRL(*this, "ID_EDITOR_DESC_NONE", wxStaticText)->Hide();
        auto* editorDesc = XRCCTRL(*this, "ID_EDITOR_DESC", wxStaticText);
        editorDesc->SetLabel(wxString::Format(editorDesc->GetLabel(), editor));
    }
    else {
        // Without a system editor, the custom choice is forced and the editor choice disabled, so
        // OnOK takes its custom branch.
        XRCCTRL(*this, "ID_USE_CUSTOM", wxRadioButton)->SetValue(true);
        XRCCTRL(*this, "ID_USE_EDITOR", wxRadioButton)->Disable();
        XRCCTRL(*this, "ID_EDITOR_DESC", wxStaticText)->Hide();
    }
    // Runs after the radio buttons are set so that the custom field's enabled state matches them.
    // The layout and fit that follow shrink the dialog to the controls still shown.
    SetCtrlState();
    Layout();
    GetSizer()->Fit(this);
    return ShowModal() == wxID_OK;
}

void CNewAssociationDialog::SetCtrlState()
{
    const bool custom = XRCCTRL(*this, "ID_USE_CUSTOM", wxRadioButton)->GetValue();
    XRCCTRL(*this, "ID_CUSTOM", wxTextCtrl)->Enable(custom);
    FindWindow(XRCID("ID_BROWSE"))->Enable(custom);
}

void CNewAssociationDialog::OnRadioButton(wxCommandEvent&)
{
    SetCtrlState();
}

void CNewAssociationDialog::OnBrowse(wxCommandEvent&)
{
    wxFileDialog dialog(this, _("Select default editor"), wxString(), wxString(), _("All files") + wxS("|*"),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) {
        return;
    }
    const wxString path = dialog.GetPath();
    struct stat st{};
    // The chosen file must still exist. On failure, focus moves to ID_EDITOR if the layout has
    // such a control, and the command field keeps its old value.
    if (stat(path.utf8_str(), &st) != 0) {
        if (wxWindow* editor = FindWindow(XRCID("ID_EDITOR"))) {
            editor->SetFocus();
        }
        wxMessageBoxEx(_("Selected editor does not exist."), _("File not found"), wxICON_EXCLAMATION, this);
        return;
    }
    // ChangeValue, unlike SetValue, sends no text-change event.
    XRCCTRL(*this, "ID_CUSTOM", wxTextCtrl)->ChangeValue(QuotedIfBlank(path));
}

void CNewAssociationDialog::AddAssociation(const wxString& command)
{
    COptions& options = *COptions::Get();
    wxString associations = options.GetStringOption(OPTION_EDIT_CUSTOMASSOCIATIONS);
    // Associations are separated by newlines. A separator is added only when the stored text lacks
    // a trailing one, so appending neither joins two entries nor leaves an empty line.
    if (!associations.empty() && !associations.EndsWith(wxS("\n"))) {
        associations += '\n';
    }
    // A file without an extension is recorded under "/", as in "/ vim". Extension "txt" with
    // command "gedit" gives "txt gedit".
    associations += (m_ext.empty() ? wxS("/") : m_ext) + wxS(" ") + command;
    options.SetStringOption(OPTION_EDIT_CUSTOMASSOCIATIONS, associations);
}

void CNewAssociationDialog::OnOK(wxCommandEvent&)
{
    COptions& options = *COptions::Get();
    const bool always = XRCCTRL(*this, "ID_ALWAYS", wxCheckBox)->GetValue();
    if (XRCCTRL(*this, "ID_USE_CUSTOM", wxRadioButton)->GetValue()) {
        // The command is stored as typed, quotes included; only the copy in `program` is unquoted
        // for the checks.
        const wxString command = XRCCTRL(*this, "ID_CUSTOM", wxTextCtrl)->GetValue();
        wxString program = command;
        wxString arguments;
        // Rejects an unclosed quote and an empty program, which covers an empty field and a field
        // that starts with a blank.
        if (!UnquoteCommand(program, arguments) || program.empty()) {
            wxMessageBoxEx(_("You need to enter a properly quoted command."), _("Cannot set file association"),
                           wxICON_EXCLAMATION, this);
            return;
        }
        // A bare name is replaced by its PATH match before the executable test.
        if (!FindProgramInPath(program) || !ProgramExists(program)) {
            wxMessageBoxEx(_("Selected editor does not exist."), _("Cannot set file association"),
                           wxICON_EXCLAMATION, this);
            return;
        }
        if (always) {
            // The stored value starts with a one-character kind: "2" before a custom command here,
            // and "1" alone for the system editor below.
            options.SetStringOption(OPTION_EDIT_DEFAULTEDITOR, wxS("2") + command);
        }
        else {
            AddAssociation(command);
        }
        EndModal(wxID_OK);
        return;
    }
    if (always) {
        options.SetStringOption(OPTION_EDIT_DEFAULTEDITOR, wxS("1"));
        EndModal(wxID_OK);
        return;
    }
    // The editor is looked up again rather than kept from Run(). If it is now missing, a message
    // is shown and the dialog stays open.
    const wxString editor = SystemEditor();
    if (editor.empty()) {
        wxMessageBoxEx(_("The default editor for text files could not be found."), _("Cannot set file association"),
                       wxICON_EXCLAMATION, this);
        return;
    }
    // The editor is quoted here so that a path with blanks stays one token when the association is
    // read back.
    AddAssociation(QuotedIfBlank(editor));
    EndModal(wxID_OK);
}
