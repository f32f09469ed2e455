/*
 * Lists the SFTP private key files and keeps them in OPTION_SFTP_KEYFILES, one line per file. One
 * long-lived ksputtygen process checks each file. StartKeyProgram launches it at most once per
 * page, SendCommand writes one line, ReadReply waits for one coded line, and Ask pairs the two.
 * LoadKeyFile drives the commands for one file and may convert it, and AddKeyFile puts the result
 * in the list. OnProcessEnded kills and drops the process when it fails, when the page saves and
 * when the page is destroyed.
 */
#include "interface/settings/optionspage_connection_sftp.h"

#include "engine/option_index.h"
#include "engine/process.h"
#include "interface/app/file_chooser.h"
#include "interface/app/message_box.h"
#include "interface/app/options.h"
#include "interface/dialogs/input_dialog.h"

#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/tokenzr.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <utility>

namespace {

// How long one wait for output lasts before the reply clock is asked again.
constexpr int kReadSliceMs = 100;

// A function-local static, so every page and SetReplyClock share one clock; it starts empty.
COptionsPageConnectionSFTP::Clock& ReplyClock()
{
    static COptionsPageConnectionSFTP::Clock clock;
    return clock;
}

std::chrono::steady_clock::time_point Now()
{
    // An empty clock means the real steady clock.
    return ReplyClock() ? ReplyClock()() : std::chrono::steady_clock::now();
}

void ShowReplyFailure()
{
    wxMessageBoxEx(_("Could not get reply from ksputtygen."), _("Command failed"), wxICON_EXCLAMATION);
}

}  // namespace

wxBEGIN_EVENT_TABLE(COptionsPageConnectionSFTP, COptionsPage)
    EVT_BUTTON(XRCID("ID_ADDKEY"), COptionsPageConnectionSFTP::OnAdd)
    EVT_BUTTON(XRCID("ID_REMOVEKEY"), COptionsPageConnectionSFTP::OnRemove)
    EVT_LIST_ITEM_SELECTED(wxID_ANY, COptionsPageConnectionSFTP::OnSelectionChanged)
    EVT_LIST_ITEM_DESELECTED(wxID_ANY, COptionsPageConnectionSFTP::OnSelectionChanged)
wxEND_EVENT_TABLE()

COptionsPageConnectionSFTP::COptionsPageConnectionSFTP() = default;

COptionsPageConnectionSFTP::~COptionsPageConnectionSFTP()
{
    // Kills a program that is still running, so it does not outlive the page.
    OnProcessEnded();
}

COptionsPageConnectionSFTP::Clock COptionsPageConnectionSFTP::SetReplyClock(Clock clock)
{
    return std::exchange(ReplyClock(), std::move(clock));
}

bool COptionsPageConnectionSFTP::LoadPage()
{
    // Without the list control the page reports a load failure.
    auto* keys = Find<wxListCtrl>(XRCID("ID_KEYS"));
    if (!keys) {
        return false;
    }
    // ClearAll drops the columns as well as the rows, so the columns are rebuilt on each load.
    keys->ClearAll();
    keys->InsertColumn(0, _("Filename"), wxLIST_FORMAT_LEFT, 150);
    keys->InsertColumn(1, _("Comment"), wxLIST_FORMAT_LEFT, 100);
    keys->InsertColumn(2, _("Data"), wxLIST_FORMAT_LEFT, 350);
    // A width of 1 keeps the list's minimum height but stops the list from setting the page's
    // minimum width.
    keys->SetMinSize(wxSize(1, keys->GetMinSize().y));

    // wxTOKEN_STRTOK skips empty lines. Each file is added silently, so a file that cannot be
    // read, or would need converting or a password, is left out of the list without a message. A
    // failed program start still shows its error once.
    wxStringTokenizer files(m_pOptions->GetStringOption(OPTION_SFTP_KEYFILES), wxS("\n"), wxTOKEN_STRTOK);
    while (files.HasMoreTokens()) {
        AddKeyFile(files.GetNextToken(), true);
    }
    SetCtrlState();
    return true;
}

