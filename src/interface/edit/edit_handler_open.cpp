// Opening files in other programs: which program, the questions around it,
// and the download of remote files.

#include "interface/edit/edit_handler.h"

#include "engine/local/local_file_system.h"
#include "engine/local/local_path.h"
#include "interface/app/message_box.h"
#include "interface/app/options.h"
#include "interface/dialogs/conditional_dialog.h"
#include "interface/edit/edit_existing_dialog.h"
#include "interface/edit/file_runs_itself.h"
#include "interface/edit/new_association_dialog.h"
#include "interface/edit/program_lookup.h"
#include "interface/edit/system_association.h"
#include "interface/queue/queue_view.h"
#include "platform/detached_start.h"

#include <wx/intl.h>
#include <wx/utils.h>

#include <string>

namespace {

// The system's text editor is asked for with a name of this kind.
const wxString textProbe = wxS("5AC2EE515D18406 space aB77C2C60F1F88952.txt");

// The key of the user's associations: the text after the last "."; "."
// for a name that begins with its only "."; "/" for a name without.
wxString AssociationKey(const wxString& file)
{
    // Find with true searches from the end. Examples: "/a/x.tar.gz" gives "gz", "/a/.profile"
    // gives ".", "/a/Makefile" gives "/", and "/a/x." gives an empty key.
    const wxString name = file.AfterLast('/');
    const int dot = name.Find('.', true);
    if (dot == wxNOT_FOUND) {
        return wxS("/");
    }
    if (dot == 0) {
        return wxS(".");
    }
    return name.Mid(dot + 1);
}

}  // namespace

OpenCommand CEditHandler::GetCustomAssociation(const wxString& file)
{
    const wxString key = AssociationKey(file);
    // The option holds one association per line. Carriage returns are removed and a final newline
    // is appended, so the last line ends through the same branch as the others.
    wxString associations = COptions::Get()->GetStringOption(OPTION_EDIT_CUSTOMASSOCIATIONS);
    associations.Replace(wxS("\r"), wxString());
    associations += '\n';
    wxString line;
    for (const wxUniChar c : associations) {
        if (c != '\n') {
            line += c;
            continue;
        }
        wxString command = line;
        line.clear();
        wxString rest;
        // After UnquoteCommand, the first word of a line must equal the key exactly, and the rest
        // of the line is the program's command. Empty or unparsable lines are skipped, and the
        // first matching line wins.
        if (command.empty() || !UnquoteCommand(command, rest) || command != key) {
            continue;
        }
        return UserOpenCommand(rest, file);
    }
    return OpenCommand();
}

OpenCommand CEditHandler::FindOpenCommand(const wxString& file)
{
    COptions& options = *COptions::Get();
    // Lookup order: the user's association, then the system's when inheriting is enabled, then the
    // default editor. OPTION_EDIT_ALWAYSDEFAULT skips the first two.
    if (!options.GetIntOption(OPTION_EDIT_ALWAYSDEFAULT)) {
        OpenCommand custom = GetCustomAssociation(file);
        if (!custom.text.empty()) {
            return custom;
        }
        if (options.GetIntOption(OPTION_EDIT_INHERITASSOCIATIONS)) {
            bool exists = false;
            const wxString command = GetSystemAssociation(file.AfterLast('/'), exists);
            if (!command.empty()) {
                // A system command is returned even when its program does not exist; the flag lets
                // callers report that the program is missing.
                return DesktopOpenCommand(command, file, exists);
            }
        }
    }

    // The first character selects the editor kind. Empty or '0' means none, '1' means the system's
    // text editor, and '2' means the rest of the string is a command; a string with any other
    // first character is used whole as the command.
    const wxString editor = options.GetStringOption(OPTION_EDIT_DEFAULTEDITOR);
    if (editor.empty() || editor[0] == '0') {
        return OpenCommand();
    }
    if (editor[0] == '1') {
        bool exists = false;
        // The system's text editor is the association of a text file name. It is used only when
        // both a command and its program exist.
        const wxString command = GetSystemAssociation(textProbe, exists);
        if (command.empty() || !exists) {
            return OpenCommand();
        }
        return DesktopOpenCommand(command, file, true);
    }
    return UserOpenCommand(editor[0] == '2' ? editor.Mid(1) : editor, file);
}

