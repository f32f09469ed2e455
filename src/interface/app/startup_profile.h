#pragma once

// Adds a start-up profile record when the running application is the
// client's (programs that host its windows otherwise have none).

#include <wx/string.h>

void AddStartupProfileRecord(const wxString& text);
