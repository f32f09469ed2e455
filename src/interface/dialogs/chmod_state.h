#pragma once

// What the permissions dialog edits: nine permission states (read, write and
// execute of owner, group and others) and the numeric field that follows
// them. A change of the boxes rewrites the field's last three characters; a
// change of the field's last three characters sets the boxes of the groups
// that changed. "x" stands for a group whose states are not all known.

#include <wx/string.h>

// The states of one permission: the selection disagrees or nothing is known,
// not set, set. Arrays of nine hold them in the order owner read, write,
// execute, group read, write, execute, others read, write, execute.
enum : char
{
    permission_undetermined = 0,
    permission_unset = 1,
    permission_set = 2
};

class CChmodState final
{
public:
    explicit CChmodState(const char* permissions);

    const char* GetStates() const { return m_states; }

    // The boxes now show `boxes`: takes them and returns the field's new
    // text, `field` with its last three characters replaced (a shorter
    // field gets them appended).
    wxString OnBoxesChanged(const char* boxes, const wxString& field);

    // The user changed the field: when its last three characters can be
    // read, the groups whose character changed take it and true is returned
    // (the boxes must follow). Otherwise nothing changes.
    bool OnNumericChanged(const wxString& field);

    // One optional octal digit followed by three characters that are each
    // an octal digit or "x".
    static bool IsValidNumeric(const wxString& field);

    // The mode to send for one entry when the field holds `field`: places
    // left as "x" take the entry's previous states, or without those 644
    // for a file and 755 for a directory.
    wxString GetPermissions(const wxString& field, const char* previousPermissions, bool dir) const;

    // Sets the three states of one group from an octal digit's bits.
    static void SetGroup(char* group, int digit);

private:
    static wxString GroupDigits(const char* states);

    char m_states[9]{};
    wxString m_lastDigits;
};
