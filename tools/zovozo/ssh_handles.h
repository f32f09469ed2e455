/*
 * Wraps libssh objects in owners that release them with the matching libssh call. There are
 * unique_ptr deleters for keys, attributes, files, directories and libssh-allocated strings.
 * SftpConnection owns one session, which it creates itself, and an SFTP session it is given
 * through SetSftp. When it is destroyed it frees the SFTP session first, then disconnects and
 * frees the SSH session.
 */
#pragma once

// Owners of libssh objects, freed with the library's own functions.

#include <memory>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

namespace ks::zovozo {

struct KeyFree { void operator()(ssh_key k) const { ssh_key_free(k); } };
struct AttributesFree { void operator()(sftp_attributes a) const { sftp_attributes_free(a); } };
struct FileClose { void operator()(sftp_file f) const { sftp_close(f); } };
struct DirClose { void operator()(sftp_dir d) const { sftp_closedir(d); } };
struct CharFree { void operator()(char* p) const { ssh_string_free_char(p); } };

using KeyPtr = std::unique_ptr<ssh_key_struct, KeyFree>;
using AttributesPtr = std::unique_ptr<sftp_attributes_struct, AttributesFree>;
using FilePtr = std::unique_ptr<sftp_file_struct, FileClose>;
using DirPtr = std::unique_ptr<sftp_dir_struct, DirClose>;
using LibsshText = std::unique_ptr<char, CharFree>;

// One SSH connection with its SFTP channel.
class SftpConnection
{
public:
    SftpConnection() : session_(ssh_new()) {}
    ~SftpConnection()
    {
        // sftp_ stays null until SetSftp is called, so the free runs only for an attached SFTP
        // session.
        if (sftp_) {
            sftp_free(sftp_);
        }
        ssh_disconnect(session_);
        ssh_free(session_);
    }
    SftpConnection(const SftpConnection&) = delete;
    SftpConnection& operator=(const SftpConnection&) = delete;

    ssh_session Session() const { return session_; }
    sftp_session Sftp() const { return sftp_; }
    // The SFTP session set here is the one the destructor frees.
    void SetSftp(sftp_session sftp) { sftp_ = sftp; }

private:
    ssh_session session_;
    sftp_session sftp_ = nullptr;
};

}  // namespace ks::zovozo
