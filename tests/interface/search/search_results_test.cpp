// The remote search's results without a window: which selected results an
// action works on, where a downloaded result lands locally, and the batch
// sort that joins each listing's results to the sorted rows.

#include "engine/local/local_path.h"
#include "engine/server_path.h"
#include "interface/search/search_download_target.h"
#include "interface/search/search_selection.h"
#include "interface/search/search_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

// Directories get the DIRENTRY_DIR flag and size -1 whatever size is passed; files keep the given
// size, which defaults to 0.
CSearchFileData Result(const char* dir, const char* name, bool isDir, int64_t size = 0)
{
    CSearchFileData item;
    item.path = CServerPath(wxString::FromUTF8(dir));
    item.name = wxString::FromUTF8(name);
    item.flags = isDir ? DIRENTRY_DIR : 0;
    item.size = isDir ? -1 : size;
    return item;
}

// Turns the paths into UTF-8 texts so that a failed EXPECT_EQ prints readable strings.
std::vector<std::string> Paths(const std::vector<CServerPath>& paths)
{
    std::vector<std::string> texts;
    for (const CServerPath& path : paths) {
        texts.push_back(path.GetPath().utf8_string());
    }
    return texts;
}

// ReduceSearchSelection should keep a selected directory once and drop every selected file or
// directory below it, whatever order they were selected in. Remaining files come back in the order
// of the selected list. In the case {3, 4, 0}, /r/a still comes before /r/b although row 4 was
// selected before row 0.
TEST(SearchSelection, FilesInsideSelectedDirectoriesAndNestedDirectoriesAreDropped)
{
    const SearchResults results = {
        Result("/r", "a", true),        // 0
        Result("/r/a", "f1", false),    // 1: directly inside a
        Result("/r/a/x/y", "f2", false),// 2: deep inside a
        Result("/r/a", "sub", true),    // 3: a's subdirectory
        Result("/r", "b", true),        // 4: a's sibling
        Result("/r", "top", false),     // 5: beside a
        Result("/r", "ab", true),       // 6: a prefix of its name is no parent
        Result("/r/ab", "f3", false),   // 7
    };
    struct Case
    {
        const char* what;
        std::vector<unsigned int> selected;
        std::vector<unsigned int> files;
        std::vector<std::string> dirs;
    };
    const Case cases[] = {
        {"a directory and a file directly inside", {0, 1}, {}, {"/r/a"}},
        {"a file at any depth before its directory", {2, 0}, {}, {"/r/a"}},
        {"a directory and its subdirectory", {0, 3}, {}, {"/r/a"}},
        {"the subdirectory first", {3, 0}, {}, {"/r/a"}},
        {"two siblings", {0, 4}, {}, {"/r/a", "/r/b"}},
        {"a subdirectory, a sibling, then the parent", {3, 4, 0}, {}, {"/r/a", "/r/b"}},
        {"files beside the directory stay", {5, 0, 1}, {5}, {"/r/a"}},
        {"similar names are unrelated", {0, 6, 7}, {}, {"/r/a", "/r/ab"}},
        {"files only, in row order", {7, 5, 2}, {7, 5, 2}, {}},
    };
    for (const Case& c : cases) {
        // Every case runs against the same eight rows, so the row indices in the table refer to
        // the list above.
        const SearchSelection selection = ReduceSearchSelection(results, c.selected);
        EXPECT_EQ(selection.files, c.files) << c.what;
        EXPECT_EQ(Paths(selection.directories), c.dirs) << c.what;
    }
}

