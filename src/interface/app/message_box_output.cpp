/*
 * Routes the framework's message output into the client's message box, replacing the previous
 * output.
 */
#include "interface/app/message_box_output.h"

#include "interface/app/message_box.h"

void CMessageBoxOutput::Output(const wxString& str)
{
    wxMessageBoxEx(str, wxT("Kestrelon"), wxOK | wxCENTRE);
}

void CMessageBoxOutput::Install()
{
    delete wxMessageOutput::Set(new CMessageBoxOutput);
}
