#pragma once

// Readers for the dates and times that directory listings print: numeric
// dates in several field orders, clock times with optional seconds and
// AM/PM, and the Unix ls date of month, day and year or time. All of them
// work in local time.

#include "engine/timestamp.h"

class CListingLine;
class CListingToken;

// A local calendar date: "today" for guessing the year of a Unix date that
// gives a time instead of a year.
struct t_listingDate
{
    int year;
    int month;
    int day;

    static t_listingDate Today();
};

// Three fields separated by "-", "." or "/": month first when the first
// number could be a month, day first with ".", a four-digit year first, or
// month names anywhere. `saneOrder` reads a first field of one or two digits
// as the year. Sets a date with accuracy days.
bool ParseShortDate(const CListingToken& token, CTimestamp& time, bool saneOrder = false);

// hh:mm or hh:mm:ss, optionally followed by AM or PM (in any case), added to
// the date `time` already holds.
bool ParseClockTime(const CListingToken& token, CTimestamp& time);

// The date of an ls line, starting at the token after `index`. On success
// `index` is on the last token that belongs to the date. A time without a
// year means this year, or last year when that puts the date more than one
// day after `today`.
bool ParseUnixDateTime(CListingLine& line, size_t& index, CTimestamp& time, const t_listingDate& today);
