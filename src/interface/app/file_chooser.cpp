/*
 * Shows the toolkit's file dialog for a FileChoice unless a hook is installed, in which case the
 * hook answers instead. The hook lives in one process-wide slot.
 */
#include "interface/app/file_chooser.h"

#include <wx/filedlg.h>

#include <utility>

namespace {

FileChooserHook& Hook()
{
    static FileChooserHook hook;
    return hook;
}

}  // namespace

wxString ChooseFile(wxWindow* parent, const FileChoice& choice)
{
    if (Hook()) {
        return Hook()(parent, choice);
    }
    wxFileDialog dialog(parent, choice.message, wxString(), choice.defaultFile, choice.filter, choice.style,
                        wxDefaultPosition, wxDefaultSize, wxS("filedlg"));
    // Any result other than OK, such as Cancel, yields an empty path.
    return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
}

FileChooserHook SetFileChooserHook(FileChooserHook hook)
{
    return std::exchange(Hook(), std::move(hook));
}
