#pragma once

#include <wx/string.h>

// A name of a VMS listing without its revision: "FILE.TXT;12" gives
// "FILE.TXT". The name stays as it is unless its last ";" stands after the
// first character and only decimal digits, at least one, follow it.
wxString StripVMSRevision(const wxString& name);
