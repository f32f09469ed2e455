#pragma once

// The error message boxes that the settings code shows without a parent
// window ("Error loading xml file", "Error writing xml file"). The
// application routes them into its own message box; without a GUI they go to
// standard error.

#include <wx/string.h>

#include <functional>

using ErrorBoxHandler = std::function<void(const wxString& caption, const wxString& text)>;

// Shows an error box with the caption and text.
void ShowErrorBox(const wxString& caption, const wxString& text);

// Replaces the way error boxes are shown; an empty handler restores the
// default. Returns the previous handler.
ErrorBoxHandler SetErrorBoxHandler(ErrorBoxHandler handler);
