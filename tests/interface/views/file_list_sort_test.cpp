// The orders of the file lists' rows over a small remote listing with a
// missing size and a missing time, for every directory mode of the option
// against the direction and every name mode; the stored sort order's texts;
// and the Filetype texts' extension rules and cache.

#include "engine/listing/directory_listing.h"
#include "engine/server_path.h"
#include "interface/views/file_list_sort.h"
#include "interface/views/file_list_sort_order.h"
#include "interface/views/file_type_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

struct Entry
{
    const char* name;
    bool dir;
    int64_t size;
    int64_t time;  // ms, 0: none
    const char* perms;
};

// Docs and apps are directories; a.txt has no size, B.doc no time.
const Entry kEntries[] = {
    {"Docs", true, -1, 1000, "d1"},        {"b.txt", false, 10, 2000000, "-A"},
    {"a.txt", false, -1, 1000000, "-b"},   {"apps", true, -1, 1000, "d0"},
    {"B.doc", false, 0, 0, "-c"},          {"file10", false, 5, 3000000, "-a"},
    {"file9", false, 5, 1000000, "-a"},
};

CDirectoryListing MakeListing()
{
    std::deque<CDirectoryListing::entry_holder> entries;
    for (const Entry& e : kEntries) {
        CDirentry d;
        d.name = e.name;
        d.flags = e.dir ? DIRENTRY_DIR : 0;
        d.size = e.size;
        if (e.time) {
            d.time = CTimestamp(e.time, CTimestamp::minutes);
        }
        d.permissions = CRefcountObject<wxString>(wxString(e.perms));
        d.ownerGroup = CRefcountObject<wxString>(wxString(e.perms));
        entries.emplace_back(d);
    }
    CDirectoryListing listing;
    listing.Assign(entries);
    return listing;
}

// Type texts by extension, as a list would have filled them.
class Types final : public CFileTypeSource
{
public:
    explicit Types(const CDirectoryListing& listing)
    {
        for (unsigned int i = 0; i < listing.GetCount(); ++i) {
            const wxString ext = CFileTypeNames::Extension(listing[i].name);
            texts_.push_back(listing[i].is_dir() ? "Folder" : ext == "txt" ? "text" : ext == "doc" ? "Word" : "");
        }
    }
    const wxString& ItemFileType(unsigned int index) override { return texts_[index]; }

private:
    std::vector<wxString> texts_;
};

enum Kind
{
    name,
    size,
    time_,
    type,
    permissions,
    owner
};

template <template <typename> class K>
std::unique_ptr<CFileListCtrlSortBase> Make(const CDirectoryListing& l, CFileListCtrlSortBase::DirSortMode d,
                                            NameSortMode n, bool descending)
{
    if (descending) {
        return std::make_unique<CReverseSort<K<CDirectoryListing>>>(l, d, n);
    }
    return std::make_unique<K<CDirectoryListing>>(l, d, n);
}

std::string Sorted(Kind kind, int dirOption, int direction, int nameMode)
{
    const CDirectoryListing listing = MakeListing();
    Types types(listing);
    const auto dirMode = CFileListCtrlSortBase::DirSortModeFromOption(dirOption, direction);
    const NameSortMode nameSort = NameSortModeFromOption(nameMode);
    std::unique_ptr<CFileListCtrlSortBase> sort;
    switch (kind) {
    case name:
        sort = Make<CFileListCtrlSortName>(listing, dirMode, nameSort, direction);
        break;
    case size:
        sort = Make<CFileListCtrlSortSize>(listing, dirMode, nameSort, direction);
        break;
    case time_:
        sort = Make<CFileListCtrlSortTime>(listing, dirMode, nameSort, direction);
        break;
    case permissions:
        sort = Make<CFileListCtrlSortPermissions>(listing, dirMode, nameSort, direction);
        break;
    case owner:
        sort = Make<CFileListCtrlSortOwnerGroup>(listing, dirMode, nameSort, direction);
        break;
    case type:
        if (direction) {
            sort = std::make_unique<CReverseSort<CFileListCtrlSortType<CDirectoryListing>>>(listing, dirMode,
                                                                                           nameSort, types);
        }
        else {
            sort = std::make_unique<CFileListCtrlSortType<CDirectoryListing>>(listing, dirMode, nameSort, types);
        }
        break;
    }
    std::vector<unsigned int> rows(listing.GetCount());
    std::iota(rows.begin(), rows.end(), 0u);
    std::sort(rows.begin(), rows.end(), [&sort](unsigned int a, unsigned int b) { return (*sort)(a, b); });
    std::string out;
    for (unsigned int row : rows) {
        out += (out.empty() ? "" : " ") + listing[row].name.utf8_string();
    }
    return out;
}

struct SortCase
{
    Kind kind;
    int dirOption;  // "Filelist directory sort"
    int direction;  // 1 descending
    int nameMode;   // "Filelist name sort"
    const char* expected;
};

