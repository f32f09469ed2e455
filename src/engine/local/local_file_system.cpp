/*
 * Answers questions about local paths with lstat, stat, fstatat and statx. It lists directories
 * through a DIR handle that BeginFindFiles, GetNextFile and EndFindFiles share, and it deletes
 * trees either through GIO's trash or by walking them with directory descriptors. Paths are first
 * turned into bytes, and trailing separators are removed. Times become millisecond timestamps, and
 * times before 1970 count as invalid.
 */
#include "engine/local/local_file_system.h"

#include "engine/local/local_file_name.h"

#include <gio/gio.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Times before 1970 are no valid file times.
CTimestamp ToTimestamp(int64_t seconds, int64_t nanoseconds)
{
    if (seconds < 0) {
        return CTimestamp();
    }
    // Example: 5 s and 250000000 ns give 5250 ms.
    return CTimestamp(seconds * 1000 + nanoseconds / 1000000, CTimestamp::milliseconds);
}

CTimestamp ToTimestamp(const timespec& t)
{
    return ToTimestamp(static_cast<int64_t>(t.tv_sec), static_cast<int64_t>(t.tv_nsec));
}

// The file's birth time, where the file system keeps one; invalid otherwise.
CTimestamp BirthTime(const std::string& path, bool followLink)
{
    struct statx stx;
    // statx can succeed without giving a birth time; the mask bit tells whether the file system
    // filled it in.
    if (statx(AT_FDCWD, path.c_str(), followLink ? 0 : AT_SYMLINK_NOFOLLOW, STATX_BTIME, &stx) == -1 ||
        !(stx.stx_mask & STATX_BTIME)) {
        return CTimestamp();
    }
    return ToTimestamp(static_cast<int64_t>(stx.stx_btime.tv_sec), static_cast<int64_t>(stx.stx_btime.tv_nsec));
}

// The path's bytes without trailing separators ("/" stays "/").
bool PathBytes(const wxString& path, std::string& bytes)
{
    if (!EncodeFileName(path, bytes) || bytes.empty()) {
        return false;
    }
    // Example: "/tmp/a//" becomes "/tmp/a", while "///" stops at "/" because one byte always
    // stays.
    while (bytes.size() > 1 && bytes.back() == '/') {
        bytes.pop_back();
    }
    return true;
}

// Fills the details of a stat record, as GetFileInfo reports them.
CLocalFileSystem::LocalFileType Describe(const struct stat& st, int64_t* size, CTimestamp* time, int* mode)
{
    const bool isDir = S_ISDIR(st.st_mode);
    // A directory's st_size is never reported as a file length.
    if (size) {
        *size = isDir ? -1 : static_cast<int64_t>(st.st_size);
    }
    if (time) {
        *time = ToTimestamp(st.st_mtim);
    }
    if (mode) {
        *mode = static_cast<int>(st.st_mode);
    }
    return isDir ? CLocalFileSystem::dir : CLocalFileSystem::file;
}

void DescribeNothing(int64_t* size, CTimestamp* time, int* mode)
{
    if (size) {
        *size = -1;
    }
    if (time) {
        *time = CTimestamp();
    }
    if (mode) {
        *mode = 0;
    }
}