// The expected directory is the target plus the item's directory relative to root. It becomes the
// target itself when flattened, when the item lies outside root, or when it lies above root.
// Characters such as ? : | become underscores, and non-ASCII names pass through unchanged.
TEST(SearchDownloadTarget, StructureBelowTheRootIsKeptUnlessFlattenedAndEveryNameIsCleaned)
{
    const CLocalPath target(wxS("/tmp/target/"));
    const CServerPath root(wxS("/home/pub"));
    struct Case
    {
        const char* itemDir;
        bool flatten;
        const char* expected;
    };
    const Case cases[] = {
        {"/home/pub", false, "/tmp/target/"},
        {"/home/pub/a/b/c", false, "/tmp/target/a/b/c/"},
        {"/home/pub/a/b/c", true, "/tmp/target/"},
        {"/home/other/a", false, "/tmp/target/"},
        {"/home", false, "/tmp/target/"},
        {"/home/pub/what?/x:y", false, "/tmp/target/what_/x_y/"},
        {"/home/pub/中文 目录", false, "/tmp/target/中文 目录/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SearchFileTargetDir(target, CServerPath(wxString::FromUTF8(c.itemDir)), root, c.flatten).GetPath(),
                  wxString::FromUTF8(c.expected))
            << c.itemDir << (c.flatten ? " flat" : "");
    }

    // Segments that would lead out of the target stay inside it. The
    // server path keeps such segments as they were listed.
    CServerPath hostile = root;
    // A whole ".." segment becomes "_". A backslash inside a segment becomes "_" while the dots
    // around it stay, giving "a_.._b".
    hostile.AddSegment(wxS(".."));
    hostile.AddSegment(wxS("a\\..\\b"));
    EXPECT_EQ(SearchFileTargetDir(target, hostile, root, false).GetPath(), wxS("/tmp/target/_/a_.._b/"));

    struct DirCase
    {
        const char* dir;
        bool flatten;
        const char* expected;
    };
    const DirCase dirs[] = {
        {"/home/pub/photos", false, "/tmp/target/photos/"},
        {"/home/pub/photos", true, "/tmp/target/"},
        {"/home/pub/a|b", false, "/tmp/target/a_b/"},
        {"/", false, "/tmp/target/"},
    };
    // SearchDirectoryTarget puts a downloaded directory under its own last segment, cleaned in the
    // same way. Flattening, or the server root "/", gives the target itself.
    for (const DirCase& c : dirs) {
        EXPECT_EQ(SearchDirectoryTarget(target, CServerPath(wxString::FromUTF8(c.dir)), c.flatten).GetPath(),
                  wxString::FromUTF8(c.expected))
            << c.dir;
    }
    CServerPath dotdot = root;
    dotdot.AddSegment(wxS(".."));
    // A ".." last segment maps to "_" here too, so the result stays below the target.
    EXPECT_EQ(SearchDirectoryTarget(target, dotdot, false).GetPath(), wxS("/tmp/target/_/"));
}

// Type texts from the name's extension, as the list fills them on need.
class ExtensionTypes final : public CFileTypeSource
{
public:
    // Holds a reference, so the results must outlive this object.
    explicit ExtensionTypes(SearchResults& results)
        : results_(results)
    {
    }
    // Fills the type once and stores it in the row, so later calls return the cached text. For
    // example, "c.bin" gives "BIN file". A name without a dot, such as "d", gives "D file",
    // because AfterLast returns the whole string when the dot is missing.
    const wxString& ItemFileType(unsigned int index) override
    {
        CSearchFileData& item = results_[index];
        if (item.fileType.empty()) {
            item.fileType = item.is_dir() ? wxString("Folder") : item.name.AfterLast('.').Upper() + " file";
        }
        return item.fileType;
    }

private:
    SearchResults& results_;
};

