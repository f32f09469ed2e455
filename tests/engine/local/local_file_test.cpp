/*
 * Tests CLocalFile against real files in a fresh temporary directory: opening for reading and
 * writing, 64-bit seeking, reading, writing, truncating, preallocation, and the state a failed
 * open leaves. Each test writes its input with the plain stream helpers and drives CLocalFile. It
 * then checks the outcome by other means: stat, the links in /proc/self/fd, or reading the file
 * back. Seek, Read, Write, Truncate and Preallocate need an opened object, and the failure test
 * checks the values they return on one that is not open.
 */
#include "engine/local/local_file.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Replaces the whole file with data; trunc drops any old tail, and the temporary stream is flushed
// and closed at the end of the statement.
void WriteFile(const std::string& path, const std::string& data)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

std::string ReadFile(const std::string& path)
{
    // Binary mode keeps the bytes as written; a missing file gives an empty string.
    std::ifstream in(path, std::ios::binary);
    // The empty braces are the default end-of-stream iterator, so this reads to the end of the
    // file.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The descriptor flags of the one descriptor this process holds on `path`.
int DescriptorFlags(const std::string& path)
{
    // Walks the links in /proc/self/fd and compares each target with path, so path must be the
    // exact absolute form the kernel reports; if several match, the last match wins, and -1 means
    // none did.
    DIR* dir = opendir("/proc/self/fd");
    int flags = -1;
    while (dirent* entry = readdir(dir)) {
        char target[4096];
        std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink writes no terminator, so the returned length bounds the string; entries such as
        // "." and ".." are not links and fail here with n of -1.
        ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == path) {
            // F_GETFD returns the descriptor flags, among them FD_CLOEXEC, not the flags the file
            // was opened with.
            flags = fcntl(std::atoi(entry->d_name), F_GETFD);
        }
    }
    closedir(dir);
    return flags;
}

TEST(LocalFile, OpensForReadingAndWriting)
{
    const std::string dir = ks::test::MakeTempDir("lf");
    const std::string path = dir + "/f\xC3\xA4.bin";  // a non-ASCII name
    // Open receives the name as a wxString while DescriptorFlags compares the byte path, so the
    // lookup only succeeds if Open uses the same bytes on disk.
    const wxString name = wxString::FromUTF8(path);
    WriteFile(path, "0123456789");

    struct Case
    {
        const char* what;
        CLocalFile::mode mode;
        CLocalFile::creation creation;
        int64_t size;  // right after opening
    };
    // existing keeps the ten bytes both for reading and for a resumed write; empty truncates to
    // zero at open.
    const Case cases[] = {
        {"read", CLocalFile::read, CLocalFile::existing, 10},
        {"write, keep (resume)", CLocalFile::write, CLocalFile::existing, 10},
        {"write, empty", CLocalFile::write, CLocalFile::empty, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rewritten before every case because the "empty" case truncates it.
        WriteFile(path, "0123456789");
        // Declared inside the loop so each case's file is closed at the end of the iteration,
        // leaving one descriptor for DescriptorFlags to find.
        CLocalFile file;
        ASSERT_TRUE(file.Open(name, c.mode, c.creation));
        EXPECT_EQ(file.Size(), c.size);
        const int flags = DescriptorFlags(path);
        EXPECT_TRUE(flags != -1 && (flags & FD_CLOEXEC)) << "child programs would inherit it";
    }
}

TEST(LocalFile, SeekReadWriteAndTruncate)
{
    const std::string path = ks::test::MakeTempDir("lf") + "/f";
    WriteFile(path, "0123456789");
    CLocalFile file;
    ASSERT_TRUE(file.Open(wxString::FromUTF8(path), CLocalFile::write));
    // Seek returns the new absolute position: 10 - 3 = 7 from the end, then 7 - 2 = 5 from there.
    EXPECT_EQ(file.Seek(-3, CLocalFile::end), 7);
    EXPECT_EQ(file.Seek(-2, CLocalFile::current), 5);
    // Overwrites bytes 5 and 6, leaving the position at 7.
    ASSERT_TRUE(file.Write("ab", 2));
    // Truncate cuts at the current position, so "789" goes and the size becomes 7.
    EXPECT_TRUE(file.Truncate());
    EXPECT_EQ(file.Size(), 7);
    // Beyond 4 GiB: positions are 64-bit.
    const int64_t far = (int64_t{5} << 30) + 3;
    // Seeking to 5 GiB + 3, past the end, is accepted and changes nothing on disk, as the
    // read-back after Close shows.
    EXPECT_EQ(file.Seek(far, CLocalFile::begin), far);
    file.Close();
    EXPECT_EQ(ReadFile(path), "01234ab");

    ASSERT_TRUE(file.Open(wxString::FromUTF8(path), CLocalFile::read));
    char buffer[16];
    EXPECT_EQ(file.Seek(2, CLocalFile::begin), 2);
    // From position 2 only five of the seven bytes remain, so Read returns 5 though the buffer
    // holds 16; at the end it returns 0 rather than -1.
    EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 5);
    EXPECT_EQ(std::string(buffer, 5), "234ab");
    EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 0);
}

