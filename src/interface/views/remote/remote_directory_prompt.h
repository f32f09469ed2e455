#pragma once

// The question for the name of a new remote directory, shared by the remote
// list and tree: the input dialog shows the full new path in the server's
// own syntax, "New directory" as its last segment, and only that segment
// selected, ready to be typed over.

#include <wx/string.h>

class CInputDialog;
class CServerPath;
class wxWindow;

// Creates `dialog` ("Create directory") with the proposal below `parent`
// path; an empty entry when the path takes no further segment. False when
// the dialog cannot be made.
bool CreateNewDirectoryPrompt(CInputDialog& dialog, wxWindow* owner, const CServerPath& parent);
