#include "interface/views/local/rename_local_file.h"

#include "interface/app/message_box.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxNameBytes = 255;

// The UTF-8 form cut to at most kMaxNameBytes, never inside a character.
std::string CutName(const std::string& utf8)
{
    if (utf8.size() <= kMaxNameBytes) {
        return utf8;
    }
    size_t end = kMaxNameBytes;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) {
        --end;
    }
    return utf8.substr(0, end);
}

// Where a file system cannot refuse to replace in one step: a file is linked
// to its new name (which fails when the name is taken) and then unlinked; a
// directory is checked for and then renamed (a small race with another
// process creating the name in between is accepted).
int RenameWithoutReplaceFallback(const std::string& from, const std::string& to)
{
    struct stat st{};
    if (lstat(from.c_str(), &st) != 0) {
        return errno;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (link(from.c_str(), to.c_str()) == 0) {
            return unlink(from.c_str()) == 0 ? 0 : errno;
        }
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) {
            return errno;
        }
    }
    if (lstat(to.c_str(), &st) == 0) {
        return EEXIST;
    }
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int RenameWithoutReplace(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno == EINVAL || errno == ENOSYS) {
        return RenameWithoutReplaceFallback(from, to);
    }
    return errno;
}

}  // namespace

wxString CutLocalFileName(const wxString& new_name)
{
    return wxString::FromUTF8(CutName(new_name.utf8_string()));
}

bool RenameLocalFile(wxWindow* parent, const wxString& dir, const wxString& old_name, const wxString& new_name)
{
    wxString path = dir;
    if (!path.EndsWith(wxS("/"))) {
        path += '/';
    }
    const std::string name = CutName(new_name.utf8_string());

    if (name.find_first_of("/\\:*?\"<>|") != std::string::npos) {
        wxMessageBoxEx(_("Filenames may not contain any of the following characters:") +
                           wxS(" / \\ : * ? \" < > |"),
                       _("Invalid filename"), wxICON_EXCLAMATION);
        return false;
    }

    const std::string base = path.utf8_string();
    const int error = RenameWithoutReplace(base + old_name.utf8_string(), base + name);
    if (error != 0) {
        wxMessageBoxEx(wxSysErrorMsgStr(error), _("Error"), wxICON_ERROR, parent);
        return false;
    }
    return true;
}
