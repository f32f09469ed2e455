/*
 * Stores the association text as one option and checks it line by line before it is accepted. Each
 * line holds an extension followed by a command. Validate splits off the extension, then separates
 * the program from its arguments, and stops at the first line that fails, showing that line's
 * error.
 */
#include "interface/settings/optionspage_edit_associations.h"

#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/edit/program_lookup.h"

#include <wx/intl.h>
#include <wx/tokenzr.h>
#include <wx/xrc/xmlres.h>

bool COptionsPageEditAssociations::LoadPage()
{
    bool failure = false;
    SetTextFromOption(XRCID("ID_ASSOCIATIONS"), OPTION_EDIT_CUSTOMASSOCIATIONS, failure);
    SetCheckFromOption(XRCID("ID_INHERIT"), OPTION_EDIT_INHERITASSOCIATIONS, failure);
    return !failure;
}

bool COptionsPageEditAssociations::SavePage()
{
    SetOptionFromText(XRCID("ID_ASSOCIATIONS"), OPTION_EDIT_CUSTOMASSOCIATIONS);
    SetOptionFromCheck(XRCID("ID_INHERIT"), OPTION_EDIT_INHERITASSOCIATIONS);
    return true;
}

bool COptionsPageEditAssociations::Validate()
{
    wxString text = GetText(XRCID("ID_ASSOCIATIONS"));
    // Removing carriage returns makes text with CRLF line ends split the same as text with LF, and
    // wxTOKEN_STRTOK skips the empty lines.
    text.Replace(wxS("\r"), wxString());
    wxStringTokenizer lines(text, wxS("\n"), wxTOKEN_STRTOK);
    while (lines.HasMoreTokens()) {
        wxString extension = lines.GetNextToken();
        wxString command;
        // The first split takes the extension off the line: `txt "/opt/my ed/ed" -n` gives "txt",
        // with `"/opt/my ed/ed" -n` left in command for the second split.
        if (!UnquoteCommand(extension, command)) {
            return DisplayError(wxS("ID_ASSOCIATIONS"), _("Improperly quoted association."));
        }
        if (extension.empty()) {
            return DisplayError(wxS("ID_ASSOCIATIONS"), _("Empty file extension."));
        }
        wxString arguments;
        if (!UnquoteCommand(command, arguments)) {
            return DisplayError(wxS("ID_ASSOCIATIONS"), _("Improperly quoted association."));
        }
        if (command.empty()) {
            return DisplayError(wxS("ID_ASSOCIATIONS"), _("Empty command."));
        }
        if (!CommandProgramExists(command)) {
            return DisplayError(wxS("ID_ASSOCIATIONS"), _("Associated program not found:") + wxS("\n") + command);
        }
    }
    return true;
}
