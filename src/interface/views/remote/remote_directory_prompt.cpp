/*
 * Builds the "Create directory" input dialog with a proposed full path. A placeholder segment is
 * appended to the parent through CServerPath, so the server type's path syntax applies. The
 * placeholder is then replaced by the translated "New directory", and only that part is selected.
 */
#include "interface/views/remote/remote_directory_prompt.h"

#include "engine/server_path.h"
#include "interface/dialogs/input_dialog.h"

#include <wx/intl.h>

namespace {

// No directory name is expected to hold it: it marks where the new
// segment appears in the formatted path.
const wxChar kPlaceholder[] = wxS("25CF809E56B343b5A12D1F0466E3B37A49A9087FDCF8412AA9AF8D1E849D01CF");

}  // namespace

bool CreateNewDirectoryPrompt(CInputDialog& dialog, wxWindow* owner, const CServerPath& parent)
{
    if (!dialog.Create(owner, _("Create directory"),
                       _("Please enter the name of the directory which should be created:"))) {
        return false;
    }
    CServerPath path = parent;
    // When the path takes no further segment, the dialog is still shown, with an empty entry.
    if (!path.AddSegment(kPlaceholder)) {
        return true;
    }
    wxString text = path.GetPath();
    const int position = text.Find(kPlaceholder);
    if (position == wxNOT_FOUND) {
        return true;
    }
    const wxString name = _("New directory");
    text.replace(static_cast<size_t>(position), wxStrlen(kPlaceholder), name);
    dialog.SetValue(text);
    // The selection uses the placeholder's position in the formatted text: for a text "/pub/New
    // directory" it runs from 5 to 18.
    dialog.SelectText(position, position + static_cast<int>(name.length()));
    return true;
}