bool COptionsPageConnectionSFTP::SavePage()
{
    // The list is stored only when the program was never started or is still running. After a
    // failed start or a dead program, files skipped while loading are missing from the list, and
    // storing it would erase them from the option.
    if (!m_startAttempted || m_pProcess) {
        auto* keys = Find<wxListCtrl>(XRCID("ID_KEYS"));
        wxString files;
        for (long i = 0; i < keys->GetItemCount(); ++i) {
            if (i) {
                // Joined with line breaks, the form that LoadPage splits.
                files += wxS("\n");
            }
            files += keys->GetItemText(i);
        }
        m_pOptions->SetStringOption(OPTION_SFTP_KEYFILES, files);
    }
    OnProcessEnded();
    return true;
}

bool COptionsPageConnectionSFTP::StartKeyProgram()
{
    // Allows one start attempt per page. Later calls only report whether that process still
    // exists, so a program that has ended is not started again.
    if (m_startAttempted) {
        return m_pProcess != nullptr;
    }
    m_startAttempted = true;

    // The key program lies beside the SFTP program.
    wxString program = m_pOptions->GetStringOption(OPTION_ZOVOZO_PATH);
    // Example: "\"/opt/app/zovozo\"" becomes "/opt/app/ksputtygen". The leading quote is dropped
    // here, and the trailing one goes with everything after the last slash. A path without a slash
    // counts as a failed start.
    if (program.StartsWith(wxS("\""))) {
        program = program.Mid(1);
    }
    const int slash = program.Find('/', true);
    if (slash != wxNOT_FOUND) {
        program = program.Left(slash + 1) + wxS("ksputtygen");
        auto process = std::make_unique<CProcess>();
        if (process->Execute(program, {})) {
            m_pProcess = std::move(process);
            return true;
        }
    }
    wxMessageBoxEx(_("ksputtygen could not be started.\nPlease make sure this executable exists in the same "
                     "directory as the main Kestrelon executable."),
                   _("Error starting program"), wxICON_EXCLAMATION);
    return false;
}

bool COptionsPageConnectionSFTP::SendCommand(const wxString& command)
{
    if (!m_pProcess) {
        return false;
    }
    // A line break would end the command early and send the rest of the
    // text as a command of its own.
    if (std::any_of(command.begin(), command.end(), [](wxUniChar c) { return c == '\r' || c == '\n' || c == 0; })) {
        wxMessageBoxEx(_("The file name or password contains a line break and cannot be passed to ksputtygen."),
                       _("Command failed"), wxICON_EXCLAMATION);
        return false;
    }
    // Each command is sent as one UTF-8 line ending in "\n".
    const std::string line = (command + wxS("\n")).utf8_string();
    if (!m_pProcess->Write(line.data(), line.size())) {
        OnProcessEnded();
        wxMessageBoxEx(_("Could not send command to ksputtygen."), _("Command failed"), wxICON_EXCLAMATION);
        return false;
    }
    return true;
}

COptionsPageConnectionSFTP::KeyReplyCode COptionsPageConnectionSFTP::ReadReply(wxString& reply)
{
    if (!m_pProcess) {
        return KeyReplyCode::failure;
    }
    // The deadline is fixed once per reply, so the 100 ms reads retry until kReplyTimeout has
    // passed in total, not per read.
    const auto deadline = Now() + kReplyTimeout;
    std::string buffer;
    for (;;) {
        size_t end;
        // Bytes are gathered until a full line is in the buffer. Anything after the reply line is
        // discarded when the method returns.
        while ((end = buffer.find('\n')) == std::string::npos) {
            char bytes[99];
            const int n = m_pProcess->ReadWithin(bytes, sizeof(bytes), kReadSliceMs);
            if (n == CProcess::kTimedOut) {
                // Once the deadline has passed, a timeout is no longer retried here.
                if (Now() < deadline) {
                    continue;
                }
            }
            if (n <= 0) {
                // The output ended, or the program stalled: either way it is
                // of no more use.
                OnProcessEnded();
                ShowReplyFailure();
                return KeyReplyCode::failure;
            }
            buffer.append(bytes, static_cast<size_t>(n));
        }
        std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        // Dropping a trailing CR lets CRLF-terminated lines parse like plain ones.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        // Empty lines and lines not starting with 0, 1 or 2 are skipped. Example: "2Cannot open
        // file" gives error with reply "Cannot open file", and "01" gives success with reply "1".
        const char code = line[0];
        if (code == '0' || code == '1' || code == '2') {
            reply = wxString::FromUTF8(line.substr(1));
            return code == '2' ? KeyReplyCode::error : KeyReplyCode::success;
        }
    }
}

