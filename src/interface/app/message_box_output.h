#pragma once

// The framework's message output (usage text, the command-line parser's own
// errors) shown through the client's message box instead of written to
// standard error, as a graphical program shows them.

#include <wx/msgout.h>

class CMessageBoxOutput final : public wxMessageOutput
{
public:
    void Output(const wxString& str) override;

    // Makes an instance the framework's message output (the framework
    // deletes it at its clean-up).
    static void Install();
};
