#pragma once

// Small helpers the listing recognisers share.

#include "engine/listing/directory_listing.h"

#include <cstdint>

class CListingToken;

// Back to a fresh entry: no name, size -1, empty (pooled) texts, no flags,
// no link target, no time. Cheaper than a new entry: nothing is allocated.
void ResetListingEntry(CDirentry& entry);

// Seconds since 1970-01-01 UTC as a time with accuracy seconds; false when
// the value is out of range.
bool SetListingEpochTime(CDirentry& entry, int64_t seconds);

// Equal ignoring the case of A-Z.
bool EqualsNoCaseAscii(const CListingToken& token, const wchar_t* text);
