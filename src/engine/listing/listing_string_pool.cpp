/*
 * Hands out one shared wxString object per distinct text from a vector kept sorted by code units.
 * Lookups binary-search over string views, so a listing line's characters are compared without
 * making a wxString first. When the pool is full it is emptied before the insert, and the empty
 * text that Empty() caches is forgotten with it.
 */
#include "engine/listing/listing_string_pool.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace {

std::vector<CRefcountObject<wxString>>& Pool()
{
    static std::vector<CRefcountObject<wxString>> pool;
    return pool;
}

// The pool's empty text, while the pool holds it.
std::optional<CRefcountObject<wxString>>& EmptyText()
{
    static std::optional<CRefcountObject<wxString>> empty;
    return empty;
}

}  // namespace

CRefcountObject<wxString> CListingStringPool::GetPooledString(const wxString& text)
{
    return GetPooledString(text.wx_str(), text.length());
}

CRefcountObject<wxString> CListingStringPool::GetPooledString(const wchar_t* text, size_t length)
{
    // Ordered by code units, as wxString compares.
    const std::wstring_view wanted(text, length);
    const auto view = [](const CRefcountObject<wxString>& pooled) {
        return std::wstring_view(pooled->wx_str(), pooled->length());
    };
    auto& pool = Pool();
    auto it = std::lower_bound(pool.begin(), pool.end(), wanted,
                               [&](const CRefcountObject<wxString>& a, std::wstring_view b) { return view(a) < b; });
    if (it != pool.end() && view(*it) == wanted) {
        return *it;
    }
    if (pool.size() >= kMaxTexts) {
        pool.clear();
        // Forgotten with the pool, so the next Empty() puts the empty text into the new pool
        // again.
        EmptyText().reset();
        it = pool.end();
    }
    // Inserting at the lower_bound position keeps the vector sorted.
    return *pool.insert(it, CRefcountObject<wxString>(wxString(text, length)));
}

CRefcountObject<wxString> CListingStringPool::Empty()
{
    auto& empty = EmptyText();
    if (!empty) {
        empty = GetPooledString(L"", 0);
    }
    return *empty;
}

size_t CListingStringPool::Size()
{
    return Pool().size();
}