TEST(FileListSort, OrdersByKindDirectoryModeDirectionAndNameMode)
{
    const SortCase cases[] = {
        // Directories first ascending, last descending.
        {name, 0, 0, 0, "apps Docs a.txt B.doc b.txt file10 file9"},
        {name, 0, 1, 0, "file9 file10 b.txt B.doc a.txt Docs apps"},
        // Stored 1 keeps them first both ways.
        {name, 1, 0, 0, "apps Docs a.txt B.doc b.txt file10 file9"},
        {name, 1, 1, 0, "Docs apps file9 file10 b.txt B.doc a.txt"},
        // 2 mixes them by the key alone; other values count as 0.
        {name, 2, 0, 0, "a.txt apps B.doc b.txt Docs file10 file9"},
        {name, 2, 1, 0, "file9 file10 Docs b.txt B.doc apps a.txt"},
        {name, 7, 1, 0, "file9 file10 b.txt B.doc a.txt Docs apps"},
        // Exact order puts every capital first; natural order compares
        // digit runs by value.
        {name, 0, 0, 1, "Docs apps B.doc a.txt b.txt file10 file9"},
        {name, 0, 0, 2, "apps Docs a.txt B.doc b.txt file9 file10"},
        {name, 0, 0, 9, "apps Docs a.txt B.doc b.txt file10 file9"},
        // A missing size before 0; equal sizes by name.
        {size, 0, 0, 0, "apps Docs a.txt B.doc file10 file9 b.txt"},
        {size, 0, 1, 0, "b.txt file9 file10 B.doc a.txt Docs apps"},
        {size, 0, 0, 2, "apps Docs a.txt B.doc file9 file10 b.txt"},
        // A missing time first.
        {time_, 0, 0, 0, "apps Docs B.doc a.txt file9 b.txt file10"},
        {time_, 2, 0, 0, "B.doc apps Docs a.txt file9 b.txt file10"},
        // Type texts without regard to case.
        {type, 0, 0, 0, "apps Docs file10 file9 a.txt b.txt B.doc"},
        {type, 1, 1, 0, "Docs apps B.doc b.txt a.txt file9 file10"},
        {permissions, 0, 0, 0, "apps Docs b.txt file10 file9 a.txt B.doc"},
        {owner, 0, 1, 0, "B.doc a.txt file9 file10 b.txt Docs apps"},
    };
    for (const SortCase& c : cases) {
        EXPECT_EQ(Sorted(c.kind, c.dirOption, c.direction, c.nameMode), c.expected)
            << "kind " << c.kind << ", option " << c.dirOption << ", direction " << c.direction << ", name mode "
            << c.nameMode;
    }
}

// The search list's records carry their paths.
struct Found
{
    Found(const char* n, const char* p)
        : name(n)
        , path(p)
    {
    }
    wxString name;
    CServerPath path;
    int64_t size{};
    CTimestamp time;
    bool is_dir() const { return false; }
};

TEST(FileListSort, ThePathKindOrdersByPathThenName)
{
    const std::vector<Found> found = {
        {"b", "/z"}, {"a", "/z"}, {"c", "/a"}, {"d", "/a/b"}};
    CFileListCtrlSortPath<std::vector<Found>> sort(found, CFileListCtrlSortBase::dirsort_ontop,
                                                   name_sort_case_insensitive);
    std::vector<unsigned int> rows{0, 1, 2, 3};
    std::sort(rows.begin(), rows.end(), [&sort](unsigned int a, unsigned int b) { return sort(a, b); });
    EXPECT_EQ(rows, (std::vector<unsigned int>{2, 3, 1, 0}));
}

TEST(FileListSortOrder, StoredTextsAreNeverTrusted)
{
    struct Case
    {
        const char* text;
        int direction;
        int column;
    };
    // Columns 0, 1 and 3 shown; 2 hidden.
    const Case cases[] = {
        {"", 0, 0},     {"1", 1, 0},    {"0 1", 0, 1},  {"1 3", 1, 3},   {"2 1", 0, 1},
        {"1 2", 1, 0},  {"1 9", 1, 0},  {"0 10", 0, 0}, {"1 1 ", 1, 0},  {"x", 0, 0},
    };
    for (const Case& c : cases) {
        const CFileListSortOrder order =
            CFileListSortOrder::Parse(c.text, [](int column) { return column == 0 || column == 1 || column == 3; });
        EXPECT_EQ(order.direction, c.direction) << '"' << c.text << '"';
        EXPECT_EQ(order.column, c.column) << '"' << c.text << '"';
    }
    EXPECT_EQ((CFileListSortOrder{1, 3}).Format(), "1 3");
}

TEST(FileTypeNames, ExtensionRules)
{
    const std::map<std::string, std::string> cases = {
        {"README", ""},  {".bashrc", ""}, {"notes.", ""},         {"a.b.TXT", "txt"},
        {"x.Tar", "tar"}, {"photos.jpg", "jpg"}, {"..", ""},
    };
    for (const auto& [name, ext] : cases) {
        EXPECT_EQ(CFileTypeNames::Extension(wxString::FromUTF8(name)).utf8_string(), ext) << name;
    }
}

TEST(FileTypeNames, DirectoriesReadTheCacheButNeverFillIt)
{
    CFileTypeNames names;
    // No extension, or one the desktop does not know: the fallback texts.
    EXPECT_EQ(names.GetFileTypeName("zqxwnotes", false), "File");
    EXPECT_EQ(names.GetFileTypeName("zqxw.", false), "File");
    EXPECT_EQ(names.GetFileTypeName("data.zqxw", false), "ZQXW-file");

    // A directory named like an image is described as a folder and leaves
    // nothing behind for the image files.
    const wxString folder = names.GetFileTypeName("photos.jpg", true);
    const wxString image = names.GetFileTypeName("holiday.JPG", false);
    EXPECT_NE(image, folder);
    EXPECT_FALSE(image.empty());
    // Once a file of that extension was typed, such a directory reads it.
    EXPECT_EQ(names.GetFileTypeName("photos.jpg", true), image);
    EXPECT_EQ(names.GetFileTypeName("other.jpg", false), image);
}

}  // namespace
