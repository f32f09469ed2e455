#pragma once

// Dates and times as the views show them. The user's "Date Format" and
// "Time Format" options choose the formats: "1" for ISO 8601, "2" followed
// by a strftime format of their own, anything else the locale's form. The
// formats are built once and rebuilt when either option changes. Dates are
// rendered by the C library's strftime in local time, for every date (the
// engine's VerifyTimeFormat() names the conversions a user's format may
// use). GUI thread only.

#include "engine/timestamp.h"

#include <wx/datetime.h>
#include <wx/string.h>

class CTimeFormat final
{
public:
    CTimeFormat() = delete;

    // Empty for an invalid stamp; the date alone for day accuracy, date and
    // time for every finer one.
    static wxString Format(const CTimestamp& time);
    static wxString FormatDate(const wxDateTime& time);
    static wxString FormatDateTime(const wxDateTime& time);
};
