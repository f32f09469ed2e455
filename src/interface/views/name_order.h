#pragma once

// The orders of file and folder names that the lists and trees offer (the
// option "Filelist name sort"). Letter case is folded by the Unicode tables,
// never by the process locale, so an order does not change with the user's
// language.

#include <wx/string.h>

enum NameSortMode
{
    name_sort_case_insensitive = 0,  // case ignored; equal names then ordered by case
    name_sort_case_sensitive = 1,
    name_sort_natural = 2            // case ignored, digit runs by value
};

// <0, 0 or >0. Digit runs compare by value (file9 before file10); of equal
// values the run with more leading zeros comes later (a1 before a01), but
// the character after the two runs is compared first (a01b before a1c).
int CompareNatural(const wxString& a, const wxString& b);

// By a mode of the option; values other than 1 and 2 count as 0.
int CompareNames(const wxString& a, const wxString& b, int mode);

// The option's value as a mode (1 and 2 as they are, anything else 0).
NameSortMode NameSortModeFromOption(int value);
