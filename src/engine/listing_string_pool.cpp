/*
 * Shares equal texts through one sorted vector of reference-counted strings. A text is found by
 * binary search and inserted at the lower_bound position so the order holds. Reaching kMaxTexts
 * empties the vector before the new text goes in.
 */
#include "engine/listing_string_pool.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<CRefcountObject<wxString>>& Pool()
{
    static std::vector<CRefcountObject<wxString>> pool;
    return pool;
}

}  // namespace

CRefcountObject<wxString> CListingStringPool::GetPooledString(const wxString& text)
{
    auto& pool = Pool();
    auto it = std::lower_bound(pool.begin(), pool.end(), text,
                               [](const CRefcountObject<wxString>& a, const wxString& b) { return *a < b; });
    if (it != pool.end() && **it == text) {
        return *it;
    }
    if (pool.size() >= kMaxTexts) {
        pool.clear();
        it = pool.end();
    }
    return *pool.insert(it, CRefcountObject<wxString>(text));
}

size_t CListingStringPool::Size()
{
    return Pool().size();
}