// Results with many equal keys: few names, directories, sizes, dates,
// permissions and owners, so that every column has ties across batches.
SearchResults TiedResults(size_t count)
{
    // The fixed seed makes every call build the same rows, so every loop iteration of the merge
    // test sorts identical data.
    std::mt19937 random(7);
    const char* names[] = {"a.txt", "B.txt", "a.TXT", "c.bin", "d"};
    const char* dirs[] = {"/r", "/r/x", "/r/x/y", "/r/z"};
    const char* permissions[] = {"-rw-r--r--", "drwxr-xr-x", "-RW-r--r--"};
    const char* owners[] = {"ftp ftp", "root root", "FTP ftp"};
    SearchResults results;
    for (size_t i = 0; i < count; ++i) {
        // Roughly one row in four is a directory, and file sizes are 0, 1 or 2.
        CSearchFileData item = Result(dirs[random() % 4], names[random() % 5], random() % 4 == 0, random() % 3);
        // Times are 0, 1 or 2 days in milliseconds, kept at day precision, so many rows share a
        // date.
        item.time = CTimestamp(static_cast<int64_t>(random() % 3) * 86400000, CTimestamp::days);
        item.permissions = CRefcountObject<wxString>(wxString(permissions[random() % 3]));
        item.ownerGroup = CRefcountObject<wxString>(wxString(owners[random() % 3]));
        results.push_back(item);
    }
    return results;
}

// Covers every column from 0 to 6, both directions and all three directory modes.
TEST(SearchSort, BatchesMergedOneByOneGiveTheOrderOfAStableFullSort)
{
    const CFileListCtrlSortBase::DirSortMode modes[] = {CFileListCtrlSortBase::dirsort_ontop,
                                                        CFileListCtrlSortBase::dirsort_onbottom,
                                                        CFileListCtrlSortBase::dirsort_inline};
    // The batch sizes add up to 204, matching TiedResults(204). They include an empty batch and
    // single rows, so merging must handle both.
    const size_t batches[] = {1, 7, 0, 30, 2, 60, 13, 1, 90};
    for (int column = 0; column <= 6; ++column) {
        for (int direction = 0; direction <= 1; ++direction) {
            for (const auto mode : modes) {
                // The rows are rebuilt for each combination because ExtensionTypes writes file
                // types into them.
                SearchResults results = TiedResults(204);
                ExtensionTypes types(results);
                const auto sort =
                    MakeSearchSortObject(results, column, direction, mode, name_sort_case_insensitive, types);

                std::vector<unsigned int> merged;
                for (const size_t batch : batches) {
                    // Indices [0, firstNew) are already merged; the new batch is appended after
                    // them, with each index equal to its row number.
                    const size_t firstNew = merged.size();
                    for (size_t i = 0; i < batch; ++i) {
                        merged.push_back(static_cast<unsigned int>(merged.size()));
                    }
                    MergeSortedBatch(merged, 0, firstNew, *sort);
                }

                // The reference is a stable sort of all indices with the same comparator. Matching
                // it requires the merge to keep an earlier row before a later row that compares
                // equal to it, even across batches.
                std::vector<unsigned int> full(merged.size());
                std::iota(full.begin(), full.end(), 0u);
                std::stable_sort(full.begin(), full.end(),
                                 [&](unsigned int a, unsigned int b) { return (*sort)(a, b); });
                EXPECT_EQ(merged, full) << "column " << column << " direction " << direction << " mode " << mode;
            }
        }
    }
}

TEST(SearchSort, ThePathColumnKeepsEachDirectoryTogetherWithDirectoriesAndFilesMixed)
{
    SearchResults results = {Result("/r/x", "zdir", true), Result("/r", "b", false), Result("/r/x", "a", false),
                             Result("/r", "a", true), Result("/r/x", "m", true)};
    ExtensionTypes types(results);
    // Column 1 with directories on top still orders by directory, then name. Within /r, directory
    // a precedes file b. Within /r/x, file a precedes directories m and zdir, giving rows 3, 1, 2,
    // 4, 0.
    const auto sort = MakeSearchSortObject(results, 1, 0, CFileListCtrlSortBase::dirsort_ontop,
                                           name_sort_case_insensitive, types);
    std::vector<unsigned int> rows(results.size());
    std::iota(rows.begin(), rows.end(), 0u);
    std::stable_sort(rows.begin(), rows.end(), [&](unsigned int a, unsigned int b) { return (*sort)(a, b); });
    EXPECT_EQ(rows, (std::vector<unsigned int>{3, 1, 2, 4, 0}));
}

}  // namespace
