#pragma once

// The private folder into which files opened for editing are downloaded.
// Each client process makes its own "ks3temp-N" (mode 0700, the first N
// whose mkdir succeeds) inside the per-user folder
// $XDG_CACHE_HOME/kestrelon/edit, and holds an exclusive lock on the file
// "ks3temp-lockfile" inside it for as long as it lives. Folders that other
// clients left behind (their lock is free, or they never made one and are
// no longer fresh) are swept when a new folder is made.

#include "platform/file_lock.h"

#include <memory>
#include <string>

class CEditDirectory final
{
public:
    CEditDirectory() = default;
    ~CEditDirectory();

    CEditDirectory(const CEditDirectory&) = delete;
    CEditDirectory& operator=(const CEditDirectory&) = delete;

    // Makes and locks this process's folder, then sweeps stale ones; false
    // when the per-user folder is unsafe or nothing could be made.
    bool Make();
    bool IsMade() const { return !path_.empty(); }
    // The folder with a trailing "/", empty until made.
    const std::string& Path() const { return path_; }

    // Releases the lock and deletes the folder with the files directly in
    // it (links are deleted, never followed).
    void Remove();

    // $XDG_CACHE_HOME/kestrelon/edit, without a trailing "/".
    static std::string BaseDir();
    // Creates the per-user folder when missing and checks that it is a
    // folder of this user, not a link, and closed to everybody else.
    static bool PrepareBaseDir(const std::string& base);
    // Deletes every stale "ks3temp-*" folder of `base` but `own`. A folder
    // without a lock file counts as stale only once it is older than
    // `lockless_age_seconds` (its maker may stand between mkdir and lock).
    static void SweepStale(const std::string& base, const std::string& own, int lockless_age_seconds);
    // Deletes the entries directly inside `dir` and then `dir` itself,
    // without following links; sub-folders are not entered.
    static bool RemoveFolder(const std::string& dir);

    static constexpr const char* lock_file_name = "ks3temp-lockfile";
    static constexpr int default_lockless_age = 10;

private:
    std::string path_;
    std::unique_ptr<ks::platform::FileLock> lock_;
};