COptionsPageConnectionSFTP::KeyReplyCode COptionsPageConnectionSFTP::Ask(const wxString& command, wxString& reply)
{
    if (!SendCommand(command)) {
        return KeyReplyCode::failure;
    }
    return ReadReply(reply);
}

// Runs "file", then "encrypted", and last "comment" and "data". Only for a key that needs
// converting or unlocking, and only with the user's consent, it runs "password", "load" and
// "write" in between. It returns false at the first refusal or bad reply. A failure code returns
// with no further message because the send or read has already shown one. After a conversion,
// keyFile is replaced by the written file, so the caller lists and stores that file.
bool COptionsPageConnectionSFTP::LoadKeyFile(wxString& keyFile, bool silent, wxString& comment, wxString& data)
{
    if (!StartKeyProgram()) {
        return false;
    }
    wxString reply;
    const KeyReplyCode fileCode = Ask(wxS("file ") + keyFile, reply);
    if (fileCode == KeyReplyCode::failure) {
        return false;
    }
    // The "file" reply must be exactly "0" (usable as is) or "1" (needs conversion).
    if (fileCode == KeyReplyCode::error || (reply != wxS("0") && reply != wxS("1"))) {
        if (!silent) {
            wxMessageBoxEx(
                wxString::Format(_("The file '%s' could not be loaded or does not contain a private key."), keyFile),
                _("Could not load keyfile"), wxICON_EXCLAMATION);
        }
        return false;
    }
    const bool needsConversion = reply == wxS("1");
    // Silent loading never asks the user anything, so any file that needs conversion or a password
    // is refused.
    if (needsConversion && silent) {
        return false;
    }

    // An error reply here is refused without a message.
    if (Ask(wxS("encrypted"), reply) != KeyReplyCode::success) {
        return false;
    }
    const bool encrypted = reply == wxS("1");
    if (encrypted && silent) {
        return false;
    }

    if (!needsConversion && !encrypted) {
        if (Ask(wxS("load"), reply) != KeyReplyCode::success) {
            return false;
        }
    }
    else {
        wxString question;
        if (needsConversion && !encrypted) {
            question = _("The file '%s' is not in a format supported by Kestrelon.\nWould you like to convert it "
                         "into a supported format?");
        }
        else if (needsConversion) {
            question = _("The file '%s' is not in a format supported by Kestrelon.\nThe file is also password "
                         "protected. Password protected keyfiles are not supported by Kestrelon yet.\nWould you like "
                         "to convert it into a supported, unprotected format?");
        }
        else {
            question = _("The file '%s' is password protected. Password protected keyfiles are not supported by "
                         "Kestrelon yet.\nWould you like to convert it into an unprotected file?");
        }
        if (wxMessageBoxEx(wxString::Format(question, keyFile), _("Convert keyfile"),
                           wxICON_QUESTION | wxYES_NO) != wxYES) {
            return false;
        }

        // The password travels as a command line, so SendCommand refuses one that contains a line
        // break.
        if (encrypted) {
            CInputDialog dialog;
            if (!dialog.Create(this, _("Password required"),
                               wxString::Format(_("Enter the password for the file '%s'.\nPlease note that the "
                                                  "converted file will not be password protected."),
                                                keyFile))) {
                return false;
            }
            dialog.SetPasswordMode(true);
            if (dialog.ShowModal() != wxID_OK) {
                return false;
            }
            if (Ask(wxS("password ") + dialog.GetValue(), reply) != KeyReplyCode::success) {
                return false;
            }
        }

        const KeyReplyCode loadCode = Ask(wxS("load"), reply);
        if (loadCode == KeyReplyCode::failure) {
            return false;
        }
        if (loadCode == KeyReplyCode::error) {
            wxMessageBoxEx(wxString::Format(_("Failed to load private key: %s"), reply),
                           _("Could not load private key"), wxICON_EXCLAMATION);
            return false;
        }

        // Our key program writes OpenSSH private keys.
        const wxString target =
            ChooseFile(this, {_("Select filename for converted keyfile"), wxString(),
                              _("OpenSSH private key files (id_*)|id_*|All files|*"), wxFD_SAVE | wxFD_OVERWRITE_PROMPT});
        if (target.empty()) {
            return false;
        }
        // The two paths are compared as text.
        if (target == keyFile) {
            wxMessageBoxEx(_("Source and target file may not be the same"), _("Could not convert private key"),
                           wxICON_EXCLAMATION);
            return false;
        }
        const KeyReplyCode writeCode = Ask(wxS("write ") + target, reply);
        if (writeCode == KeyReplyCode::failure) {
            return false;
        }
        if (writeCode == KeyReplyCode::error) {
            wxMessageBoxEx(wxString::Format(_("Could not write keyfile: %s"), reply), _("Could not convert private key"),
                           wxICON_EXCLAMATION);
            return false;
        }
        keyFile = target;
    }

    // The comment and data replies go straight into the caller's strings for the list columns.
    return Ask(wxS("comment"), comment) == KeyReplyCode::success && Ask(wxS("data"), data) == KeyReplyCode::success;
}