bool IsDotOrDotDot(const char* name)
{
    // Only the exact names "." and ".." match; "..." and ".x" are ordinary entries.
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// An absolute path that names something below the root, with no "." or ".."
// component, so a delete can never reach beyond what it names.
bool IsDeletablePath(const std::string& path)
{
    if (path.size() < 2 || path[0] != '/') {
        return false;
    }
    // Each component between slashes is checked. A doubled slash gives an empty component, which
    // passes. Example: "/home/x/../y" fails at "..", and "/home/x" passes.
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string part = path.substr(start, end - start);
        if (part == "." || part == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool DeleteEntry(int parentFd, const char* name);

// Empties the directory open on `fd` (which it takes over).
bool DeleteContents(int fd)
{
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return false;
    }
    // All names are collected before any is deleted, so deletions do not change the stream that is
    // being read.
    std::vector<std::string> names;
    // errno is reset so that a null result from readdir can be told apart: the end of the
    // directory leaves it at 0, and a read error sets it.
    errno = 0;
    while (dirent* entry = readdir(d)) {
        if (!IsDotOrDotDot(entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
    }
    bool ok = errno == 0;
    for (const auto& name : names) {
        // DeleteEntry stands before `&& ok`, so every entry is tried even after an earlier
        // failure.
        ok = DeleteEntry(dirfd(d), name.c_str()) && ok;
    }
    closedir(d);
    return ok;
}

// Deletes `name` in the directory open on `parentFd`, a directory with all
// it holds. A link is removed itself; a directory is opened with O_NOFOLLOW,
// so an entry swapped for a link meanwhile is never followed.
bool DeleteEntry(int parentFd, const char* name)
{
    struct stat st;
    if (fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) == -1) {
        return errno == ENOENT;
    }
    if (!S_ISDIR(st.st_mode)) {
        return unlinkat(parentFd, name, 0) == 0 || errno == ENOENT;
    }
    int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd == -1) {
        return false;
    }
    bool ok = DeleteContents(fd);
    // The directory is removed after its contents. If any child remained, this rmdir fails and
    // `ok` becomes false.
    if (unlinkat(parentFd, name, AT_REMOVEDIR) == -1 && errno != ENOENT) {
        ok = false;
    }
    return ok;
}

bool DeletePermanently(const std::string& path)
{
    // IsDeletablePath requires a leading "/" and PathBytes removed trailing ones, so a slash is
    // found and the name after it is not empty. Example: "/tmp/a" opens "/tmp" and deletes "a";
    // "/a" opens "/".
    const size_t slash = path.rfind('/');
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd == -1) {
        return false;
    }
    bool ok = DeleteEntry(parentFd, path.c_str() + slash + 1);
    close(parentFd);
    return ok;
}

bool MoveToTrash(const std::string& path)
{
    // g_object_unref releases the GFile when `file` leaves scope, and the GError is freed whatever
    // the result.
    std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()), &g_object_unref);
    GError* error = nullptr;
    const bool ok = g_file_trash(file.get(), nullptr, &error);
    if (error) {
        g_error_free(error);
    }
    return ok;
}

}  // namespace

CLocalFileSystem::~CLocalFileSystem()
{
    EndFindFiles();
}

CLocalFileSystem::LocalFileType CLocalFileSystem::GetFileType(const wxString& path)
{
    std::string bytes;
    struct stat st;
    // lstat describes the path itself, so a link is reported as `link` even when its target is
    // missing.
    if (!PathBytes(path, bytes) || lstat(bytes.c_str(), &st) == -1) {
        return unknown;
    }
    if (S_ISLNK(st.st_mode)) {
        return link;
    }
    return S_ISDIR(st.st_mode) ? dir : file;
}

CLocalFileSystem::LocalFileType CLocalFileSystem::GetFileInfo(const wxString& path, bool& isLink, int64_t* size,
                                                              CTimestamp* modificationTime, int* mode)
{
    isLink = false;
    std::string bytes;
    struct stat st;
    if (!PathBytes(path, bytes) || lstat(bytes.c_str(), &st) == -1) {
        DescribeNothing(size, modificationTime, mode);
        return unknown;
    }
    if (S_ISLNK(st.st_mode)) {
        isLink = true;
        // stat() follows the link and overwrites `st`, so everything reported below describes the
        // target.
        if (stat(bytes.c_str(), &st) == -1) {
            DescribeNothing(size, modificationTime, mode);
            return unknown;
        }
    }
    // The birth-time fallback below follows the link exactly when `isLink` is set, so it describes
    // the same object as `st`.
    const LocalFileType type = Describe(st, size, modificationTime, mode);
    // A last-write time before 1970 gives way to the creation time.
    if (modificationTime && !modificationTime->IsValid()) {
        *modificationTime = BirthTime(bytes, isLink);
    }
    return type;
}

int64_t CLocalFileSystem::GetSize(const wxString& path, bool* isLink)
{
    bool link = false;
    int64_t size = -1;
    const LocalFileType type = GetFileInfo(path, link, &size, nullptr, nullptr);
    if (isLink) {
        *isLink = link;
    }
    // A directory or unknown path gives -1, even though GetFileInfo filled `size`.
    return type == file ? size : -1;
}

CTimestamp CLocalFileSystem::GetModificationTime(const wxString& path)
{
    bool link = false;
    CTimestamp time;
    GetFileInfo(path, link, nullptr, &time, nullptr);
    return time;
}

bool CLocalFileSystem::SetModificationTime(const wxString& path, const CTimestamp& t)
{
    std::string bytes;
    if (!t.IsValid() || !PathBytes(path, bytes)) {
        return false;
    }
    const int64_t ms = t.GetMilliseconds();
    // Floor division keeps the nanoseconds in 0..999999999, as timespec requires. Example: -1500
    // ms gives -1 and -500, which is corrected to -2 s plus 500000000 ns.
    int64_t seconds = ms / 1000;
    int64_t rest = ms % 1000;
    if (rest < 0) {
        rest += 1000;
        --seconds;
    }
    timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = static_cast<long>(rest * 1000000);
    // Access time gets the same instant as modification time; flag 0 makes utimensat follow links.
    times[1] = times[0];
    return utimensat(AT_FDCWD, bytes.c_str(), times, 0) == 0;
}

