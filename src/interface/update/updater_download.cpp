// The installer: downloaded into a temporary file in the user's private
// cache folder (resumed when a part is there), verified by size and SHA-512
// and moved into the Downloads folder without overwriting anything.

#include "interface/update/updater.h"

#include "engine/reply_codes.h"
#include "interface/update/download_dir.h"
#include "platform/xdg_dirs.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <wx/intl.h>
#include <wx/log.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Block size, 64 KiB, for reading when hashing and copying.
constexpr size_t kHashReadSize = 65536;

// Paths go to the POSIX calls as UTF-8 bytes.
std::string Native(const wxString& path)
{
    return std::string(path.utf8_str());
}

// The size of a regular file (links not followed); -1 when there is none.
int64_t FileSize(const wxString& path)
{
    struct stat st;
    if (path.empty() || lstat(Native(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

// Uses lstat, so a dangling link also counts as existing and blocks its name.
bool Exists(const wxString& path)
{
    struct stat st;
    return lstat(Native(path).c_str(), &st) == 0;
}

void Remove(const wxString& path)
{
    // Errors of unlink are ignored; an empty path does nothing.
    if (!path.empty()) {
        unlink(Native(path).c_str());
    }
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size) {
        // write may take less than asked; the rest is written in further rounds, and EINTR
        // retries.
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Across file systems: a copy into a file that did not exist, synced.
bool CopyNoReplace(const std::string& from, const std::string& to)
{
    // O_NOFOLLOW makes a link as source fail.
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) {
        return false;
    }
    // O_EXCL fails when anything already stands at the target, so nothing is overwritten; the mode
    // is further reduced by the umask.
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (out < 0) {
        close(in);
        return false;
    }
    std::vector<char> buffer(kHashReadSize);
    bool ok = true;
    while (ok) {
        const ssize_t got = read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        ok = WriteAll(out, buffer.data(), static_cast<size_t>(got));
    }
    // Success needs the data on disk and a successful close; close runs even after an earlier
    // failure.
    ok = ok && fsync(out) == 0;
    ok = (close(out) == 0) && ok;
    close(in);
    if (!ok) {
        // Only the file created here under O_EXCL is removed.
        unlink(to.c_str());
    }
    return ok;
}

bool MoveNoReplace(const wxString& from, const wxString& to)
{
    const std::string source = Native(from);
    const std::string target = Native(to);
    // Within one file system, the move is a single rename that fails when the target exists.
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // Only a move across file systems falls back to copying; any other error, such as a taken
    // target, fails.
    if (errno != EXDEV) {
        return false;
    }
    if (!CopyNoReplace(source, target)) {
        return false;
    }
    // The copy is complete and synced, so the source goes; a failed unlink still counts as moved.
    unlink(source.c_str());
    return true;
}

// The user's private cache folder for the update: made when missing, and
// used only when it is a folder of the user's own with mode 0700.
std::string PrivateCacheDir()
{
    // No cache home means no private folder and so no temporary file.
    std::string dir = ks::platform::CacheHome();
    if (dir.empty()) {
        return std::string();
    }
    if (dir.back() != '/') {
        dir += '/';
    }
    dir += "kestrelon";
    // Whatever MakeDirs manages, the lstat check below decides.
    ks::platform::MakeDirs(dir, 0700);
    struct stat st;
    // A link, another owner or any extra mode bits (group, other, setuid, sticky) reject the
    // folder.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 07777) != 0700) {
        return std::string();
    }
    return dir + '/';
}

}  // namespace

wxString CUpdater::GetTempFile() const
{
    const wxString& hash = version_information_.available_.hash_;
    // The name needs 16 hash characters; a shorter or empty hash gives no temporary file.
    if (hash.size() < 16) {
        return wxString();
    }
    const std::string dir = PrivateCacheDir();
    if (dir.empty()) {
        return wxString();
    }
    // Named after the hash, so a later run resumes the same build's partial file. Example: a hash
    // starting "ABCDEF0123456789" gives "ksupdate_abcdef0123456789.tmp".
    const wxString path = wxString::FromUTF8(dir) + "ksupdate_" + hash.Left(16).Lower() + ".tmp";
    // Whatever stands there that is not a plain file goes (a link would
    // send the download elsewhere).
    struct stat st;
    if (lstat(Native(path).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        unlink(Native(path).c_str());
    }
    return path;
}

wxString CUpdater::GetFilename(const wxString& url)
{
    // No slash gives no name; a trailing slash gives an empty name too.
    const size_t slash = url.rfind('/');
    if (slash == wxString::npos) {
        return wxString();
    }
    wxString name = url.Mid(slash + 1);
    const size_t end = name.find_first_of("?#");
    if (end != wxString::npos) {
        name.erase(end);
    }
    name.Replace(":", "_");
    // Never a name that leaves the Downloads folder.
    if (name == "." || name == "..") {
        return wxString();
    }
    return name;
}

wxString CUpdater::GetLocalFile(const t_build& build, bool allowExisting)
{
    const wxString name = GetFilename(build.url_);
    if (name.empty()) {
        return wxString();
    }
    wxString dir = GetDownloadDir().GetPath();
    if (!dir.empty() && dir.Last() != '/') {
        dir += '/';
    }

    size_t dot;
    // The double extension stays whole, so numbering goes before ".tar.bz2"; otherwise it goes
    // before the last dot, or at the end when there is none.
    if (name.Lower().EndsWith(".tar.bz2")) {
        dot = name.size() - 8;
    }
    else {
        dot = name.rfind('.');
        if (dot == wxString::npos) {
            dot = name.size();
        }
    }

    wxString path = dir + name;
    // Numbering starts at 2: a taken "setup.exe" gives "setup (2).exe", then "(3)" and on up to
    // "(99)".
    int n = 1;
    while (Exists(path)) {
        // With allowExisting, a taken name holding the verified installer is returned instead of a
        // free one; ProcessFinishedCheck relies on this to tell a ready file from a free name.
        if (allowExisting && VerifyChecksum(path, build.size_, build.hash_)) {
            return path;
        }
        if (++n > 99) {
            return wxString();
        }
        path = dir + name.Left(dot) + wxString::Format(" (%d)", n) + name.Mid(dot);
    }
    return path;
}

bool CUpdater::VerifyChecksum(const wxString& file, uint64_t size, const wxString& hash)
{
    // An empty hash never verifies.
    if (file.empty() || hash.empty()) {
        return false;
    }
    // The size is checked first, so a file of the wrong size, a link or a non-regular file is
    // never hashed.
    const int64_t actual = FileSize(file);
    if (actual < 0 || static_cast<uint64_t>(actual) != size) {
        return false;
    }

    const int fd = open(Native(file).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    gnutls_hash_hd_t digest;
    if (gnutls_hash_init(&digest, GNUTLS_DIG_SHA512) < 0) {
        close(fd);
        return false;
    }
    std::vector<unsigned char> buffer(kHashReadSize);
    bool ok = true;
    for (;;) {
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        // A read error ends the loop with ok false; the digest is still released before returning.
        gnutls_hash(digest, buffer.data(), static_cast<size_t>(got));
    }
    close(fd);
    unsigned char value[64];
    gnutls_hash_deinit(digest, value);
    if (!ok) {
        return false;
    }

    // The digest is written as 128 lowercase hex digits; a hash of any other length never matches.
    static const char hex[] = "0123456789abcdef";
    wxString digestText;
    digestText.reserve(128);
    for (const unsigned char byte : value) {
        digestText += hex[byte >> 4];
        digestText += hex[byte & 0xf];
    }
    // Published hashes come in either case.
    const bool match = digestText.CmpNoCase(hash) == 0;
    // Each result goes into the log, which is why this method is not const.
    log_ += wxString::Format(match ? _("Checksum match on file %s\n") : _("Checksum mismatch on file %s\n"), file);
    return match;
}

UpdateCheckState CUpdater::ProcessFinishedCheck(bool allowDownload)
{
    ParseVersionInformation();

    const t_build build = version_information_.available_;
    // No version means nothing newer is known.
    if (build.version_.empty()) {
        return UpdateCheckState::idle;
    }
    // A new version without an address can only be shown, not downloaded.
    if (build.url_.empty()) {
        return UpdateCheckState::new_version;
    }

    const wxString temp = GetTempFile();
    // GetLocalFile returns an existing path only when it verifies, so Exists here means a verified
    // installer and state ready without downloading.
    const wxString local = GetLocalFile(build, true);
    if (!local.empty() && Exists(local)) {
        local_file_ = local;
        log_ += wxString::Format(_("Local file is %s\n"), local);
        return UpdateCheckState::ready;
    }

    // The installer may come from any server that every other connection
    // would trust; its hash protects it.
    pin_certificate_ = false;

    // Without a usable cache folder or a free name in Downloads, nothing is downloaded.
    if (temp.empty() || local.empty()) {
        return UpdateCheckState::new_version;
    }
    const int64_t have = FileSize(temp);
    // A temporary file of full size or more skips the download and goes to verification, which
    // removes it on failure.
    if (have >= 0 && static_cast<uint64_t>(have) >= build.size_) {
        return ProcessFinishedDownload();
    }
    // The download resumes into the temporary file because the file-exists request is answered
    // with resume; with allowDownload false, only the new version is reported.
    if (allowDownload && Download(build.url_, temp) == KS_REPLY_WOULDBLOCK) {
        return UpdateCheckState::downloading;
    }
    return UpdateCheckState::new_version;
}

UpdateCheckState CUpdater::ProcessFinishedDownload()
{
    const wxString temp = GetTempFile();
    if (temp.empty()) {
        return UpdateCheckState::new_version;
    }
    const t_build build = version_information_.available_;
    if (!VerifyChecksum(temp, build.size_, build.hash_)) {
        // wxLogNull silences wx's own messages while the bad file is removed.
        wxLogNull noLog;
        Remove(temp);
        return UpdateCheckState::new_version;
    }

    // Only a free name is wanted here; a verified copy already in Downloads was found by
    // ProcessFinishedCheck.
    const wxString local = GetLocalFile(build, false);
    // If the name was taken meanwhile, the move fails rather than overwrite it, and the verified
    // temporary file is removed.
    if (!local.empty() && MoveNoReplace(temp, local)) {
        local_file_ = local;
        log_ += wxString::Format(_("Local file is %s\n"), local);
        return UpdateCheckState::ready;
    }

    Remove(temp);
    log_ += wxString::Format(_("Could not create local file %s\n"), local);
    return UpdateCheckState::new_version;
}

wxString CUpdater::DownloadedFile() const
{
    // local_file_ is reported only in state ready.
    return state_ == UpdateCheckState::ready ? local_file_ : wxString();
}

uint64_t CUpdater::BytesDownloaded() const
{
    int64_t size = 0;
    // Progress is the installer's size when ready, the temporary file's size while downloading,
    // and otherwise 0; a missing file also gives 0.
    if (state_ == UpdateCheckState::ready) {
        size = local_file_.empty() ? 0 : FileSize(local_file_);
    }
    else if (state_ == UpdateCheckState::downloading) {
        const wxString temp = GetTempFile();
        size = temp.empty() ? 0 : FileSize(temp);
    }
    return size < 0 ? 0 : static_cast<uint64_t>(size);
}