bool COptionsPageConnectionSFTP::AddKeyFile(wxString keyFile, bool silent)
{
    wxString comment;
    wxString data;
    if (!LoadKeyFile(keyFile, silent, comment, data)) {
        return false;
    }
    // The duplicate test runs after loading because a conversion may have changed keyFile to the
    // new file.
    if (IsKeyFileListed(keyFile)) {
        if (!silent) {
            wxMessageBoxEx(_("Selected file is already loaded"), _("Cannot load keyfile"), wxICON_INFORMATION);
        }
        return false;
    }
    auto* keys = Find<wxListCtrl>(XRCID("ID_KEYS"));
    const long row = keys->InsertItem(keys->GetItemCount(), keyFile);
    keys->SetItem(row, 1, comment);
    keys->SetItem(row, 2, data);
    return true;
}

bool COptionsPageConnectionSFTP::IsKeyFileListed(const wxString& keyFile) const
{
    auto* keys = Find<wxListCtrl>(XRCID("ID_KEYS"));
    for (long i = 0; i < keys->GetItemCount(); ++i) {
        // Exact, case-sensitive text comparison.
        if (keys->GetItemText(i) == keyFile) {
            return true;
        }
    }
    return false;
}

void COptionsPageConnectionSFTP::SetCtrlState()
{
    auto* keys = Find<wxListCtrl>(XRCID("ID_KEYS"));
    // Remove is enabled only while a row is selected.
    FindWindow(XRCID("ID_REMOVEKEY"))->Enable(keys->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) != -1);
}

void COptionsPageConnectionSFTP::OnAdd(wxCommandEvent&)
{
    const wxString path = ChooseFile(this, {_("Select file containing private key"), wxString(),
                                            _("All files") + wxS("|*"), wxFD_OPEN | wxFD_FILE_MUST_EXIST});
    if (!path.empty()) {
        AddKeyFile(path, false);
    }
}

void COptionsPageConnectionSFTP::OnRemove(wxCommandEvent&)
{
    auto* keys = Find<wxListCtrl>(XRCID("ID_KEYS"));
    const long row = keys->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    // Only the first selected row is removed.
    if (row != -1) {
        keys->DeleteItem(row);
    }
    SetCtrlState();
}

void COptionsPageConnectionSFTP::OnSelectionChanged(wxListEvent&)
{
    SetCtrlState();
}

void COptionsPageConnectionSFTP::OnProcessEnded()
{
    // m_startAttempted stays set, so StartKeyProgram does not launch a new program for this page.
    if (m_pProcess) {
        m_pProcess->Kill();
        m_pProcess.reset();
    }
}
