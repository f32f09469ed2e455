#pragma once

// The orders of a file list's rows. A comparison object answers whether one
// row's entry sorts before another's, both given as indices into the data
// the object holds a reference to. Every kind first groups directories by
// the directory mode, then compares its key, then the name. CReverseSort
// turns a kind round, grouping included.
//
// Listing: anything indexed by unsigned that yields entries with `name`,
// `size`, `time` and `is_dir()` (a remote CDirectoryListing, the local
// list's records); the permission and owner kinds also read
// `*permissions` and `*ownerGroup`, the path kind `path`.

#include "engine/utf16.h"
#include "interface/views/name_order.h"

#include <wx/string.h>

class CFileListCtrlSortBase
{
public:
    enum DirSortMode
    {
        dirsort_ontop = 0,
        dirsort_onbottom = 1,
        dirsort_inline = 2
    };

    CFileListCtrlSortBase(DirSortMode dirSortMode, NameSortMode nameSortMode)
        : m_dirSortMode(dirSortMode)
        , m_nameSortMode(nameSortMode)
    {
    }
    virtual ~CFileListCtrlSortBase() = default;

    virtual bool operator()(unsigned int lhs, unsigned int rhs) const = 0;

    int CmpName(const wxString& a, const wxString& b) const { return CompareNames(a, b, m_nameSortMode); }

    // <0 when the grouping puts a before b, >0 when after, 0 when it leaves
    // them to the key.
    int CmpDir(bool aDir, bool bDir) const
    {
        if (aDir == bDir) {
            return 0;
        }
        switch (m_dirSortMode) {
        case dirsort_ontop:
            return aDir ? -1 : 1;
        case dirsort_onbottom:
            return aDir ? 1 : -1;
        default:
            return 0;
        }
    }

    // The object's modes from the options "Filelist directory sort" and
    // "Filelist name sort" and the list's direction (1 descending).
    static DirSortMode DirSortModeFromOption(int value, int sortDirection);

protected:
    DirSortMode m_dirSortMode;
    NameSortMode m_nameSortMode;
};

template <typename Listing>
class CFileListCtrlSort : public CFileListCtrlSortBase
{
public:
    CFileListCtrlSort(const Listing& listing, DirSortMode dirSortMode, NameSortMode nameSortMode)
        : CFileListCtrlSortBase(dirSortMode, nameSortMode)
        , m_listing(listing)
    {
    }

protected:
    // The grouping, then `key`, then the name.
    template <typename Key>
    bool Before(unsigned int lhs, unsigned int rhs, Key key) const
    {
        const auto& a = m_listing[lhs];
        const auto& b = m_listing[rhs];
        if (const int dir = CmpDir(a.is_dir(), b.is_dir())) {
            return dir < 0;
        }
        if (const int r = key(a, b)) {
            return r < 0;
        }
        return CmpName(a.name, b.name) < 0;
    }

    const Listing& m_listing;
};

template <typename Listing>
class CFileListCtrlSortName : public CFileListCtrlSort<Listing>
{
public:
    using CFileListCtrlSort<Listing>::CFileListCtrlSort;
    bool operator()(unsigned int lhs, unsigned int rhs) const override
    {
        return this->Before(lhs, rhs, [](const auto&, const auto&) { return 0; });
    }
};

// A missing size (-1) comes before 0.
template <typename Listing>
class CFileListCtrlSortSize : public CFileListCtrlSort<Listing>
{
public:
    using CFileListCtrlSort<Listing>::CFileListCtrlSort;
    bool operator()(unsigned int lhs, unsigned int rhs) const override
    {
        return this->Before(lhs, rhs, [](const auto& a, const auto& b) {
            return a.size < b.size ? -1 : (b.size < a.size ? 1 : 0);
        });
    }
};

// A time that is not set comes first; of equal instants the coarser
// accuracy first.
template <typename Listing>
class CFileListCtrlSortTime : public CFileListCtrlSort<Listing>
{
public:
    using CFileListCtrlSort<Listing>::CFileListCtrlSort;
    bool operator()(unsigned int lhs, unsigned int rhs) const override
    {
        return this->Before(lhs, rhs, [](const auto& a, const auto& b) {
            return a.time < b.time ? -1 : (b.time < a.time ? 1 : 0);
        });
    }
};

// The type texts of the rows, filled on first need by the list that owns
// the records.
class CFileTypeSource
{
public:
    virtual ~CFileTypeSource() = default;
    virtual const wxString& ItemFileType(unsigned int index) = 0;
};

// Type text without regard to case. Texts still missing are filled through
// the list, so whichever of this sort and the Filetype column comes first
// fixes a record's text.
template <typename Listing>
class CFileListCtrlSortType : public CFileListCtrlSort<Listing>
{
public:
    CFileListCtrlSortType(const Listing& listing, CFileListCtrlSortBase::DirSortMode dirSortMode,
                          NameSortMode nameSortMode, CFileTypeSource& types)
        : CFileListCtrlSort<Listing>(listing, dirSortMode, nameSortMode)
        , m_types(types)
    {
    }
    bool operator()(unsigned int lhs, unsigned int rhs) const override
    {
        const auto& a = this->m_listing[lhs];
        const auto& b = this->m_listing[rhs];
        if (const int dir = this->CmpDir(a.is_dir(), b.is_dir())) {
            return dir < 0;
        }
        if (const int r = CompareUtf16NoCase(m_types.ItemFileType(lhs), m_types.ItemFileType(rhs))) {
            return r < 0;
        }
        return this->CmpName(a.name, b.name) < 0;
    }

private:
    CFileTypeSource& m_types;
};

template <typename Listing>
class CFileListCtrlSortPermissions : public CFileListCtrlSort<Listing>
{
public:
    using CFileListCtrlSort<Listing>::CFileListCtrlSort;
    bool operator()(unsigned int lhs, unsigned int rhs) const override
    {
        return this->Before(lhs, rhs,
                            [](const auto& a, const auto& b) { return CompareUtf16NoCase(*a.permissions, *b.permissions); });
    }
};

template <typename Listing>
class CFileListCtrlSortOwnerGroup : public CFileListCtrlSort<Listing>
{
public:
    using CFileListCtrlSort<Listing>::CFileListCtrlSort;
    bool operator()(unsigned int lhs, unsigned int rhs) const override
    {
        return this->Before(lhs, rhs,
                            [](const auto& a, const auto& b) { return CompareUtf16NoCase(*a.ownerGroup, *b.ownerGroup); });
    }
};

// The search list's path column: the remote path by the path order, then
// the name. Directories are not grouped, so that the results of one
// directory stay together.
template <typename Listing>
class CFileListCtrlSortPath : public CFileListCtrlSort<Listing>
{
public:
    using CFileListCtrlSort<Listing>::CFileListCtrlSort;
    bool operator()(unsigned int lhs, unsigned int rhs) const override
    {
        const auto& a = this->m_listing[lhs];
        const auto& b = this->m_listing[rhs];
        if (a.path < b.path) {
            return true;
        }
        if (b.path < a.path) {
            return false;
        }
        return this->CmpName(a.name, b.name) < 0;
    }
};

// The exact reverse of a kind, its directory grouping included.
template <typename Kind>
class CReverseSort : public Kind
{
public:
    using Kind::Kind;
    bool operator()(unsigned int lhs, unsigned int rhs) const override { return Kind::operator()(rhs, lhs); }
};