wxString CEditHandler::GetOpenCommand(const wxString& file, bool& programExists)
{
    const OpenCommand command = FindOpenCommand(file);
    programExists = command.programExists;
    return command.text;
}

bool CEditHandler::CanOpen(fileType type, const wxString& name, OpenCommand& command, bool& dangerous)
{
    // For a remote file, the program is chosen for a path in the private folder, where its copy
    // will be.
    const wxString path = type == remote ? GetLocalDirectory() + name : name;
    command = FindOpenCommand(path);
    dangerous = false;
    if (!command.text.empty() && command.programExists) {
        // The file counts as dangerous when the command's first argument is the file itself, or
        // when FileRunsItself says so. This is checked only when the program exists, since DoEdit
        // refuses the other case anyway.
        dangerous = command.argv.front() == path || FileRunsItself(path, type == local);
    }
    // True for any command, even one whose program is missing; DoEdit reports that case
    // separately.
    return !command.text.empty();
}

bool CEditHandler::StartEditing(t_fileData& data)
{
    bool isLink = false;
    CTimestamp time;
    // Only an entry in edit whose file is a plain file, and not a link, is opened.
    if (data.state != edit ||
        CLocalFileSystem::GetFileInfo(data.file, isLink, nullptr, &time, nullptr) != CLocalFileSystem::file ||
        isLink) {
        return false;
    }
    // The time is stored before the program starts, so saves made in it count as changes. It is
    // stored even when no program is then found.
    data.modificationTime = time;

    const OpenCommand command = FindOpenCommand(data.file);
    if (command.text.empty() || !command.programExists) {
        return false;
    }
    std::vector<std::string> argv;
    for (const wxString& arg : command.argv) {
        // The arguments are converted to UTF-8 for StartDetached. Its result only says whether the
        // program was started.
        argv.push_back(arg.utf8_string());
    }
    return ks::platform::StartDetached(argv);
}

bool CEditHandler::StartEditing(const wxString& localFile)
{
    const auto it = FindLocal(localFile);
    return it != List(local).end() && StartEditing(*it);
}

bool CEditHandler::StartEditing(const wxString& name, const CServerPath& remotePath, const CServer& server)
{
    const auto it = FindRemote(name, remotePath, server);
    return it != List(remote).end() && StartEditing(*it);
}

bool CEditHandler::Edit(fileType type, const std::vector<FileData>& files, const CServerPath& remotePath,
                        const CServer& server, wxWindow* parent)
{
    // The private folder is checked first and is made by this call when it does not exist yet.
    if (type == remote && GetLocalDirectory().empty()) {
        wxMessageBoxEx(_("Could not get temporary directory to download file into."), _("Cannot edit file"),
                       wxICON_STOP, parent);
        return false;
    }
    if (files.empty()) {
        wxBell();
        return false;
    }
    if (files.size() > 10) {
        CConditionalDialog dialog(parent, CConditionalDialog::many_selected_for_edit, true);
        dialog.SetTitle(_("Confirmation needed"));
        dialog.AddText(_("You have selected more than 10 files for editing, do you really want to continue?"));
        if (!dialog.Run()) {
            return false;
        }
    }
    bool success = true;
    // remembered starts at 0, which means "ask". Each file is tried even after an earlier one
    // failed, and the result is false if any file failed.
    int remembered = 0;
    for (const FileData& file : files) {
        if (!DoEdit(type, file, remotePath, server, parent, files.size(), remembered)) {
            success = false;
        }
    }
    return success;
}

bool CEditHandler::EditFile(fileType type, const wxString& name, const CServerPath& remotePath,
                            const CServer& server, int64_t size, wxWindow* parent)
{
    return Edit(type, {FileData{name, size}}, remotePath, server, parent);
}

int CEditHandler::ChooseForOpenFile(fileType type, const wxString& name, size_t fileCount, wxWindow* parent,
                                    bool& always)
{
    CEditExistingDialog dialog;
    // When the dialog cannot be loaded, the result is -1. DoEdit treats any answer other than 1 or
    // 2 as a cancel.
    if (!dialog.Load(parent, type == remote)) {
        wxBell();
        return -1;
    }
    return dialog.Run(name, fileCount, always);
}

