/*
 * Drops a trailing ";" with its digits, so "FILE.TXT;12" becomes "FILE.TXT"; any other name comes
 * back unchanged.
 */
#include "interface/views/vms_revision.h"

wxString StripVMSRevision(const wxString& name)
{
    const size_t pos = name.rfind(';');
    if (pos == wxString::npos || pos == 0 || pos + 1 == name.size()) {
        return name;
    }
    for (size_t i = pos + 1; i < name.size(); ++i) {
        const wxUniChar c = name[i];
        if (c < '0' || c > '9') {
            return name;
        }
    }
    return name.Left(pos);
}