TEST(LocalFile, PreallocationReservesSpaceButKeepsTheSize)
{
    const std::string path = ks::test::MakeTempDir("lf") + "/f";
    WriteFile(path, "head");
    CLocalFile file;
    ASSERT_TRUE(file.Open(wxString::FromUTF8(path), CLocalFile::write));
    // The position, 4, is taken before preallocating so the check below can show it did not move.
    ASSERT_EQ(file.Seek(0, CLocalFile::end), 4);
    // 8 MiB, that is 8388608 bytes.
    const int64_t length = 8 << 20;
    // Failure comes as false with the reason in errno.
    if (!file.Preallocate(length)) {
        ASSERT_EQ(errno, EOPNOTSUPP) << "only a file system without the feature may refuse";
        GTEST_SKIP() << "no preallocation on this file system";
    }
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4) << "a download that stops early ends where its data end";
    // st_blocks counts 512-byte units whatever the file system's block size, so this checks that
    // at least 8 MiB were reserved.
    EXPECT_GE(static_cast<int64_t>(st.st_blocks) * 512, length);
    EXPECT_EQ(file.Seek(0, CLocalFile::current), 4);
    ASSERT_TRUE(file.Write("tail", 4));
    file.Close();
    // The write lands right after the existing data, not after the reserved space.
    EXPECT_EQ(ReadFile(path), "headtail");

    CLocalFile closed;
    // A never-opened object refuses with EBADF.
    EXPECT_FALSE(closed.Preallocate(10));
    EXPECT_EQ(errno, EBADF);
}

TEST(LocalFile, FailuresLeaveItClosed)
{
    const std::string dir = ks::test::MakeTempDir("lf");
    // Each case is a path that cannot be opened in the given mode, with the errno Open must leave
    // behind.
    const struct
    {
        const char* what;
        std::string path;
        CLocalFile::mode mode;
        int error;
    } cases[] = {
        {"missing source", dir + "/missing", CLocalFile::read, ENOENT},
        {"directory as source", dir, CLocalFile::read, EISDIR},
        {"directory as target", dir, CLocalFile::write, EISDIR},
        {"target in a missing folder", dir + "/no/such", CLocalFile::write, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CLocalFile file;
        // Cleared first so a value left by an earlier call cannot satisfy the check.
        errno = 0;
        EXPECT_FALSE(file.Open(wxString::FromUTF8(c.path), c.mode));
        EXPECT_EQ(errno, c.error);
        EXPECT_FALSE(file.Opened());
        // Every operation on the unopened object returns its failure value: -1 for Size, Seek and
        // Read, false for Write.
        EXPECT_EQ(file.Size(), -1);
        EXPECT_EQ(file.Seek(0, CLocalFile::begin), -1);
        char c1;
        EXPECT_EQ(file.Read(&c1, 1), -1);
        EXPECT_FALSE(file.Write("x", 1));
    }
    CLocalFile file;
    // The explicit length 3 keeps the embedded NUL in the wxString, and Open must refuse such a
    // name.
    EXPECT_FALSE(file.Open(wxString("a\0b", 3), CLocalFile::read)) << "a name with a NUL";
}

}  // namespace