bool CEditHandler::DoEdit(fileType type, const FileData& file, const CServerPath& remotePath,
                          const CServer& server, wxWindow* parent, size_t fileCount, int& remembered)
{
    OpenCommand command;
    bool dangerous = false;
    // With no command found, the user is offered a new association, and the lookup runs again.
    if (!CanOpen(type, file.name, command, dangerous)) {
        CNewAssociationDialog dialog(parent);
        if (!dialog.Run(file.name)) {
            return false;
        }
        if (!CanOpen(type, file.name, command, dangerous)) {
            wxMessageBoxEx(wxString::Format(_("The file '%s' could not be opened:\nNo program has been associated "
                                              "on your system with this file type."),
                                            file.name),
                           _("Opening failed"), wxICON_EXCLAMATION, parent);
            return false;
        }
    }
    if (!command.programExists) {
        wxMessageBoxEx(wxString::Format(_("The file '%s' cannot be opened:\nThe associated program (%s) could not "
                                          "be found.\nPlease check your filetype associations."),
                                        file.name, command.text),
                       _("Cannot edit file"), wxICON_EXCLAMATION, parent);
        return false;
    }
    if (dangerous) {
        const int answer = wxMessageBoxEx(_("The selected file would be executed directly.\nThis can be dangerous "
                                            "and might damage your system.\nDo you really want to continue?"),
                                          _("Dangerous filetype"), wxICON_EXCLAMATION | wxYES_NO, parent);
        if (answer != wxYES) {
            wxBell();
            return false;
        }
    }

    // The file's current entry decides what happens: no entry means a new one is added, edit asks
    // what to do, removing tries to drop the old entry, and any transfer state is refused.
    const fileState state =
        type == local ? GetFileState(file.name) : GetFileState(file.name, remotePath, server);
    switch (state) {
    case unknown:
        break;
    case edit: {
        // Example: three open files in a batch, the first answered "reopen" with "always".
        // remembered becomes 1, and the other two are reopened without asking.
        int answer = remembered;
        if (!answer) {
            bool always = false;
            answer = ChooseForOpenFile(type, file.name, fileCount, parent, always);
            if (always) {
                remembered = answer;
            }
        }
        if (answer == 1) {
            if (type == local) {
                StartEditing(file.name);
            }
            else {
                StartEditing(file.name, remotePath, server);
            }
            return true;
        }
        // Downloading again works only for a remote file; for a local one, answer 2 ends like a
        // cancel.
        if (answer != 2 || type != remote) {
            return false;
        }
        // The old entry and its copy must go before the new download. Failure means the copy is
        // still open somewhere.
        if (!Remove(file.name, remotePath, server)) {
            wxMessageBoxEx(_("The selected file is still opened in some other program, please close it."),
                           _("Selected file is still being edited"), wxICON_EXCLAMATION, parent);
            return false;
        }
        break;
    }
    case removing: {
        const bool removed = type == local ? Remove(file.name) : Remove(file.name, remotePath, server);
        if (!removed) {
            wxMessageBoxEx(_("A file with that name is still being edited. Please close it and try again."),
                           _("Selected file is already opened"), wxICON_EXCLAMATION, parent);
            return false;
        }
        break;
    }
    default:
        wxMessageBoxEx(_("A file with that name is already being transferred."),
                       _("Cannot view/edit selected file"), wxICON_EXCLAMATION, parent);
        return false;
    }

    wxString fileName = file.name;
    // For a remote file, AddFile turns fileName into its copy's path. For a local file it starts
    // the program, so a failure there is the command's.
    if (!AddFile(type, fileName, remotePath, server)) {
        if (type == local) {
            wxMessageBoxEx(wxString::Format(_("The file '%s' could not be opened:\nThe associated command failed"),
                                            file.name),
                           _("Opening failed"), wxICON_EXCLAMATION, parent);
        }
        else {
            wxBell();
        }
        return false;
    }
    if (type == remote && m_pQueue) {
        wxString localName;
        const CLocalPath localDir(fileName, &localName);
        // The download targets the copy's folder. A separate local name is given only when the
        // copy's name differs from the name on the server. The program is started later, in
        // FinishTransfer.
        m_pQueue->QueueFile(false, true, file.name, localName == file.name ? wxString() : localName, localDir,
                            remotePath, server, file.size, remote, QueuePriority_high);
        m_pQueue->FinishQueueing(true);
    }
    return true;
}
