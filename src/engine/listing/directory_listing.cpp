/*
 * Implements the copy rules of a directory entry and the storage and name lookup of a listing.
 * Entries sit in a shared vector of shared holders, and writing through the non-const accessors
 * makes them this listing's own first. Each case mode has its own name index, filled in entry
 * order only as far as a lookup needs. Any step that shifts positions drops both indexes so they
 * never point at the wrong entry.
 */
#include "engine/listing/directory_listing.h"

#include "engine/utf16.h"

// The link target is held by a unique pointer, which cannot be copied by default, so the copy is
// spelled out; the refcounted texts are copied by sharing.
CDirentry::CDirentry(const CDirentry& op)
    : name(op.name)
    , size(op.size)
    , permissions(op.permissions)
    , ownerGroup(op.ownerGroup)
    , flags(op.flags)
    , time(op.time)
{
    if (op.target) {
        target = std::make_unique<wxString>(*op.target);
    }
}

CDirentry& CDirentry::operator=(const CDirentry& op)
{
    if (this != &op) {
        // Copying into a temporary before the noexcept move leaves this entry untouched if the
        // copy throws.
        CDirentry copy(op);
        *this = std::move(copy);
    }
    return *this;
}

bool CDirentry::HasTime() const
{
    return time.IsValid() && time.GetAccuracy() >= CTimestamp::hours;
}

wxString CDirentry::GetLinkTarget() const
{
    return target ? *target : wxString();
}

void CDirentry::SetLinkTarget(const wxString& linkTarget)
{
    target = std::make_unique<wxString>(linkTarget);
}

wxString ListingLowerCase(const wxString& name)
{
    wxString lower;
    lower.reserve(name.length());
    // Both the index keys and the query go through this same folding, one character at a time, so
    // equal names fold to equal keys.
    for (wxUniChar c : name) {
        lower += FoldCase(c);
    }
    return lower;
}

const CDirentry& CDirectoryListing::operator[](unsigned int index) const
{
    return *(*m_entries)[index];
}

CDirentry& CDirectoryListing::operator[](unsigned int index)
{
    return m_entries.Get()[index].Get();
}

void CDirectoryListing::SetCount(unsigned int count)
{
    if (count == m_count) {
        return;
    }
    if (!count) {
        m_entries.clear();
        DropNameIndexes();
        m_count = 0;
        return;
    }
    // Growing keeps the indexes, because their positions all lie below the old count and stay
    // valid; the new default entries get indexed later.
    if (count < m_count) {
        DropNameIndexes();
    }
    m_entries.Get().resize(count);
    m_count = count;
}

void CDirectoryListing::Assign(std::deque<entry_holder>& entries)
{
    std::vector<entry_holder>& own = m_entries.Get();
    own.clear();
    own.reserve(entries.size());

    // Only these three flags are recomputed; the unsure bits and the failure flag carry over.
    m_flags &= ~(LISTING_HAS_DIRS | LISTING_HAS_PERMS | LISTING_HAS_OWNER_GROUP);
    for (entry_holder& entry : entries) {
        if (entry->is_dir()) {
            m_flags |= LISTING_HAS_DIRS;
        }
        if (!entry->permissions->empty()) {
            m_flags |= LISTING_HAS_PERMS;
        }
        if (!entry->ownerGroup->empty()) {
            m_flags |= LISTING_HAS_OWNER_GROUP;
        }
        own.push_back(std::move(entry));
    }
    entries.clear();
    m_count = static_cast<unsigned int>(own.size());
    DropNameIndexes();
}

bool CDirectoryListing::RemoveEntry(unsigned int index)
{
    if (index >= m_count) {
        return false;
    }
    // Every entry after `index` moves down by one, so the indexes would point one past their
    // entries.
    DropNameIndexes();

    std::vector<entry_holder>& own = m_entries.Get();
    m_flags |= own[index]->is_dir() ? LISTING_DIR_REMOVED : LISTING_FILE_REMOVED;
    own.erase(own.begin() + index);
    --m_count;
    return true;
}

void CDirectoryListing::GetFilenames(std::vector<wxString>& names) const
{
    names.reserve(names.size() + m_count);
    for (unsigned int i = 0; i < m_count; ++i) {
        names.push_back((*this)[i].name);
    }
}

int CDirectoryListing::FindFileCaseSensitive(const wxString& name) const
{
    return FindFile(name, true);
}

int CDirectoryListing::FindFileCaseInsensitive(const wxString& name) const
{
    return FindFile(name, false);
}

int CDirectoryListing::FindFile(const wxString& name, bool caseSensitive) const
{
    if (!m_count) {
        return -1;
    }

    CRefcountObjectUninitialized<name_index>& holder = caseSensitive ? m_searchmap_case : m_searchmap_nocase;
    if (holder.empty()) {
        // Creates the empty index so the reads below have a map to look in.
        holder.Get();
    }
    const wxString key = caseSensitive ? name : ListingLowerCase(name);

    // Equal keys are indexed in ascending positions, so the first is the
    // lowest.
    const auto found = holder->lower_bound(key);
    if (found != holder->end() && found->first == key) {
        return static_cast<int>(found->second);
    }

    // Entries are only ever indexed in order from 0, so the index size is the next position to
    // index. For example, with 5 entries and an earlier lookup that stopped at position 2, the
    // size is 3 and a miss resumes at 3.
    unsigned int indexed = static_cast<unsigned int>(holder->size());
    if (indexed >= m_count) {
        return -1;
    }

    // Index the entries not seen yet, up to the first match.
    name_index& index = holder.Get();
    const std::vector<entry_holder>& entries = *m_entries;
    for (; indexed < m_count; ++indexed) {
        const wxString& entryName = entries[indexed]->name;
        const wxString entryKey = caseSensitive ? entryName : ListingLowerCase(entryName);
        index.emplace(entryKey, indexed);
        if (entryKey == key) {
            return static_cast<int>(indexed);
        }
    }
    return -1;
}

void CDirectoryListing::DropNameIndexes()
{
    m_searchmap_case.clear();
    m_searchmap_nocase.clear();
}
