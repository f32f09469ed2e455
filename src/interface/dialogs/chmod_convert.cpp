#include "interface/dialogs/chmod_dialog.h"

namespace {

bool AllDigits(const wxString& text)
{
    for (const wxUniChar c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

bool CChmodDialog::ConvertPermissions(const wxString& text, char* permissions)
{
    if (!permissions) {
        return false;
    }

    // Some servers list the mode in parentheses after a description.
    wxString mode = text;
    const int open = mode.Find('(');
    if (open != wxNOT_FOUND && mode.EndsWith(")")) {
        mode = mode.Mid(open + 1, mode.size() - open - 2);
    }

    if (mode.size() < 3) {
        return false;
    }

    if (AllDigits(mode)) {
        // Each digit by its three low bits, as the numeric field reads one:
        // 8 sets nothing, 9 execute.
        const wxString digits = mode.Right(3);
        for (int group = 0; group < 3; ++group) {
            CChmodState::SetGroup(permissions + group * 3, digits[group] - '0');
        }
        return true;
    }

    if (mode.size() != 10) {
        return false;
    }
    // The first character is the entry's type.
    static const char letters[] = "rwx";
    for (int i = 0; i < 9; ++i) {
        permissions[i] = mode[i + 1] == letters[i % 3] ? permission_set : permission_unset;
    }
    // Set-user-id, set-group-id and sticky with execute.
    if (mode[3] == 's') {
        permissions[2] = permission_set;
    }
    if (mode[6] == 's') {
        permissions[5] = permission_set;
    }
    if (mode[9] == 't') {
        permissions[8] = permission_set;
    }
    return true;
}
