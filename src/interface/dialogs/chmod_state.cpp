/*
 * Holds the nine permission states behind the permissions dialog and converts between them and the
 * numeric field's text. Each group of three states maps to one octal digit, or to "x" when any of
 * its states is undetermined. m_lastDigits remembers the last three characters written or read, so
 * a field edit changes only the groups whose character changed. GetPermissions turns the remaining
 * "x" places into a concrete mode for each entry.
 */
#include "interface/dialogs/chmod_state.h"

#include <cstring>

namespace {

bool IsOctalDigit(wxUniChar c)
{
    return c >= '0' && c <= '7';
}

bool IsDigitOrX(wxUniChar c)
{
    return IsOctalDigit(c) || c == 'x';
}

// The last three characters when each is an octal digit or "x".
bool LastThree(const wxString& field, wxString& digits)
{
    if (field.size() < 3) {
        return false;
    }
    digits = field.Right(3);
    for (const wxUniChar c : digits) {
        if (!IsDigitOrX(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace

CChmodState::CChmodState(const char* permissions)
{
    // A null pointer leaves all nine states zero, which is permission_undetermined.
    if (permissions) {
        std::memcpy(m_states, permissions, sizeof m_states);
    }
}

wxString CChmodState::GroupDigits(const char* states)
{
    wxString digits;
    for (int group = 0; group < 3; ++group) {
        const char* s = states + group * 3;
        // For example, set, unset, set gives 5; one undetermined state in the group gives "x".
        if (s[0] == permission_undetermined || s[1] == permission_undetermined || s[2] == permission_undetermined) {
            digits += 'x';
            continue;
        }
        const int value = (s[0] == permission_set ? 4 : 0) + (s[1] == permission_set ? 2 : 0) +
                          (s[2] == permission_set ? 1 : 0);
        digits += static_cast<char>('0' + value);
    }
    return digits;
}

wxString CChmodState::OnBoxesChanged(const char* boxes, const wxString& field)
{
    std::memcpy(m_states, boxes, sizeof m_states);
    m_lastDigits = GroupDigits(m_states);
    // A field shorter than three characters keeps its text and gets the digits appended: "7" with
    // states 750 becomes "7750".
    if (field.size() < 3) {
        return field + m_lastDigits;
    }
    // A leading digit, as in 4755, is kept, and only the last three characters change.
    return field.Left(field.size() - 3) + m_lastDigits;
}

bool CChmodState::OnNumericChanged(const wxString& field)
{
    wxString digits;
    if (!LastThree(field, digits)) {
        return false;
    }
    for (int group = 0; group < 3; ++group) {
        // Unchanged groups keep their separate states, so editing only the owner digit does not
        // turn another group's undetermined boxes into concrete ones.
        if (!m_lastDigits.empty() && m_lastDigits[group] == digits[group]) {
            continue;
        }
        char* s = m_states + group * 3;
        if (digits[group] == 'x') {
            s[0] = s[1] = s[2] = permission_undetermined;
        }
        else {
            SetGroup(s, digits[group] - '0');
        }
    }
    m_lastDigits = digits;
    return true;
}

void CChmodState::SetGroup(char* group, int digit)
{
    group[0] = (digit & 4) ? permission_set : permission_unset;
    group[1] = (digit & 2) ? permission_set : permission_unset;
    group[2] = (digit & 1) ? permission_set : permission_unset;
}

bool CChmodState::IsValidNumeric(const wxString& field)
{
    wxString digits;
    if (!LastThree(field, digits)) {
        return false;
    }
    // Either three characters, or four when the first is an octal digit: 0755 and 7x5 pass, while
    // 9755 and 12345 fail.
    return field.size() == 3 || (field.size() == 4 && IsOctalDigit(field[0]));
}

wxString CChmodState::GetPermissions(const wxString& field, const char* previousPermissions, bool dir) const
{
    wxString digits;
    if (!LastThree(field, digits)) {
        return field;
    }

    // Without previous states, each "x" becomes the default digit for its place, so x4x for a
    // directory becomes 745. Any "x" still left before those three places becomes 0.
    if (!previousPermissions) {
        wxString text = field;
        const size_t last = text.size() - 1;
        const char others = dir ? '5' : '4';
        const char owner = dir ? '7' : '6';
        if (text[last] == 'x') {
            text[last] = others;
        }
        if (text[last - 1] == 'x') {
            text[last - 1] = others;
        }
        if (text[last - 2] == 'x') {
            text[last - 2] = owner;
        }
        text.Replace("x", "0");
        return text;
    }

    // rwxr-xr-x where neither the dialog nor the entry knows a place.
    static const char fallback[9] = {permission_set,   permission_set,   permission_set,
                                     permission_set,   permission_unset, permission_set,
                                     permission_set,   permission_unset, permission_set};
    char states[9];
    for (int i = 0; i < 9; ++i) {
        // Each place takes the dialog's state first, then the entry's listed state, then the
        // fallback.
        states[i] = m_states[i];
        if (states[i] == permission_undetermined) {
            states[i] = previousPermissions[i];
        }
        if (states[i] == permission_undetermined) {
            states[i] = fallback[i];
        }
    }
    // The digits are recomputed from the resolved states, replacing the field's last three
    // characters and keeping any leading digit.
    return field.Left(field.size() - 3) + GroupDigits(states);
}
