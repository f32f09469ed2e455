/*
 * Holds one process-wide, replaceable handler for error boxes that have no parent window.
 * ShowErrorBox uses the handler when one is set. Otherwise it shows a framework message box, or
 * writes to standard error when there is no GUI application.
 */
#include "interface/app/error_box.h"

#include <wx/app.h>
#include <wx/msgdlg.h>

#include <cstdio>

namespace {

ErrorBoxHandler& CurrentHandler()
{
    // A function-local static exists before its first use, whatever order static objects are
    // initialised in.
    static ErrorBoxHandler handler;
    return handler;
}

void DefaultErrorBox(const wxString& caption, const wxString& text)
{
    // Without a GUI application object (tools, tests) there is no window to show.
    const wxAppConsole* app = wxAppConsole::GetInstance();
    if (app && app->IsGUI()) {
        wxMessageBox(text, caption, wxOK | wxICON_ERROR);
        return;
    }
    // Both strings are converted to UTF-8 and written as "caption: text" on one line.
    std::fprintf(stderr, "%s: %s\n", caption.utf8_str().data(), text.utf8_str().data());
}

}  // namespace

void ShowErrorBox(const wxString& caption, const wxString& text)
{
    const ErrorBoxHandler& handler = CurrentHandler();
    if (handler) {
        handler(caption, text);
    }
    else {
        DefaultErrorBox(caption, text);
    }
}

ErrorBoxHandler SetErrorBoxHandler(ErrorBoxHandler handler)
{
    // The current handler is moved out before the new one is stored, so the caller gets it back
    // whole. Storing an empty handler makes ShowErrorBox use the default again.
    ErrorBoxHandler previous = std::move(CurrentHandler());
    CurrentHandler() = std::move(handler);
    return previous;
}
