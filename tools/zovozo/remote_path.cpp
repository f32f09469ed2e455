/*
 * Builds remote paths and the texts shown for them: joining a directory and a name, quoting a path
 * for a reply, and merging an SFTP status code with libssh's session error. The functions keep no
 * state.
 */
#include "zovozo/remote_path.h"

#include <libssh/sftp.h>

namespace ks::zovozo {

std::string JoinRemotePath(const std::string& dir, const std::string& name)
{
    // An empty name leaves the directory as it is, so ("/home", "") gives "/home".
    if (name.empty()) {
        return dir;
    }
    if (name.front() == '/' || dir.empty()) {
        return name;
    }
    // Only one slash is put between the two parts: both ("/a/", "b") and ("/a", "b") give "/a/b".
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string QuotePath(const std::string& path)
{
    std::string quoted = "\"";
    for (char c : path) {
        quoted += c;
        // Each quote is doubled, so a"b comes out as "a""b" with the outer quotes.
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

std::string SftpErrorText(int code, const std::string& sessionError)
{
    std::string text;
    switch (code) {
    case SSH_FX_EOF: text = "End of file"; break;
    case SSH_FX_NO_SUCH_FILE: text = "No such file or directory"; break;
    case SSH_FX_PERMISSION_DENIED: text = "Permission denied"; break;
    case SSH_FX_FAILURE: text = "Failure"; break;
    case SSH_FX_BAD_MESSAGE: text = "Bad message"; break;
    case SSH_FX_NO_CONNECTION: text = "No connection"; break;
    case SSH_FX_CONNECTION_LOST: text = "Connection lost"; break;
    case SSH_FX_OP_UNSUPPORTED: text = "Operation unsupported"; break;
    case SSH_FX_FILE_ALREADY_EXISTS: text = "File already exists"; break;
    default: break;
    }
    if (text.empty()) {
        return sessionError.empty() ? "Unknown error" : sessionError;
    }
    // The session text is added only when it does not already contain the label, so a session
    // error equal to the label gives the label alone.
    if (!sessionError.empty() && sessionError.find(text) == std::string::npos) {
        text += " (" + sessionError + ")";
    }
    return text;
}

}  // namespace ks::zovozo
