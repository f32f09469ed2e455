/*
 * Wraps one POSIX file descriptor, -1 while closed, behind open, size, seek, truncate,
 * preallocate, read and write calls. Each blocking call is retried while a signal interrupts it
 * (EINTR), and failures leave errno for the caller's error text.
 */
#include "engine/local/local_file.h"

#include "engine/local/local_file_name.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CLocalFile::~CLocalFile()
{
    Close();
}

bool CLocalFile::Open(const wxString& path, mode m, creation c)
{
    // Closing first means a second Open on the same object does not leak the earlier descriptor.
    Close();
    std::string name;
    // A name that cannot be encoded, or encodes to nothing, fails as a missing file (ENOENT).
    if (!EncodeFileName(path, name) || name.empty()) {
        errno = ENOENT;
        return false;
    }
    int flags = O_CLOEXEC | O_NOCTTY;
    if (m == read) {
        flags |= O_RDONLY;
    }
    else {
        // Only `empty` truncates, so `existing` keeps the bytes that a resume appends to.
        flags |= O_WRONLY | O_CREAT | (c == empty ? O_TRUNC : 0);
    }
    int fd;
    do {
        fd = open(name.c_str(), flags, 0666);
    } while (fd == -1 && errno == EINTR);
    if (fd == -1) {
        return false;
    }
    struct stat st;
    // errno is saved before close(), which could overwrite it, and is restored for the caller.
    int saved = 0;
    if (fstat(fd, &st) == -1) {
        saved = errno;
    }
    else if (S_ISDIR(st.st_mode)) {
        saved = EISDIR;
    }
    if (saved) {
        close(fd);
        errno = saved;
        return false;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_fd = fd;
    return true;
}

void CLocalFile::Close()
{
    if (m_fd != -1) {
        close(m_fd);
        m_fd = -1;
    }
}

int64_t CLocalFile::Size() const
{
    struct stat st;
    if (m_fd == -1 || fstat(m_fd, &st) == -1) {
        return -1;
    }
    return st.st_size;
}

int64_t CLocalFile::Seek(int64_t offset, seekMode m)
{
    if (m_fd == -1) {
        return -1;
    }
    int whence = SEEK_SET;
    if (m == current) {
        whence = SEEK_CUR;
    }
    else if (m == end) {
        whence = SEEK_END;
    }
    return lseek(m_fd, offset, whence);
}

bool CLocalFile::Truncate()
{
    if (m_fd == -1) {
        return false;
    }
    // The file is cut at the position the descriptor reports, which is where the last write ended.
    off_t pos = lseek(m_fd, 0, SEEK_CUR);
    if (pos == -1) {
        return false;
    }
    int rc;
    do {
        rc = ftruncate(m_fd, pos);
    } while (rc == -1 && errno == EINTR);
    return rc == 0;
}

bool CLocalFile::Preallocate(int64_t length)
{
    const int64_t size = Size();
    if (size == -1) {
        if (m_fd == -1) {
            errno = EBADF;
        }
        return false;
    }
    int rc;
    do {
        // FALLOC_FL_KEEP_SIZE reserves `length` bytes starting at the current size, while the
        // reported size stays the same.
        rc = fallocate(m_fd, FALLOC_FL_KEEP_SIZE, size, length);
    } while (rc == -1 && errno == EINTR);
    return rc == 0;
}

int64_t CLocalFile::Read(void* buffer, int64_t size)
{
    if (m_fd == -1) {
        errno = EBADF;
        return -1;
    }
    ssize_t n;
    do {
        n = ::read(m_fd, buffer, static_cast<size_t>(size));
    } while (n == -1 && errno == EINTR);
    return n;
}

bool CLocalFile::Write(const void* buffer, int64_t size)
{
    if (m_fd == -1) {
        errno = EBADF;
        return false;
    }
    auto p = static_cast<const char*>(buffer);
    // write() may accept fewer bytes than asked, so the loop moves past each part until none
    // remain.
    while (size > 0) {
        ssize_t n = ::write(m_fd, p, static_cast<size_t>(size));
        if (n == -1) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // A write of zero bytes would loop forever, so it ends the call as a full disk (ENOSPC).
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        size -= n;
    }
    return true;
}
