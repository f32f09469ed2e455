/*
 * Edits the message log's timestamps and the optional log file with its size limit. An empty file
 * name in the option means no log file, and a limit of 0 means no limit. Each checkbox is
 * therefore derived from its value on load, and turns back into an empty name or 0 on save.
 * SetCtrlState enables the file name, browse button and limit controls from the two checkboxes,
 * and runs after load and on each checkbox click.
 */
#include "interface/settings/optionspage_logging.h"

#include "engine/option_index.h"
#include "interface/app/file_chooser.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"

#include <wx/dir.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

namespace {

// The largest log file size limit in MiB.
constexpr unsigned long kMaxLimit = 2000;

}  // namespace

wxBEGIN_EVENT_TABLE(COptionsPageLogging, COptionsPage)
    EVT_BUTTON(XRCID("ID_BROWSE"), COptionsPageLogging::OnBrowseLogFile)
    EVT_CHECKBOX(XRCID("ID_LOGFILE"), COptionsPageLogging::OnCheck)
    EVT_CHECKBOX(XRCID("ID_DOLIMIT"), COptionsPageLogging::OnCheck)
wxEND_EVENT_TABLE()

bool COptionsPageLogging::LoadPage()
{
    bool failure = false;
    SetCheckFromOption(XRCID("ID_TIMESTAMPS"), OPTION_MESSAGELOG_TIMESTAMP, failure);
    const wxString file = m_pOptions->GetStringOption(OPTION_LOGGING_FILE);
    SetCheck(XRCID("ID_LOGFILE"), !file.empty(), failure);
    SetText(XRCID("ID_FILENAME"), file, failure);

    int limit = m_pOptions->GetIntOption(OPTION_LOGGING_FILESIZELIMIT);
    // A stored limit outside 0 to 2000 reads as 0; for example, 5000 shows the limit unchecked
    // with an empty field.
    if (limit < 0 || limit > static_cast<int>(kMaxLimit)) {
        limit = 0;
    }
    SetCheck(XRCID("ID_DOLIMIT"), limit > 0, failure);
    if (!failure) {
        if (auto* field = Find<wxTextCtrl>(XRCID("ID_LIMIT"))) {
            // Four characters are enough for the largest limit, 2000.
            field->SetMaxLength(4);
        }
    }
    SetText(XRCID("ID_LIMIT"), limit > 0 ? wxString::Format(wxS("%d"), limit) : wxString(), failure);
    if (!failure) {
        SetCtrlState();
    }
    return !failure;
}

bool COptionsPageLogging::SavePage()
{
    SetOptionFromCheck(XRCID("ID_TIMESTAMPS"), OPTION_MESSAGELOG_TIMESTAMP);
    m_pOptions->SetStringOption(OPTION_LOGGING_FILE,
                                GetCheck(XRCID("ID_LOGFILE")) ? GetText(XRCID("ID_FILENAME")) : wxString());
    if (GetCheck(XRCID("ID_DOLIMIT"))) {
        // The field is read only when the limit is checked; unchecking stores 0 even if the field
        // still holds a number.
        SetIntOptionFromText(XRCID("ID_LIMIT"), OPTION_LOGGING_FILESIZELIMIT);
    }
    else {
        m_pOptions->SetIntOption(OPTION_LOGGING_FILESIZELIMIT, 0);
    }
    return true;
}

bool COptionsPageLogging::Validate()
{
    if (!GetCheck(XRCID("ID_LOGFILE"))) {
        return true;
    }
    const wxString file = GetText(XRCID("ID_FILENAME"));
    if (file.empty()) {
        return DisplayError(wxS("ID_FILENAME"), _("You need to enter a name for the log file."));
    }
    const wxFileName name(file);
    // The name needs a file part and a directory that exists; a bare name such as "kestrelon.log"
    // has an empty path and is rejected.
    if (!name.IsOk() || name.GetFullName().empty() || name.GetPath().empty() || !wxDir::Exists(name.GetPath())) {
        return DisplayError(wxS("ID_FILENAME"), _("Directory containing the logfile does not exist or filename is invalid."));
    }
    if (GetCheck(XRCID("ID_DOLIMIT"))) {
        const wxString text = GetText(XRCID("ID_LIMIT"));
        unsigned long limit = 0;
        // ToULong fails on empty or non-numeric text, so a blank field with the limit checked
        // fails as well.
        if (!text.ToULong(&limit, 10) || limit < 1 || limit > kMaxLimit) {
            return DisplayError(wxS("ID_LIMIT"), _("The limit needs to be between 1 and 2000 MiB"));
        }
    }
    return true;
}

void COptionsPageLogging::SetCtrlState()
{
    const bool logFile = GetCheck(XRCID("ID_LOGFILE"));
    FindWindow(XRCID("ID_FILENAME"))->Enable(logFile);
    FindWindow(XRCID("ID_BROWSE"))->Enable(logFile);
    FindWindow(XRCID("ID_DOLIMIT"))->Enable(logFile);
    // The limit field needs its own checkbox as well, and that checkbox is enabled only with the
    // log file.
    FindWindow(XRCID("ID_LIMIT"))->Enable(logFile && GetCheck(XRCID("ID_DOLIMIT")));
}

void COptionsPageLogging::OnBrowseLogFile(wxCommandEvent&)
{
    const wxString path = ChooseFile(
        this, {_("Log file"), wxS("kestrelon.log"), wxS("Log files (*.log)|*.log"), wxFD_SAVE | wxFD_OVERWRITE_PROMPT});
    if (!path.empty()) {
        bool failure = false;
        SetText(XRCID("ID_FILENAME"), path, failure);
    }
}

void COptionsPageLogging::OnCheck(wxCommandEvent&)
{
    SetCtrlState();
}
