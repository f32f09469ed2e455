// Directory commands: cd, pwd, ls, mkdir, rmdir.

#include <chrono>
#include <sys/stat.h>

#include "zovozo/listing_format.h"
#include "zovozo/program.h"

namespace ks::zovozo {
namespace {

// The owner and group names of OpenSSH's long name ("-rw-r--r-- 1 u g ...").
void NamesFromLongName(const char* longName, std::string& owner, std::string& group)
{
    // A null long name leaves owner and group unchanged.
    if (!longName) {
        return;
    }
    // Reads the first four blank-separated fields (mode, link count, owner, group). "-rw-r--r-- 1
    // u g 3 ..." gives owner "u" and group "g". A shorter text stops at its NUL and leaves the
    // later fields empty.
    std::string fields[4];
    const char* p = longName;
    for (auto& field : fields) {
        while (*p == ' ') {
            ++p;
        }
        while (*p && *p != ' ') {
            field += *p++;
        }
    }
    owner = fields[2];
    group = fields[3];
}

ListingEntry EntryFromAttributes(sftp_session sftp, const std::string& dir, sftp_attributes a)
{
    ListingEntry entry;
    entry.name = a->name ? a->name : "";
    if (a->type == SSH_FILEXFER_TYPE_DIRECTORY) {
        entry.type = ListingEntry::Type::Directory;
    } else if (a->type == SSH_FILEXFER_TYPE_SYMLINK) {
        entry.type = ListingEntry::Type::Link;
        // The link is read by its full path. In "/" the name follows the slash directly, elsewhere
        // a "/" is added, so "/home" and "x" give "/home/x". A failed readlink leaves linkTarget
        // empty.
        LibsshText target(sftp_readlink(sftp, (dir == "/" ? "/" : dir + "/").append(entry.name).c_str()));
        if (target) {
            entry.linkTarget = target.get();
        }
    }
    if (a->flags & SSH_FILEXFER_ATTR_SIZE) {
        entry.size = a->size;
    }
    // The version-3 time field is preferred and the 64-bit one is the fallback.
    if (a->flags & SSH_FILEXFER_ATTR_ACMODTIME) {
        entry.modified = int64_t(a->mtime);
    } else if (a->flags & SSH_FILEXFER_ATTR_MODIFYTIME) {
        entry.modified = int64_t(a->mtime64);
    }
    if (a->flags & SSH_FILEXFER_ATTR_PERMISSIONS) {
        entry.mode = a->permissions;
    }
    // Owner and group come from the attributes when both are present, else from the long name.
    // Numeric ids are the last resort when the owner is still empty.
    if (a->owner && a->group) {
        entry.owner = a->owner;
        entry.group = a->group;
    } else {
        NamesFromLongName(a->longname, entry.owner, entry.group);
    }
    if (entry.owner.empty() && (a->flags & SSH_FILEXFER_ATTR_UIDGID)) {
        entry.owner = std::to_string(a->uid);
        entry.group = std::to_string(a->gid);
    }
    return entry;
}

}  // namespace

void Program::ChangeDir(const Arguments& args)
{
    if (!Connected()) {
        return;
    }
    if (args.size() != 1) {
        Fail("Usage: cd \"path\"");
        return;
    }
    sftp_session sftp = connection_->Sftp();
    // Relative paths are made absolute against currentDir_ and resolved by the server, so "cd .."
    // stores a canonical path.
    LibsshText resolved(sftp_canonicalize_path(sftp, Absolute(args[0]).c_str()));
    if (!resolved) {
        Fail("cd " + args[0] + ": " + SftpError());
        return;
    }
    AttributesPtr attributes(sftp_stat(sftp, resolved.get()));
    if (!attributes) {
        Fail("cd " + args[0] + ": " + SftpError());
        return;
    }
    // currentDir_ changes only after the target is confirmed to be a directory.
    if (attributes->type != SSH_FILEXFER_TYPE_DIRECTORY) {
        Fail("cd " + args[0] + ": Not a directory");
        return;
    }
    currentDir_ = resolved.get();
    ReplyWithDirectory();
}

void Program::PrintDir(const Arguments& args)
{
    if (Connected()) {
        ReplyWithDirectory();
    }
}

void Program::List(const Arguments& args)
{
    if (!Connected()) {
        return;
    }
    sftp_session sftp = connection_->Sftp();
    events_.Status("Listing directory " + currentDir_);
    DirPtr dir(sftp_opendir(sftp, currentDir_.c_str()));
    if (!dir) {
        Fail("Unable to open " + currentDir_ + ": " + SftpError());
        return;
    }
    auto lastActivity = std::chrono::steady_clock::now();
    // Each entry's attributes are freed at the end of its iteration. readdir returns null both at
    // the end and on an error, which sftp_dir_eof tells apart below.
    while (AttributesPtr attributes{sftp_readdir(sftp, dir.get())}) {
        std::string name = attributes->name ? attributes->name : "";
        if (name != "." && name != "..") {
            events_.Line(EventKind::ListEntry,
                         FormatListingLine(EntryFromAttributes(sftp, currentDir_, attributes.get())));
        }
        auto now = std::chrono::steady_clock::now();
        // The Received activity signal goes out at most once per 250 ms, so a long listing shows
        // activity without one signal per entry.
        if (now - lastActivity > std::chrono::milliseconds(250)) {
            events_.Signal(EventKind::Received);
            lastActivity = now;
        }
    }
    if (!sftp_dir_eof(dir.get())) {
        Fail("Reading directory " + currentDir_ + " failed: " + SftpError());
        return;
    }
    Succeed();
}

void Program::MakeDir(const Arguments& args)
{
    if (!Connected()) {
        return;
    }
    if (args.size() != 1) {
        Fail("Usage: mkdir \"path\"");
        return;
    }
    if (sftp_mkdir(connection_->Sftp(), Absolute(args[0]).c_str(), 0777) != SSH_OK) {
        Fail("mkdir " + args[0] + ": " + SftpError());
        return;
    }
    Succeed();
}

}  // namespace ks::zovozo
