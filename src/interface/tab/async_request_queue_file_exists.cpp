// The request queue's handling of existing target files: the dialog, the
// defaults it may set, and the rename prompt.

#include "interface/tab/async_request_queue.h"

#include "engine/kestrelon_engine.h"
#include "engine/notification.h"
#include "interface/app/message_box.h"
#include "interface/app/options.h"
#include "interface/queue/queue_view.h"
#include "interface/tab/default_file_exists_dialog.h"
#include "interface/tab/file_exists_dialog.h"

#include <wx/filename.h>
#include <wx/textdlg.h>
#include <wx/toplevel.h>

namespace {

// A name that would not stay in the target directory.
bool IsInvalidFileName(const wxString& name)
{
    // "." and ".." name directories, a "/" would lead into another directory, and a NUL character
    // would cut the name short.
    return name == wxS(".") || name == wxS("..") || name.Find('/') != wxNOT_FOUND ||
           name.Find(wxUniChar(0)) != wxNOT_FOUND;
}

}  // namespace

bool CAsyncRequestQueue::ProcessFileExistsNotification(t_queueEntry& entry)
{
    auto& request = static_cast<CFileExistsNotification&>(*entry.pNotification);

    // Resolution follows the same order as in ProcessDefaults. Here, an option value outside the
    // range from ask to skip becomes ask.
    int action = request.action;
    if (action == CFileExistsNotification::action_unset) {
        action = CDefaultFileExistsDlg::GetDefault(request.isDownload);
    }
    if (action == CFileExistsNotification::action_unset) {
        action = COptions::Get()->GetIntOption(request.isDownload ? OPTION_FILEEXISTS_DOWNLOAD
                                                                  : OPTION_FILEEXISTS_UPLOAD);
        if (action < CFileExistsNotification::action_ask || action > CFileExistsNotification::action_skip) {
            action = CFileExistsNotification::action_ask;
        }
    }

    if (action == CFileExistsNotification::action_ask) {
        if (!CheckWindowState()) {
            return false;
        }
        CFileExistsDlg dialog(&request);
        // A dialog that cannot be loaded counts as Cancel.
        if (dialog.Create(m_pMainFrame) && dialog.ShowModal() == wxID_OK) {
            action = dialog.ChosenAction();
            bool directionOnly = false;
            bool queueOnly = false;
            // True when the user asked for the choice to be remembered. directionOnly limits the
            // choice to this request's direction.
            if (dialog.ApplyChoices(directionOnly, queueOnly)) {
                const auto chosen = static_cast<CFileExistsNotification::OverwriteAction>(action);
                if (queueOnly) {
                    // The choice is written into every waiting file-exists request behind the
                    // front, or only those of the same direction. They stay in the queue but skip
                    // the dialog when their turn comes.
                    for (auto it = std::next(m_requestList.begin()); it != m_requestList.end(); ++it) {
                        if (it->pNotification->GetRequestID() != RequestId::fileExists) {
                            continue;
                        }
                        auto& other = static_cast<CFileExistsNotification&>(*it->pNotification);
                        if (!directionOnly || other.isDownload == request.isDownload) {
                            other.action = chosen;
                        }
                    }
                    if (m_pQueueView) {
                        // The queue view receives 0 for both directions, 1 for downloads only and
                        // 2 for uploads only.
                        m_pQueueView->SetDefaultFileExistsAction(chosen,
                                                                 !directionOnly ? 0 : (request.isDownload ? 1 : 2));
                    }
                }
                else {
                    if (!directionOnly || request.isDownload) {
                        // Otherwise the choice becomes the stored default: true for downloads,
                        // false for uploads.
                        CDefaultFileExistsDlg::StoreDefault(true, chosen);
                    }
                    if (!directionOnly || !request.isDownload) {
                        CDefaultFileExistsDlg::StoreDefault(false, chosen);
                    }
                }
            }
        }
        else {
            // Cancel counts as skip.
            action = CFileExistsNotification::action_skip;
        }
    }

    switch (action) {
    case CFileExistsNotification::action_unset:
    case CFileExistsNotification::action_ask:
        // An action of unset or ask can still arrive from the request or the stored default. It is
        // answered as skip.
        action = CFileExistsNotification::action_skip;
        break;
    case CFileExistsNotification::action_resume:
        if (request.textMode && !COptions::Get()->GetIntOption(OPTION_ASCIIRESUME)) {
            action = CFileExistsNotification::action_overwrite;
        }
        break;
    case CFileExistsNotification::action_rename:
        // Rename needs a name, so the prompt sends the reply itself. Its false return leaves the
        // entry at the front.
        return RenamePrompt(entry, request);
    default:
        break;
    }

    request.action = static_cast<CFileExistsNotification::OverwriteAction>(action);
    SendReply(entry);
    return true;
}

bool CAsyncRequestQueue::RenamePrompt(t_queueEntry& entry, CFileExistsNotification& request)
{
    if (!CheckWindowState()) {
        return false;
    }

    wxString prompt;
    wxString defaultName;
    if (request.isDownload) {
        // For a download, the full local path is shown and the file part is offered. For an
        // upload, the remote directory plus the name is shown and the name alone is offered.
        prompt = wxString::Format(_("The file %s already exists.\nPlease enter a new name:"), request.localName);
        defaultName = wxFileName(request.localName).GetFullName();
    }
    else {
        prompt = wxString::Format(_("The file %s already exists.\nPlease enter a new name:"),
                                  request.remoteDir.GetPath() + request.remoteName);
        defaultName = request.remoteName;
    }

    // This is sent when the user cancels the prompt.
    CFileExistsNotification::OverwriteAction action = CFileExistsNotification::action_skip;
    for (;;) {
        wxTextEntryDialog dialog(m_pMainFrame, prompt, _("Rename file"), defaultName, wxOK | wxCANCEL | wxCENTRE);
        int result = 0;
        {
            wxDialogEx::ShownDialogCount shown;
            result = dialog.ShowModal();
        }
        if (result != wxID_OK) {
            break;
        }
        const wxString name = dialog.GetValue();
        if (name.empty()) {
            // An empty name asks again.
            continue;
        }
        // For an unchanged name, Yes means overwrite, No asks again and Cancel skips.
        if (name == defaultName) {
            const int answer = wxMessageBoxEx(
                _("You did not enter a new name for the file. Overwrite the file instead?"), _("Filename unchanged"),
                wxICON_QUESTION | wxYES_NO | wxCANCEL | wxNO_DEFAULT, m_pMainFrame);
            if (answer == wxYES) {
                action = CFileExistsNotification::action_overwrite;
                break;
            }
            if (answer == wxNO) {
                continue;
            }
            break;
        }
        if (IsInvalidFileName(name)) {
            // Each failed check shows a message and asks again.
            wxMessageBoxEx(_("Filename invalid"), _("Rename file"), wxICON_EXCLAMATION | wxOK, m_pMainFrame);
            continue;
        }
        request.action = CFileExistsNotification::action_rename;
        request.renameTo = name;
        // The engine and direction are read before the reply, so the request is not read after it
        // has been handed to the engine.
        CKestrelonEngine* engine = entry.pEngine;
        const bool download = request.isDownload;
        // The queue view hears of the new name only if the engine took the reply.
        if (SendReply(entry) && m_pQueueView && engine) {
            m_pQueueView->ApplyRenamedTarget(*engine, name, download);
        }
        return true;
    }

    // Reached only by Cancel or by the unchanged-name question. The reply is skip or overwrite.
    request.action = action;
    SendReply(entry);
    return true;
}
