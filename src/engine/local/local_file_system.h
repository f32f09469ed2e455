#pragma once

// What the engine and the views ask of local files: type, size and time
// (links followed or not), directory listings, setting a downloaded file's
// time, link targets, and deleting whole trees to the trash or for good.

#include "engine/timestamp.h"

#include <wx/string.h>

#include <cstdint>
#include <vector>

#include <dirent.h>

class CLocalFileSystem final
{
public:
    enum LocalFileType
    {
        unknown = -1,  // the path cannot be queried
        file,
        dir,
        link  // only GetFileType(); the other queries follow links
    };

    CLocalFileSystem() = default;
    ~CLocalFileSystem();

    CLocalFileSystem(const CLocalFileSystem&) = delete;
    CLocalFileSystem& operator=(const CLocalFileSystem&) = delete;

    // The path itself, links not followed.
    static LocalFileType GetFileType(const wxString& path);

    // Follows a link and describes its target, setting `isLink`; a dangling
    // link is `unknown`. Trailing separators are ignored. `mode` receives the
    // st_mode bits. On `unknown`: size -1, mode 0, invalid time. A
    // directory's size is -1.
    static LocalFileType GetFileInfo(const wxString& path, bool& isLink, int64_t* size,
                                     CTimestamp* modificationTime, int* mode);

    // The size of a file (a link's target), else -1.
    static int64_t GetSize(const wxString& path, bool* isLink = nullptr);
    // Invalid when the path cannot be queried.
    static CTimestamp GetModificationTime(const wxString& path);
    // Sets access and modification time; follows links.
    static bool SetModificationTime(const wxString& path, const CTimestamp& t);

    // The absolute path the path leads to with every link resolved; empty
    // when it cannot be resolved.
    static wxString GetSymbolicLinkTarget(const wxString& path);

    // Starts listing a directory; false when it cannot be opened.
    bool BeginFindFiles(const wxString& path, bool dirsOnly);
    // The next entry, "." and ".." skipped, and with `dirsOnly` everything
    // that is no directory (a link to a directory counts as one).
    bool GetNextFile(wxString& name);
    // The same with details; a link gives its target's details where the
    // target can be read (else no directory, size -1, mode 0, no time).
    bool GetNextFile(wxString& name, bool& isLink, bool& isDir, int64_t* size,
                     CTimestamp* modificationTime, int* mode);
    void EndFindFiles();

    // Deletes the paths with everything below them, to the desktop trash
    // when `toTrash` is set, else for good. Links are deleted, never
    // followed. Missing paths are skipped. True only when everything asked
    // for is gone; the walk goes on past a failure. "/", relative paths and
    // paths through "." or ".." are refused.
    static bool RecursiveDelete(const wxString& path, bool toTrash);
    static bool RecursiveDelete(const std::vector<wxString>& paths, bool toTrash);

private:
    bool m_dirs_only{};
    DIR* m_dir{};
};
