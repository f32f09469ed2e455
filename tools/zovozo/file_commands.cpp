// Commands on single names: rm, rmdir, mv, chmod, mtime, chmtime. The
// client escapes wildcard characters in some of their names; those
// escapes are removed here.

#include <cstdint>
#include <sys/time.h>

#include "zovozo/command_line.h"
#include "zovozo/program.h"

namespace ks::zovozo {
namespace {

bool ReadSeconds(const std::string& text, int64_t& seconds)
{
    // Accepts an optional leading "-" and then digits only, 19 characters at most. An empty text
    // or "-" alone fails.
    size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() <= start || text.size() > 19 || text.find_first_not_of("0123456789", start) != std::string::npos) {
        return false;
    }
    seconds = std::stoll(text);
    return true;
}

}  // namespace

void Program::RemoveDir(const Arguments& args)
{
    if (!Connected()) {
        return;
    }
    if (args.size() != 1) {
        Fail("Usage: rmdir \"path\"");
        return;
    }
    // Escapes are removed before the path is made absolute, so "a\*b" names the file "a*b". Error
    // messages show the resulting full path.
    std::string path = Absolute(RemoveWildcardEscapes(args[0]));
    if (sftp_rmdir(connection_->Sftp(), path.c_str()) != SSH_OK) {
        Fail("rmdir " + path + ": " + SftpError());
        return;
    }
    Succeed();
}

void Program::Remove(const Arguments& args)
{
    if (!Connected()) {
        return;
    }
    if (args.size() != 1) {
        Fail("Usage: rm \"path\"");
        return;
    }
    std::string path = Absolute(RemoveWildcardEscapes(args[0]));
    if (sftp_unlink(connection_->Sftp(), path.c_str()) != SSH_OK) {
        Fail("rm " + path + ": " + SftpError());
        return;
    }
    Succeed();
}

// mv <escaped old name> <new name>
void Program::Rename(const Arguments& args)
{
    if (!Connected()) {
        return;
    }
    if (args.size() != 2) {
        Fail("Usage: mv \"old\" \"new\"");
        return;
    }
    std::string from = Absolute(RemoveWildcardEscapes(args[0]));
    // Only the old name is unescaped; the new name is used exactly as given.
    std::string to = Absolute(args[1]);
    if (sftp_rename(connection_->Sftp(), from.c_str(), to.c_str()) != SSH_OK) {
        Fail("mv " + from + " " + to + ": " + SftpError());
        return;
    }
    Succeed();
}

// chmod <3 or 4 octal digits> <escaped name>
void Program::ChangeMode(const Arguments& args)
{
    if (!Connected()) {
        return;
    }
    if (args.size() != 2 || args[0].size() < 3 || args[0].size() > 4 ||
        args[0].find_first_not_of("01234567") != std::string::npos) {
        Fail("Usage: chmod <octal mode> \"path\"");
        return;
    }
    // Parsed in base 8: "755" gives 493.
    mode_t mode = mode_t(std::stoul(args[0], nullptr, 8));
    std::string path = Absolute(RemoveWildcardEscapes(args[1]));
    if (sftp_chmod(connection_->Sftp(), path.c_str(), mode) != SSH_OK) {
        Fail("chmod " + path + ": " + SftpError());
        return;
    }
    Succeed();
}

// mtime <escaped name>: replies with the seconds since 1970 (UTC).
void Program::ModificationTime(const Arguments& args)
{
    if (!Connected()) {
        return;
    }
    if (args.size() != 1) {
        Fail("Usage: mtime \"path\"");
        return;
    }
    std::string path = Absolute(RemoveWildcardEscapes(args[0]));
    AttributesPtr attributes(sftp_stat(connection_->Sftp(), path.c_str()));
    if (!attributes) {
        Fail("mtime " + path + ": " + SftpError());
        return;
    }
    // Like the listing, the version-3 time is preferred over the 64-bit field.
    if (attributes->flags & SSH_FILEXFER_ATTR_ACMODTIME) {
        events_.Reply(std::to_string(attributes->mtime));
    } else if (attributes->flags & SSH_FILEXFER_ATTR_MODIFYTIME) {
        events_.Reply(std::to_string(attributes->mtime64));
    } else {
        Fail("mtime " + path + ": the server gives no modification time");
    }
}

// chmtime <seconds> <escaped name>
void Program::SetModificationTime(const Arguments& args)
{
    if (!Connected()) {
        return;
    }
    int64_t seconds = 0;
    if (args.size() != 2 || !ReadSeconds(args[0], seconds)) {
        Fail("Usage: chmtime <seconds> \"path\"");
        return;
    }
    // SFTP version 3 carries unsigned 32-bit times.
    if (seconds < 0 || seconds > int64_t(UINT32_MAX)) {
        Fail("chmtime: time out of range: " + args[0]);
        return;
    }
    std::string path = Absolute(RemoveWildcardEscapes(args[1]));
    // The file is read first so that its access time can be kept while only the modification time
    // changes.
    AttributesPtr attributes(sftp_stat(connection_->Sftp(), path.c_str()));
    if (!attributes) {
        Fail("chmtime " + path + ": " + SftpError());
        return;
    }
    // The microsecond parts stay zero, so any sub-second part of the times is cleared.
    timeval times[2] = {};
    // When the server reports times, the old access time is kept. Otherwise the access time is set
    // to the new value as well.
    times[0].tv_sec = (attributes->flags & SSH_FILEXFER_ATTR_ACMODTIME) ? time_t(attributes->atime) : time_t(seconds);
    times[1].tv_sec = time_t(seconds);
    if (sftp_utimes(connection_->Sftp(), path.c_str(), times) != SSH_OK) {
        Fail("chmtime " + path + ": " + SftpError());
        return;
    }
    Succeed();
}

}  // namespace ks::zovozo
