#pragma once

// A local file held open during a transfer: the transfer opens it, asks its
// size, moves its position and hands it to the I/O thread, which reads or
// writes through it. Destroying it closes the file.

#include <wx/string.h>

#include <cstdint>

class CLocalFile
{
public:
    enum mode
    {
        read,
        write
    };

    // For writing: `existing` keeps what the file holds (a resumed
    // download), `empty` cuts it to nothing. Missing files are created.
    enum creation
    {
        existing,
        empty
    };

    enum seekMode
    {
        begin,
        current,
        end
    };

    CLocalFile() = default;
    virtual ~CLocalFile();

    CLocalFile(const CLocalFile&) = delete;
    CLocalFile& operator=(const CLocalFile&) = delete;

    // Opens close-on-exec and advises the kernel of sequential access.
    // Reading refuses a directory. False (errno set) on failure; the file is
    // then closed.
    bool Open(const wxString& path, mode m, creation c = existing);
    void Close();
    bool Opened() const { return m_fd != -1; }

    // -1 when closed or on failure.
    int64_t Size() const;
    // The new position, -1 on failure.
    int64_t Seek(int64_t offset, seekMode m);
    // Cuts the file at its current position.
    bool Truncate();
    // Reserves disk space for `length` bytes after the file's end without
    // changing its size, so a download that stops early leaves a file no
    // longer than its data. False (errno set) when the file system cannot.
    bool Preallocate(int64_t length);

    // The number of bytes read, 0 at the end, -1 (errno set) on failure.
    virtual int64_t Read(void* buffer, int64_t size);
    // Writes every byte; false (errno set) on failure.
    virtual bool Write(const void* buffer, int64_t size);

private:
    int m_fd{-1};
};