wxString CLocalFileSystem::GetSymbolicLinkTarget(const wxString& path)
{
    std::string bytes;
    if (!PathBytes(path, bytes)) {
        return wxString();
    }
    // realpath allocates its result with malloc, hence free as the deleter. It fails for a missing
    // target or a dangling link.
    std::unique_ptr<char, decltype(&free)> resolved(realpath(bytes.c_str(), nullptr), &free);
    return resolved ? DecodeFileName(resolved.get()) : wxString();
}

bool CLocalFileSystem::BeginFindFiles(const wxString& path, bool dirsOnly)
{
    std::string bytes;
    // An unusable path is refused before EndFindFiles, so a running listing survives a failed
    // start.
    if (path.empty() || !EncodeFileName(path, bytes)) {
        return false;
    }
    EndFindFiles();
    m_dirs_only = dirsOnly;
    m_dir = opendir(bytes.c_str());
    return m_dir != nullptr;
}

void CLocalFileSystem::EndFindFiles()
{
    if (m_dir) {
        closedir(m_dir);
        m_dir = nullptr;
    }
}

bool CLocalFileSystem::GetNextFile(wxString& name)
{
    if (!m_dir) {
        return false;
    }
    while (dirent* entry = readdir(m_dir)) {
        if (IsDotOrDotDot(entry->d_name)) {
            continue;
        }
        // d_type can be DT_UNKNOWN where the file system does not fill it, and a DT_LNK entry
        // needs its target checked. Only these two cases are resolved with a stat that follows
        // links.
        if (m_dirs_only && entry->d_type != DT_DIR) {
            struct stat st;
            if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) {
                continue;
            }
            if (fstatat(dirfd(m_dir), entry->d_name, &st, 0) == -1 || !S_ISDIR(st.st_mode)) {
                continue;
            }
        }
        name = DecodeFileName(entry->d_name);
        return true;
    }
    return false;
}

bool CLocalFileSystem::GetNextFile(wxString& name, bool& isLink, bool& isDir, int64_t* size,
                                   CTimestamp* modificationTime, int* mode)
{
    if (!m_dir) {
        return false;
    }
    while (dirent* entry = readdir(m_dir)) {
        if (IsDotOrDotDot(entry->d_name)) {
            continue;
        }
        struct stat st;
        // AT_SYMLINK_NOFOLLOW comes first, to learn whether the entry is itself a link.
        if (fstatat(dirfd(m_dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == -1) {
            continue;  // gone since the directory was read
        }
        bool link = S_ISLNK(st.st_mode);
        // For a link, the second fstatat follows it into `st`. If that fails, the link is listed
        // with no details.
        bool readable = !link || fstatat(dirfd(m_dir), entry->d_name, &st, 0) == 0;
        bool directory = readable && S_ISDIR(st.st_mode);
        if (m_dirs_only && !directory) {
            continue;
        }
        name = DecodeFileName(entry->d_name);
        isLink = link;
        isDir = directory;
        if (readable) {
            Describe(st, size, modificationTime, mode);
        }
        else {
            DescribeNothing(size, modificationTime, mode);
        }
        return true;
    }
    return false;
}

bool CLocalFileSystem::RecursiveDelete(const wxString& path, bool toTrash)
{
    return RecursiveDelete(std::vector<wxString>{path}, toTrash);
}

bool CLocalFileSystem::RecursiveDelete(const std::vector<wxString>& paths, bool toTrash)
{
    bool ok = true;
    for (const auto& path : paths) {
        std::string bytes;
        // A path that cannot be encoded or may not be deleted counts as a failure, and the loop
        // goes on to the next path.
        if (!PathBytes(path, bytes) || !IsDeletablePath(bytes)) {
            ok = false;
            continue;
        }
        struct stat st;
        // lstat checks a link as itself. ENOTDIR means some component of the path is no directory,
        // so nothing can exist there.
        if (lstat(bytes.c_str(), &st) == -1) {
            // Already gone is what was asked for.
            if (errno != ENOENT && errno != ENOTDIR) {
                ok = false;
            }
            continue;
        }
        if (!(toTrash ? MoveToTrash(bytes) : DeletePermanently(bytes))) {
            ok = false;
        }
    }
    return ok;
}
