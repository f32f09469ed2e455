/*
 * Shared helpers for the listing recognisers. One clears an entry back to defaults while reusing
 * the pooled empty string for both text fields. One stores epoch seconds as an entry time only
 * within a fixed range. One compares a token with a literal, ignoring the case of A–Z only.
 */
#include "engine/listing/listing_entry_helpers.h"

#include "engine/listing/listing_string_pool.h"
#include "engine/listing/listing_token.h"

namespace {

// 3001-01-01 00:00:00 UTC, the first moment past the latest date a listing
// may give.
constexpr int64_t kEpochLimit = 32535216000LL;

}  // namespace

void ResetListingEntry(CDirentry& entry)
{
    // One pooled empty value is shared by both text fields, so nothing is allocated per entry.
    const CRefcountObject<wxString> empty = CListingStringPool::Empty();
    entry.name.clear();
    entry.size = -1;
    entry.permissions = empty;
    entry.ownerGroup = empty;
    entry.flags = 0;
    entry.ClearLinkTarget();
    entry.time.clear();
}

bool SetListingEpochTime(CDirentry& entry, int64_t seconds)
{
    // Negative values and anything from the limit on are refused, so the product with 1000 stays
    // far inside int64_t.
    if (seconds < 0 || seconds >= kEpochLimit) {
        return false;
    }
    entry.time = CTimestamp(seconds * 1000, CTimestamp::seconds);
    return true;
}

bool EqualsNoCaseAscii(const CListingToken& token, const wchar_t* text)
{
    size_t i = 0;
    for (; text[i]; ++i) {
        wchar_t a = token.CharAt(i);
        wchar_t b = text[i];
        if (a >= 'A' && a <= 'Z') {
            a = static_cast<wchar_t>(a + ('a' - 'A'));
        }
        if (b >= 'A' && b <= 'Z') {
            b = static_cast<wchar_t>(b + ('a' - 'A'));
        }
        if (a != b) {
            return false;
        }
    }
    // Every character of `text` matched; a longer token still fails here.
    return i == token.GetLength();
}
